/*
 * Scripts a local HTTP server for tests of the hosting calls and keeps a small list of overclock
 * profiles behind it. The constructor gives each path from paths() a success reply, and tests then
 * replace single scripts through on() and the helpers built on it. Requests come back through
 * _onRequest(), which applies accepted profile changes to _ocProfiles and scripts the profile read
 * again from that list. _failing ties the two together: while a profile path is listed there, the
 * test owns its answers and the list stands still.
 */
#include "support/hosting_env.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/servers_repository_impl.h"
#include "support/task_runner.h"

namespace {

const QString ocReadPath = QStringLiteral("/webapi/get_server_oc_profiles");
const QString addOcPath = QStringLiteral("/webapi/add_oc_profile");
const QString removeOcPath = QStringLiteral("/webapi/rm_oc_profile");

json::Object ok() { return json::Object { { "status", "ok" } }; }

// With no token the "init_token" key is left out of the row altogether, rather than sent as null
// or as empty text.
json::Object withInitToken(const QString& name, const std::optional<QString>& initToken)
{
    json::Object row { { "id", 9001 }, { "name", json::fromQString(name) }, { "online", false },
        { "initialized", false } };
    if (initToken)
        row["init_token"] = json::fromQString(*initToken);
    return row;
}

} // namespace

QStringList HostingEnv::paths()
{
    // The constructor scripts exactly these paths, so a hosting call missing from this list gets
    // the fake's 404 until a test scripts it.
    return {
        QStringLiteral("/webapi/myservers"),
        QStringLiteral("/webapi/marketplace_config"),
        QStringLiteral("/webapi/get_my_server"),
        QStringLiteral("/webapi/change_servers/bg_job"),
        QStringLiteral("/webapi/change_servers/rs_pricing"),
        QStringLiteral("/webapi/change_servers/rs_mrl"),
        QStringLiteral("/webapi/change_servers/rs_availability"),
        QStringLiteral("/webapi/add_server"),
        QStringLiteral("/webapi/rm_my_server"),
        QStringLiteral("/webapi/rename_server"),
        QStringLiteral("/webapi/reboot_machine"),
        QStringLiteral("/webapi/benchmark_internet_speed"),
        QStringLiteral("/webapi/server_update_partner_status"),
        QStringLiteral("/webapi/server_update_vpn_status"),
        QStringLiteral("/webapi/configure_auto_pricing"),
        QStringLiteral("/webapi/lock_balance"),
        QStringLiteral("/webapi/unlock_balance"),
        QStringLiteral("/webapi/unlock_remainder_balance"),
        ocReadPath,
        addOcPath,
        removeOcPath,
        QStringLiteral("/webapi/enable_oc"),
    };
}

QByteArray HostingEnv::methodOf(const QString& path)
{
    return path == u"/webapi/marketplace_config" ? QByteArrayLiteral("GET")
                                                 : QByteArrayLiteral("POST");
}

HostingEnv::HostingEnv(bool withToken)
{
    fake.pointServiceHostsHere();
    if (withToken)
        runTask(stores.secure->write(u"auth_token"_qs, QString::fromLatin1(token)));
    dio = std::make_shared<DioClient>();
    repository = std::make_shared<ServerManagementRepository>(dio);
    for (const QString& path : paths())
        _serveOk(path);
    // The connection has no receiver object that would end it with the env, so its handle is kept
    // for the destructor.
    _watch = QObject::connect(&fake, &FakeService::requestReceived, [this] { _onRequest(); });
}

// Members declared after `fake` are destroyed before it. Without this, a request signalled during
// teardown would reach a profile list that is already gone.
HostingEnv::~HostingEnv() { QObject::disconnect(_watch); }

FakeRoute& HostingEnv::_serveOk(const QString& path)
{
    // Going back to the default reply also lifts the test's claim on the path, so profile changes
    // are applied again.
    _failing.removeAll(path);
    if (path == u"/webapi/myservers")
        return serveServers({});
    if (path == u"/webapi/get_my_server")
        return serveDetail({});
    // The profile read answers with the current list, not an empty one, so restoring its default
    // loses no profiles.
    if (path == ocReadPath)
        return _serveOc();
    return fake.on(methodOf(path), path).reply(200, ok());
}

FakeRoute& HostingEnv::serveServers(const json::Array& rows)
{
    return fake.on("POST", "/webapi/myservers")
        .reply(200, json::Object { { "status", "ok" }, { "servers", rows } });
}

