#pragma once

#include <QByteArray>
#include <QCommandLineOption>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstdlib>

#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

// Ends `process` when the benchmark ends, however it ends: a failure leaves through std::exit,
// which skips the destructor that would stop it, and a dev service left behind kept its timers
// running under the next benchmark. Set before the process starts.
inline void endWithBenchmark(QProcess& process)
{
#ifdef __linux__
    const pid_t benchmark = getpid();
    process.setChildProcessModifier([benchmark] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The benchmark may have ended before the line above.
        if (getppid() != benchmark)
            _exit(1);
    });
#else
    Q_UNUSED(process);
#endif
}

// "--service PATH": the dev service, by default the one built beside the benchmarks.
inline QCommandLineOption devServiceOption()
{
    const QString buildDir = QFileInfo(QCoreApplication::applicationDirPath()).absolutePath();
    return QCommandLineOption(QStringLiteral("service"), QStringLiteral("The dev service."),
        QStringLiteral("path"),
        buildDir + QStringLiteral("/tools/dev_service/tavrino_dev_service"));
}

// Starts the dev service at `path` on a free port and waits for its start-up lines; answers the
// origin it serves. Ends the benchmark when it does not start.
inline QString startDevService(QProcess& service, const QString& path, const QStringList& arguments)
{
    const auto fail = [](const QString& message) {
        QTextStream(stderr) << message << "\n";
        std::exit(1);
    };
    endWithBenchmark(service);
    service.start(path, QStringList { QStringLiteral("--port"), QStringLiteral("0") } + arguments);
    if (!service.waitForStarted())
        fail(QStringLiteral("Cannot start ") + path);
    QByteArray output;
    const QRegularExpression origin(QStringLiteral("Dev service on (http://\\S+)"));
    while (service.waitForReadyRead(30000)) {
        output += service.readAllStandardOutput();
        const auto match = origin.match(QString::fromUtf8(output));
        if (match.hasMatch() && output.contains("Run the client"))
            return match.captured(1);
    }
    fail(QStringLiteral("The dev service did not start: ") + QString::fromUtf8(output));
    return {};
}

// Signs the demo account in at `origin` and answers its session token. Ends the benchmark when
// the service refuses.
inline QString signInDemo(const QString& origin)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(origin + QStringLiteral("/webapi/login")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QJsonObject body { { QStringLiteral("email"), QStringLiteral("demo@mexal.example") },
        { QStringLiteral("pass"), QStringLiteral("mexal-demo") },
        { QStringLiteral("rtoken"), QStringLiteral("dev-recaptcha-ok") } };
    QNetworkReply* reply = network.post(request, QJsonDocument(body).toJson());
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    const QString token = answer.value(QStringLiteral("token")).toString();
    if (token.isEmpty()) {
        QTextStream(stderr) << "Sign-in failed: " << QJsonDocument(answer).toJson() << "\n";
        std::exit(1);
    }
    return token;
}
