#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// One run of the application through its normal way out: the sanitizers watch the teardown of
// every static and service.
class TestApplicationExit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void closingTheWindowEndsCleanly()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString runtime = home.filePath(u"runtime"_qs);
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(
            runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        env.insert(u"HOME"_qs, home.path());
        env.insert(u"XDG_CONFIG_HOME"_qs, home.filePath(u"config"_qs));
        // A runtime directory of its own, so no other instance answers for it.
        env.insert(u"XDG_RUNTIME_DIR"_qs, runtime);
        env.insert(u"TAVRINO_CONFIG_DIR"_qs, home.filePath(u"tavrino"_qs));
        env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
        // Qt and fontconfig keep caches for the life of the process; leak reports would be noise.
        env.insert(u"ASAN_OPTIONS"_qs, u"detect_leaks=0:abort_on_error=1"_qs);

        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TAVRINO_EXIT_HARNESS), {});
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
        const bool finished = process.waitForFinished(120000);
        if (!finished)
            process.kill();
        const QByteArray errors = process.readAllStandardError();
        QVERIFY2(finished, errors.constData());
        QVERIFY2(!errors.contains("Sanitizer"), errors.constData());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestApplicationExit)
#include "test_application_exit.moc"