void HostingEnv::serveAddedServer(
    const json::Array& rows, const QString& name, const QString& initToken, int nth)
{
    FakeRoute& route = fake.on("POST", "/webapi/myservers");
    // One reply is queued for each read up to `nth`, and the last repeats. With nth = 3, reads 1
    // and 2 list the machine without a token, and read 3 and later ones carry it. An nth of 0 or
    // less acts like 1: the token is there at once.
    for (int read = 1; read <= std::max(nth, 1); ++read) {
        json::Array listed = rows;
        listed.push_back(
            withInitToken(name, read < nth ? std::nullopt : std::optional<QString>(initToken)));
        route.reply(200, json::Object { { "status", "ok" }, { "servers", std::move(listed) } });
    }
}

FakeRoute& HostingEnv::serveDetail(const json::Object& info)
{
    return fake.on("POST", "/webapi/get_my_server")
        .reply(200, json::Object { { "status", "ok" }, { "info", info } });
}

void HostingEnv::serveOcProfiles(const QList<OcProfile>& profiles, const QByteArray& ocGpusText)
{
    _ocProfiles = profiles;
    _ocGpusText = ocGpusText;
    // A read path the test had scripted itself is handed back to the env here.
    _failing.removeAll(ocReadPath);
    _serveOc();
}

FakeRoute& HostingEnv::_serveOc()
{
    json::Array list;
    for (const OcProfile& profile : _ocProfiles)
        list.push_back(profile.toJson());
    // The GPU ranges go out as a string that holds JSON text, not as a nested object.
    return fake.on("POST", ocReadPath)
        .reply(200,
            json::Object { { "status", "ok" }, { "oc", std::move(list) },
                { "oc_gpus", json::fromQString(QString::fromUtf8(_ocGpusText)) } });
}

FakeRoute& HostingEnv::on(const QString& path)
{
    // The path is marked before the test adds any answer, so _onRequest() already leaves it alone.
    if (!_failing.contains(path))
        _failing.append(path);
    return fake.on(methodOf(path), path);
}

void HostingEnv::refuse(const QString& path, const json::Value& code)
{
    // A refusal arrives with HTTP status 200 and shows only in the body, unlike failWithStatus(),
    // where the status itself tells.
    on(path).reply(200, json::Object { { "status", "error" }, { "error", code } });
}

void HostingEnv::failWithStatus(const QString& path, int status)
{
    on(path).reply(status, json::Object { { "status", "error" }, { "error", "internal" } });
}

void HostingEnv::dropConnection(const QString& path) { on(path).drop(); }

void HostingEnv::delay(const QString& path, std::chrono::milliseconds delay)
{
    // Built on the default reply, so a late profile call still changes the list. For
    // "/webapi/myservers" it also puts the rows back to an empty list.
    _serveOk(path).delay(delay);
}

QByteArray HostingEnv::lastBody(const QString& path) const
{
    const QList<RecordedRequest> sent = fake.requests(path);
    // An empty result means either that no request came or that the last one had no body.
    return sent.isEmpty() ? QByteArray() : sent.last().body;
}

void HostingEnv::_onRequest()
{
    const QList<RecordedRequest> all = fake.requests();
    if (all.isEmpty())
        return;
    const RecordedRequest& request = all.last();
    if (request.path != addOcPath && request.path != removeOcPath)
        return;
    // A scripted read blocks changes too, because the _serveOc() at the end would replace the
    // test's own script.
    if (_failing.contains(request.path) || _failing.contains(ocReadPath))
        return;
    const json::Object* body = request.jsonObject();
    const json::Object* sent = body ? json::getObject(*body, "profile") : nullptr;
    if (!sent)
        return;
    OcProfile profile = OcProfile::fromJson(*sent);
    if (request.path == removeOcPath) {
        // Only the id has to match; an unknown id removes nothing.
        _ocProfiles.removeIf([&](const OcProfile& kept) { return kept.id == profile.id; });
    } else if (const auto replaced = json::getInt(*body, "profile_id")) {
        // The "profile_id" beside the profile decides which entry is replaced and overrides any id
        // inside it, so the entry keeps its id. If no entry has that id, nothing is added.
        profile.id = *replaced;
        for (OcProfile& kept : _ocProfiles) {
            if (kept.id == profile.id)
                kept = profile;
        }
    } else if (!json::getBool(*body, "edit_stock").value_or(false)) {
        // New profiles are numbered from 100, so the first two get 100 and 101, whatever id was
        // sent. A request with "edit_stock" true and no "profile_id" succeeds without adding an
        // entry.
        profile.id = _nextProfileId++;
        _ocProfiles.append(profile);
    }
    // The scripted reply is a snapshot of the list, so it must be rebuilt for the next read to
    // show the change.
    _serveOc();
}
