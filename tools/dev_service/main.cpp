#include <QCoreApplication>
#include <QCommandLineParser>
#include <QHostAddress>
#include <QHttpServer>
#include <QTextStream>

// The local stand-in for the Mexal service: sample data and a demo account on 127.0.0.1.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on"),
        QStringLiteral("port"), QStringLiteral("8765"));
    parser.addOption(portOption);
    parser.process(app);

    QHttpServer server;
    server.route(QStringLiteral("/"), [] { return QStringLiteral("Mexal dev service"); });
    const quint16 port = static_cast<quint16>(parser.value(portOption).toUInt());
    if (server.listen(QHostAddress::LocalHost, port) == 0) {
        QTextStream(stderr) << "Could not listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    QTextStream(stdout) << "Dev service on http://127.0.0.1:" << port << "\n" << Qt::flush;
    return app.exec();
}
