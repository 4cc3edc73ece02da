#pragma once

// How the benchmarks that run the client start it: their common options, the dev service and a
// returning user signed in to it.

#include "dev_service_process.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "platform/preferences_store.h"
#include "support/task_runner.h"

#include <QCommandLineOption>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// An option that takes a value, with its default.
inline QCommandLineOption valueOption(
    const char* name, const char* help, const char* value, const char* valueName = "value")
{
    return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(help),
        QString::fromLatin1(valueName), QString::fromLatin1(value));
}

// "--servers N": the servers the dev service offers.
inline QCommandLineOption serverCountOption(const char* value = "10000")
{
    return valueOption("servers", "Servers on offer.", value, "n");
}

// A returning user, signed in: the token in the keyring as the client's sign-in stores it, the
// welcome pages done.
inline void seedSignedIn(const QString& token)
{
    const auto prefs = std::make_shared<PreferencesStore>(PreferencesStore::defaultFilePath());
    prefs->setBool(QStringLiteral("onboarding_complete"), true);
    TokenStorageRepositoryImpl tokens(prefs);
    runTask(tokens.saveToken(token), 10000);
}

// The dev service at `servicePath` started with `arguments`, and a returning user signed in to
// it; the client's settings in a fresh folder unless TAVRINO_CONFIG_DIR names one. The service
// is stopped with the object.
class SignedInService {
public:
    SignedInService(const QString& servicePath, const QStringList& arguments)
    {
        if (!qEnvironmentVariableIsSet("TAVRINO_CONFIG_DIR"))
            qputenv("TAVRINO_CONFIG_DIR", _configDir.path().toUtf8());
        _origin = startDevService(_service, servicePath, arguments);
        seedSignedIn(signInDemo(_origin));
    }
    ~SignedInService()
    {
        _service.kill();
        _service.waitForFinished();
    }
    SignedInService(const SignedInService&) = delete;
    SignedInService& operator=(const SignedInService&) = delete;

    const QString& origin() const { return _origin; }

private:
    QTemporaryDir _configDir;
    QProcess _service;
    QString _origin;
};

// The environment this benchmark runs itself in as the client: the service's origin, and
// `driverVariable` set so that the run drives the client instead of starting another.
inline QProcessEnvironment clientRunEnvironment(const QString& origin, const char* driverVariable)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVRINO_SERVICE_ORIGIN"), origin);
    env.insert(QString::fromLatin1(driverVariable), QStringLiteral("1"));
    return env;
}
