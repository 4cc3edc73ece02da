// Launch to the Market showing servers: starts the dev service with the given server count, signs
// the demo account in and keeps its token in the keyring as the client does, then launches the
// client again and again and reads the milestones it logs (TAVRINO_LAUNCH_TRACE) up to the first
// frame that paints server rows. Wall time from starting the process, and the client's CPU time
// by then, medians and ranges.
//
// Needs a session bus with an unlocked keyring and a display (or QT_QPA_PLATFORM=offscreen):
// bench/run_launch_market.sh sets them up.
//
//   bench_launch_market [--servers N] [--runs N] [--client PATH] [--service PATH] [--origin URL]
#include "bench_timing.h"
#include "dev_service_process.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "platform/preferences_store.h"
#include "support/task_runner.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <ctime>
#include <unistd.h>

namespace {

const QByteArray paintedMilestone = "market-rows-painted";

double monotonicMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// User and system CPU time of a process so far, from /proc.
double processCpuMs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // Fields after the command name, which may hold spaces, start past its closing parenthesis.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

[[noreturn]] void fail(const QString& message)
{
    QTextStream(stderr) << message << "\n";
    std::exit(1);
}

struct Launch {
    QMap<QByteArray, double> milestones; // since the process was started
    double cpuMs = -1;
};

Launch launchOnce(const QString& clientPath, const QProcessEnvironment& env)
{
    QProcess client;
    client.setProcessEnvironment(env);
    client.setStandardOutputFile(QProcess::nullDevice());
    client.setReadChannel(QProcess::StandardError);
    endWithBenchmark(client);
    const double start = monotonicMs();
    client.start(clientPath, {});
    if (!client.waitForStarted())
        fail(QStringLiteral("Cannot start ") + clientPath);
    Launch launch;
    QByteArray pending, log;
    bool painted = false;
    while (!painted && monotonicMs() - start < 30000) {
        if (!client.waitForReadyRead(1000) && client.state() != QProcess::Running)
            break;
        const QByteArray read = client.readAllStandardError();
        pending += read;
        log += read;
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> fields = pending.left(end).trimmed().split(' ');
            pending.remove(0, end + 1);
            if (fields.size() != 3 || fields[0] != "launch-trace")
                continue;
            launch.milestones.insert(fields[1], fields[2].toDouble() - start);
            if (fields[1] == paintedMilestone) {
                launch.cpuMs = processCpuMs(client.processId());
                painted = true;
            }
        }
    }
    client.terminate();
    if (!client.waitForFinished(5000)) {
        client.kill();
        client.waitForFinished();
    }
    if (!painted)
        fail(QStringLiteral("The client painted no Market rows within 30 s:\n")
            + QString::fromUtf8(log));
    return launch;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption serversOption(QStringLiteral("servers"),
        QStringLiteral("Servers on offer."), QStringLiteral("n"), QStringLiteral("10000"));
    const QCommandLineOption runsOption(QStringLiteral("runs"),
        QStringLiteral("Timed launches, after one warm-up."), QStringLiteral("n"),
        QStringLiteral("11"));
    const QString buildDir = QFileInfo(QCoreApplication::applicationDirPath()).absolutePath();
    const QCommandLineOption clientOption(QStringLiteral("client"), QStringLiteral("The client."),
        QStringLiteral("path"), buildDir + QStringLiteral("/tavrino"));
    const QCommandLineOption serviceOption = devServiceOption();
    const QCommandLineOption originOption(QStringLiteral("origin"),
        QStringLiteral("A dev service already running, instead of starting one."),
        QStringLiteral("url"));
    parser.addOptions({ serversOption, runsOption, clientOption, serviceOption, originOption });
    parser.addHelpOption();
    parser.process(app);
    const int servers = parser.value(serversOption).toInt();
    const int runs = std::max(1, parser.value(runsOption).toInt());

    // A configuration of its own, unless one is given.
    QTemporaryDir configDir;
    if (!qEnvironmentVariableIsSet("TAVRINO_CONFIG_DIR"))
        qputenv("TAVRINO_CONFIG_DIR", configDir.path().toUtf8());
    QProcess service;
    const QString origin = parser.isSet(originOption)
        ? parser.value(originOption)
        : startDevService(service, parser.value(serviceOption),
            { QStringLiteral("--servers"), QString::number(servers) });

    // The token goes where the client's own sign-in puts it: the keyring.
    // A returning user: the welcome pages are done.
    const auto prefs = std::make_shared<PreferencesStore>(PreferencesStore::defaultFilePath());
    prefs->setBool(QStringLiteral("onboarding_complete"), true);
    TokenStorageRepositoryImpl tokens(prefs);
    runTask(tokens.saveToken(signInDemo(origin)), 10000);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVRINO_SERVICE_ORIGIN"), origin);
    env.insert(QStringLiteral("TAVRINO_LAUNCH_TRACE"), QStringLiteral("1"));

    QTextStream out(stdout);
    out << "Launch to Market rows painted, " << servers << " servers, " << runs
        << " launches after a warm-up; " << loadAverages() << "\n"
        << Qt::flush;
    launchOnce(parser.value(clientOption), env);
    QMap<QByteArray, std::vector<double>> milestones;
    std::vector<double> cpu;
    for (int run = 0; run < runs; ++run) {
        const Launch launch = launchOnce(parser.value(clientOption), env);
        for (auto it = launch.milestones.begin(); it != launch.milestones.end(); ++it)
            milestones[it.key()].push_back(it.value());
        cpu.push_back(launch.cpuMs);
        out << "  run " << run + 1 << ": "
            << QString::number(launch.milestones[paintedMilestone], 'f', 1) << " ms, CPU "
            << QString::number(launch.cpuMs, 'f', 0) << " ms\n"
            << Qt::flush;
    }
    // Milestones in the order they are reached.
    std::vector<std::pair<double, QByteArray>> order;
    for (auto it = milestones.begin(); it != milestones.end(); ++it) {
        auto values = it.value();
        std::sort(values.begin(), values.end());
        order.emplace_back(values[values.size() / 2], it.key());
    }
    std::sort(order.begin(), order.end());
    out << "Milestones, ms since the process started: median (min-max)\n";
    for (const auto& [median, name] : order)
        out << "  " << qSetFieldWidth(28) << Qt::left << QString::fromLatin1(name)
            << qSetFieldWidth(0) << medianAndRange(milestones[name], 1) << "\n";
    out << "Client CPU time until then: " << medianAndRange(cpu, 0) << " ms\n"
        << loadAverages() << "\n";
    if (service.state() != QProcess::NotRunning) {
        service.kill();
        service.waitForFinished();
    }
    return 0;
}
