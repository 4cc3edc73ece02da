/*
 * Starts the application's executable as separate processes sharing one temporary configuration
 * directory, and checks which of them stays running. launch() starts and records a process,
 * listening() asks from outside whether one answers on the link socket, and cleanup() ends
 * whatever a test left behind. The tests wait for the socket to answer, because a process that has
 * started may not be listening yet.
 */
#include "platform/link_receiver.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the real executable on a preferences directory of its own.
class TestSecondLaunch : public QObject {
    Q_OBJECT

private:
    QTemporaryDir _config;
    QList<QProcess*> _processes;

    QProcess* launch()
    {
        auto* process = new QProcess(this);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TAVRINO_CONFIG_DIR"_qs, _config.path());
        environment.insert(u"TAVRINO_SERVICE_ORIGIN"_qs, u"http://127.0.0.1:9"_qs);
        environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(TAVRINO_EXECUTABLE), {});
        _processes.append(process);
        return process;
    }

    QString serverName() const
    {
        // The name is worked out in the test's own process, so this process needs the same
        // directory setting as the launched ones.
        qputenv("TAVRINO_CONFIG_DIR", QFile::encodeName(_config.path()));
        return LinkReceiver::defaultServerName();
    }

    // Tries a real connection, since a socket file can outlast the process that made it.
    bool listening() const
    {
        QLocalSocket probe;
        probe.connectToServer(serverName());
        return probe.waitForConnected(200);
    }

private Q_SLOTS:
    void cleanup()
    {
        for (QProcess* process : std::as_const(_processes)) {
            // The process has to be gone before its QProcess is deleted. For one that has already
            // ended, both calls have nothing left to do.
            process->kill();
            process->waitForFinished(10000);
            delete process;
        }
        _processes.clear();
    }

    void secondLaunchWithoutLinkEnds()
    {
        QProcess* first = launch();
        QVERIFY(first->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(listening(), 60000);

        QProcess* second = launch();
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(listening());
    }

    void socketOfAKilledInstanceDoesNotBlockStart()
    {
        QProcess* first = launch();
        QVERIFY(first->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(listening(), 60000);
        first->kill();
        QVERIFY(first->waitForFinished(10000));
        // A killed process gets no chance to remove its socket file, so the path exists while
        // nothing answers on it.
        QVERIFY(QFile::exists(serverName()));
        QVERIFY(!listening());

        QProcess* second = launch();
        QTRY_VERIFY_WITH_TIMEOUT(listening(), 60000);
        QCOMPARE(second->state(), QProcess::Running);
    }

    void launchesStartedTogetherLeaveOneClient()
    {
        QProcess* first = launch();
        QProcess* second = launch();
        QTRY_VERIFY_WITH_TIMEOUT(listening(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(
            first->state() == QProcess::NotRunning || second->state() == QProcess::NotRunning,
            30000);
        // Either process may win the race, so the roles are read from their states.
        QProcess* ended = first->state() == QProcess::NotRunning ? first : second;
        QProcess* running = ended == first ? second : first;
        QCOMPARE(ended->exitStatus(), QProcess::NormalExit);
        QCOMPARE(ended->exitCode(), 0);
        QCOMPARE(running->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestSecondLaunch)
#include "test_second_launch.moc"
