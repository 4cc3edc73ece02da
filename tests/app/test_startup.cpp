/*
 * Runs runStartup() against temporary stores and checks what it leaves behind: registered
 * services, migrated preferences, a working log file and no old exports. Each test prepares its
 * preferences and secure store first, then runs start-up to its end, then looks at the stores and
 * the ServiceRegistry. The registry is shared by the whole process, so it is emptied before and
 * after each test. The last test leaves start-up aside and checks that errors nobody caught reach
 * the log.
 */
#include "app/error_handlers.h"
#include "app/startup.h"
#include "core/logging/file_logger.h"
#include "core/services/crash_reporter.h"
#include "core/services/service_locator.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "infrastructure/services/app_lock_service.h"
#include "infrastructure/services/data_export_service.h"
#include "infrastructure/services/settings_service.h"
#include "platform/async.h"
#include "support/log_capture.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QCoroTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that can't be opened reads as empty, so a check that the log contains some text fails,
// while a check that it lacks some text would pass. That is why the tests look for expected text
// before they look for the absence of a secret.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waiting on the timer first makes the exception come from a later turn of the event loop, after
// the caller has returned and can no longer catch it.
QCoro::Task<void> failLater()
{
    QTimer timer;
    timer.start(1);
    co_await timer;
    throw std::runtime_error("late failure");
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private:
    QTemporaryDir _documents;

    // Expects a TempStores to be alive already: start-up registers the preferences object that
    // TempStores holds.
    void run() { runTask(runStartup({ _documents.path() })); }

private Q_SLOTS:
    void init() { ServiceRegistry::instance().clear(); }
    void cleanup() { ServiceRegistry::instance().clear(); }

    void registersServicesAndMigrates()
    {
        TempStores stores;
        // The token and the hive key start out in plain preferences. After start-up each must be
        // readable from its new place and gone from the old one, so a copy without the removal
        // fails too.
        stores.prefs->setString(u"token"_qs, u"legacy-token"_qs);
        stores.prefs->setString(u"hiveKey"_qs, u"hive"_qs);
        stores.prefs->setBool(u"app_lock_enabled"_qs, true);
        run();

        auto& registry = ServiceRegistry::instance();
        QCOMPARE(ServiceLocator::get<PreferencesStore>().get(), stores.prefs.get());
        QVERIFY(std::dynamic_pointer_cast<TokenStorageRepositoryImpl>(
            registry.get<TokenStorageRepository>()));
        QCOMPARE(runTask(stores.secure->read(u"auth_token"_qs)),
            std::optional<QString>(u"legacy-token"_qs));
        QVERIFY(!stores.prefs->contains(u"token"_qs));
        QCOMPARE(registry.get<SettingsService>()->hiveKey(), std::optional<QString>(u"hive"_qs));
        QVERIFY(!stores.prefs->contains(u"hiveKey"_qs));
        // The lock had no passcode, so it was switched off before anything asks whether to lock.
        QVERIFY(!registry.get<AppLockService>()->isLockEnabled());
        // Built on first lookup, then the one instance.
        QVERIFY(registry.get<MarketplaceRepository>());
        QCOMPARE(registry.get<MarketplaceRepository>().get(),
            registry.get<MarketplaceRepository>().get());

        // From now on every record reaches today's log file.
        auto logger = registry.get<FileLogger>();
        QVERIFY(logger->isInitialized());
        QVERIFY(logger->currentLogFile().startsWith(_documents.filePath(u"logs/app_"_qs)));
        Logger(u"Probe"_qs).info(u"after start-up"_qs);
        // The file is read straight after the record is logged, so the record must have reached
        // the file by then and not wait in a buffer.
        QVERIFY(readAll(logger->currentLogFile()).contains("after start-up"));
    }

    void autorentMigration_data()
    {
        QTest::addColumn<QVariant>("flag");
        QTest::addColumn<bool>("dataKept");
        QTest::newRow("no flag: removed once") << QVariant() << false;
        QTest::newRow("flag true") << QVariant(true) << true;
        QTest::newRow("flag false still counts") << QVariant(false) << true;
        QTest::newRow("flag of another type still counts") << QVariant(u"x"_qs) << true;
    }
    // What counts is whether the flag is present, not its value. With no flag, the data is removed
    // and the flag is written as true; with false or the string "x" stored, the data stays.
    void autorentMigration()
    {
        QFETCH(QVariant, flag);
        QFETCH(bool, dataKept);
        TempStores stores;
        stores.prefs->setString(u"autorent_data"_qs, u"{}"_qs);
        // An invalid QVariant passes both branches and writes nothing, which gives the row without
        // a flag.
        if (flag.typeId() == QMetaType::Bool)
            stores.prefs->setBool(u"autorent_migration_v1_done"_qs, flag.toBool());
        else if (flag.isValid())
            stores.prefs->setString(u"autorent_migration_v1_done"_qs, flag.toString());
        run();
        QCOMPARE(stores.prefs->contains(u"autorent_data"_qs), dataKept);
        if (!flag.isValid())
            QCOMPARE(
                stores.prefs->getBool(u"autorent_migration_v1_done"_qs), std::optional<bool>(true));

        // The removal happens on one start only.
        stores.prefs->setString(u"autorent_data"_qs, u"{}"_qs);
        // Clearing the registry stands for a new process, while the preferences carry over as they
        // would on disk. By now a flag is stored in every row, so the data put back must survive.
        ServiceRegistry::instance().clear();
        run();
        QVERIFY(stores.prefs->contains(u"autorent_data"_qs));
    }

    // With the secure store failing, three separate steps each log their own failure and start-up
    // still runs to its end. A failed step must leave the plain value in place, since it is the
    // only copy left.
    void failingSecureStoreStillCompletes()
    {
        TempStores stores;
        stores.prefs->setString(u"token"_qs, u"legacy-token"_qs);
        stores.prefs->setString(u"farmId"_qs, u"farm"_qs);
        stores.prefs->setBool(u"app_lock_enabled"_qs, true);
        stores.secure->setFailing(true);
        LogCapture capture;
        run();

        QCOMPARE(capture.count(
                     u"TokenMigration"_qs, LogLevel::Warning, u"Legacy token cleanup failed"_qs),
            1);
        QCOMPARE(capture.count(u"Settings"_qs, LogLevel::Severe, u"Settings load failed"_qs), 1);
        QCOMPARE(
            capture.count(u"AppLock"_qs, LogLevel::Warning, u"App lock migration failed"_qs), 1);
        auto& registry = ServiceRegistry::instance();
        QCOMPARE(registry.get<SettingsService>()->farmId(), std::nullopt);
        QCOMPARE(registry.get<SettingsService>()->hiveKey(), std::nullopt);
        // Nothing was lost: the plain copies wait for a start with a working keyring.
        QCOMPARE(stores.prefs->getString(u"token"_qs), std::optional<QString>(u"legacy-token"_qs));
        QCOMPARE(stores.prefs->getString(u"farmId"_qs), std::optional<QString>(u"farm"_qs));
        // The lock stays on here, unlike in registersServicesAndMigrates(): a passcode that could
        // not be read is not the same as a passcode that is missing.
        QVERIFY(registry.get<AppLockService>()->isLockEnabled());
        QVERIFY(stores.prefs->contains(u"autorent_migration_v1_done"_qs));

        // The warnings came after the file logger subscribed, so they are in the file, without
        // secrets.
        const QByteArray log = readAll(registry.get<FileLogger>()->currentLogFile());
        QVERIFY(log.contains("Legacy token cleanup failed"));
        QVERIFY(log.contains("App lock migration failed"));
        QVERIFY(!log.contains("legacy-token"));
    }

    void unusableDocumentsDirectoryStillStarts()
    {
        TempStores stores;
        QTemporaryDir dir;
        const QString blocked = dir.filePath(u"documents"_qs);
        QFile file(blocked);
        // A regular file takes the path where the directory should be, so no log directory can be
        // created below it.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        runTask(runStartup({ blocked }));
        QVERIFY(!ServiceRegistry::instance().get<FileLogger>()->isInitialized());
        QVERIFY(ServiceRegistry::instance().isRegistered<SettingsService>());
    }

    void staleExportsAreRemoved()
    {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QByteArray previous = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        // Asked for after the variable is set, so that the export directory lies inside the
        // temporary one and not in the user's own data.
        const QString dir = DataExportService::exportDirectory();
        QFile stale(dir + u"/tavrino_spending_1.csv"_qs);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        // The time can only be set while the file is open, so close() comes afterwards. Two days
        // back is old enough for start-up to remove the file.
        QVERIFY(stale.setFileTime(
            QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
        stale.close();
        TempStores stores;
        run();
        qputenv("XDG_DATA_HOME", previous);
        QVERIFY(!stale.exists());
    }

    void uncaughtErrorsAreLoggedOnce()
    {
        QVERIFY(!CrashReporter::isEnabled());
        installErrorHandlers();
        LogCapture capture;
        runDetached(failLater());
        QTRY_COMPARE(capture.count(u"App"_qs, LogLevel::Severe, u"Uncaught error"_qs), 1);
        reportToolkitError(std::make_exception_ptr(std::runtime_error("draw failed")));
        QCOMPARE(capture.count(u"Qt"_qs, LogLevel::Severe, u"Qt reported an error"_qs), 1);
        // Two errors, two records in all: a second report of either one, even under another logger
        // name or message, would raise this number.
        QCOMPARE(capture.records.size(), std::size_t(2));
        // The hook belongs to the process, so it is taken out again before the test ends.
        setUncaughtErrorHook(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
