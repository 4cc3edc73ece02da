#pragma once

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstdlib>

// Starts the dev service at `path` on a free port and waits for its start-up lines; answers the
// origin it serves. Ends the benchmark when it does not start.
inline QString startDevService(QProcess& service, const QString& path, const QStringList& arguments)
{
    const auto fail = [](const QString& message) {
        QTextStream(stderr) << message << "\n";
        std::exit(1);
    };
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
