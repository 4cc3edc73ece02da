#include "platform/secure_store.h"
#include "support/task_runner.h"

#include <QTest>

// With no reachable credential store the operations fail with their own error and nothing is
// written anywhere in the clear.
class TestSecureStoreUnavailable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Before the first D-Bus use of this process, so the session connection fails.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavrino-bus");
    }

    void operationsFailWithTypedError()
    {
        KeychainSecureStore store(QStringLiteral("TavrinoTestNoBus"));
        for (int op = 0; op < 3; ++op) {
            std::exception_ptr error;
            if (op == 0)
                error = runTaskError(store.write(QStringLiteral("k"), QStringLiteral("v")), 60000);
            else if (op == 1)
                error = runTaskError(store.read(QStringLiteral("k")), 60000);
            else
                error = runTaskError(store.remove(QStringLiteral("k")), 60000);
            QVERIFY2(error, "the operation should fail");
            QVERIFY_THROWS_EXCEPTION(SecureStoreException, std::rethrow_exception(error));
        }
    }
};

QTEST_GUILESS_MAIN(TestSecureStoreUnavailable)
#include "test_secure_store_unavailable.moc"
