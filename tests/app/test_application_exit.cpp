#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A home of its own for one run of a harness: its own preferences and runtime directory, and an
// offscreen screen.
QProcessEnvironment harnessEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString runtime = home.filePath(u"runtime"_qs);
    QDir().mkpath(runtime);
    QFile::setPermissions(
        runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(u"HOME"_qs, home.path());
    env.insert(u"XDG_CONFIG_HOME"_qs, home.filePath(u"config"_qs));
    // A runtime directory of its own, so no other instance answers for it.
    env.insert(u"XDG_RUNTIME_DIR"_qs, runtime);
    env.insert(u"TAVRINO_CONFIG_DIR"_qs, home.filePath(u"tavrino"_qs));
    env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
    // Qt and fontconfig keep caches for the life of the process; leak reports would be noise.
    env.insert(u"ASAN_OPTIONS"_qs, u"detect_leaks=0:abort_on_error=1"_qs);
    return env;
}

struct Run {
    bool finished = false;
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray output;
    QByteArray errors;
};

Run runHarness(const QString& program)
{
    QTemporaryDir home;
    Run run;
    QProcess process;
    process.setProcessEnvironment(harnessEnvironment(home));
    process.start(program, {});
    if (!process.waitForStarted()) {
        run.errors = process.errorString().toUtf8();
        return run;
    }
    run.finished = process.waitForFinished(120000);
    if (!run.finished)
        process.kill();
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    return run;
}

} // namespace

class TestApplicationExit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One run of the application through its normal way out: the sanitizers watch the teardown
    // of every static and service.
    void closingTheWindowEndsCleanly()
    {
        const Run run = runHarness(QStringLiteral(TAVRINO_EXIT_HARNESS));
        QVERIFY2(run.finished, run.errors.constData());
        QVERIFY2(!run.errors.contains("Sanitizer"), run.errors.constData());
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
    }

    // The threads start-up runs ahead may win the race to Qt; the window must take input anyway.
    void launchTakesAClickWhateverRunsFirst()
    {
        const Run run = runHarness(QStringLiteral(TAVRINO_LAUNCH_INPUT_HARNESS));
        QVERIFY2(run.finished, run.errors.constData());
        QVERIFY2(!run.errors.contains("main() thread"), run.errors.constData());
        QVERIFY2(!run.errors.contains("Sanitizer"), run.errors.constData());
        QVERIFY2(run.output.contains("clicked"), run.errors.constData());
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
    }
};

QTEST_GUILESS_MAIN(TestApplicationExit)
#include "test_application_exit.moc"
