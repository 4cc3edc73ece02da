#pragma once

#include "domain/entities/oc_profile_entity.h"
#include "support/fake_service.h"
#include "support/json_text.h"
#include "support/temp_preferences.h"

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <initializer_list>
#include <memory>

class DioClient;
class ServerManagementRepository;

// Server rows, each written as for jsObject.
inline json::Array rows(std::initializer_list<const char*> texts)
{
    json::Array list;
    for (const char* text : texts)
        list.push_back(jsObject(text));
    return list;
}

// The host's side over the fake service: a session token stored, the repository over a fresh
// shared client, and every hosting call answering with success. Tests change single routes
// afterwards; the overclock profiles follow "add_oc_profile" and "rm_oc_profile" while those
// calls succeed.
struct HostingEnv {
    static constexpr const char* token = "tok-host";

    TempStores stores;
    FakeService fake;
    std::shared_ptr<DioClient> dio;
    std::shared_ptr<ServerManagementRepository> repository;

    explicit HostingEnv(bool withToken = true);
    ~HostingEnv();
    HostingEnv(const HostingEnv&) = delete;
    HostingEnv& operator=(const HostingEnv&) = delete;

    // Every path of the hosting calls; "/webapi/marketplace_config" is a GET, the rest POSTs.
    static QStringList paths();
    static QByteArray methodOf(const QString& path);

    // {"status":"ok","servers":[rows]} on "/webapi/myservers".
    FakeRoute& serveServers(const json::Array& rows);
    // The list holds `rows` plus the machine `name`, whose "init_token" is `initToken` from the
    // `nth` read on (counted from 1) and absent before.
    void serveAddedServer(
        const json::Array& rows, const QString& name, const QString& initToken, int nth);
    // {"status":"ok","info":info} on "/webapi/get_my_server".
    FakeRoute& serveDetail(const json::Object& info);

    // The profiles "get_server_oc_profiles" answers, with the GPU ranges as JSON text.
    void serveOcProfiles(const QList<OcProfile>& profiles, const QByteArray& ocGpusText = {});
    const QList<OcProfile>& ocProfiles() const { return _ocProfiles; }

    // A fresh script for the path, written by the test; while the profile calls are scripted
    // this way, the env leaves the profiles alone.
    FakeRoute& on(const QString& path);
    // {"status":"error","error":code} on the path.
    void refuse(const QString& path, const json::Value& code);
    void failWithStatus(const QString& path, int status);
    void dropConnection(const QString& path);
    // The path's default success reply, late.
    void delay(const QString& path, std::chrono::milliseconds delay);

    // The body of the last request to `path`, as sent.
    QByteArray lastBody(const QString& path) const;

private:
    void _onRequest();
    FakeRoute& _serveOk(const QString& path);
    FakeRoute& _serveOc();

    QList<OcProfile> _ocProfiles;
    QByteArray _ocGpusText;
    qint64 _nextProfileId = 100;
    // Paths the test scripted: their changes are not applied.
    QStringList _failing;
    QMetaObject::Connection _watch;
};
