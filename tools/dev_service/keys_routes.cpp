/*
 * Registers the routes that list, add and remove an account's SSH keys and API keys. One
 * KeysState, seeded with sample entries, is shared by the handlers through a shared pointer, so a
 * change made by one call shows in the next and is lost when the process ends. Each handler runs
 * behind a session check. Refusals go back as DevReply::error codes, successes as a JSON body with
 * status "ok".
 */
#include "dev_service.h"

#include <QRandomGenerator>
#include <QStringList>

#include <memory>

namespace {

constexpr qsizetype keyLimit = 3;
// Counted in characters after trimming; a key of exactly 1536 still passes.
constexpr qsizetype maxSshKeyLength = 1536;
// How much of an API key the list shows.
constexpr qsizetype listedPrefix = 12;

// One API key with its random tag. The listed prefix is 12 characters, 8 of them the fixed
// "mx_live_", so just 4 hex digits tell two keys apart there; removal therefore asks for the tag
// as well.
struct ApiKeyEntry {
    QString full;
    QString rs;
};

struct KeysState {
    QStringList sshKeys {
        QStringLiteral(
            "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKVNyhglMLsdbRMs3tYjey7ZHj9yH8sZcRdElNZJPJ1c "
            "demo@workstation"),
        QStringLiteral("ssh-rsa "
                       "AAAAB3NzaC1yc2EAAAADAQABAAABAQA0YL4xIB5p/tqg7ui5mX9cfCmZ/a/"
                       "lkyU81lSvTfrXFCegrrP+6SMvivIh"
                       "H57kkcWxC+y1Vjv8Hm+TQn7LyP4pVeXNjkbcjtS3wnZNKlpNdncG+"
                       "F2GkAJK1r2jQBvpyMvMyTX2zR9hImrhUziuGj"
                       "QATTO6DSRqwEyBsbryPjv57vX3nytJNK+H9VILablLDZguhbtVtnKocmN6zXRm/LYODo/"
                       "xhGOw5LK6KXA0dPBkrGj3"
                       "APWwKz3GZvRb3qosyu3NK1FXQQ5N7krys09DCgc0R95jbA6AbJV7poTWQx+"
                       "16tdCTQnhXQJMWEjyPR+m9zYdf2GNFT"
                       "LnDiDipmaN5/R+ build-runner"),
    };
    QList<ApiKeyEntry> apiKeys {
        { QStringLiteral("mx_live_4f9a2c7e81d04b6fa3e5c2d9b7a61f08"), QStringLiteral("r7Kq2Z") },
    };
};

// Each byte becomes two hex digits, so 16 bytes give 32 characters. The buffer starts
// uninitialised and must be filled completely before it is read.
QString randomHex(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(data.begin(), data.end());
    return QString::fromLatin1(data.toHex());
}

QString randomRs()
{
    // Leaves out I, O, l, 0 and 1, which are easily confused. The array's size counts the closing
    // null, so the bound below is one less and the null is never drawn.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString rs;
    for (int i = 0; i < 6; ++i)
        rs.append(
            QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]));
    return rs;
}

json::Object ok()
{
    json::Object body;
    body["status"] = "ok";
    return body;
}

using Handler = std::function<DevReply(KeysState&, const DevRequest&)>;

} // namespace

// The account's SSH keys and API keys, kept in memory while the service runs.
void addKeysRoutes(DevService& service)
{
    auto state = std::make_shared<KeysState>();
    DevService* s = &service;
    // Wraps a handler in the session check. The lambda's copy of the shared pointer keeps the
    // state alive after this function returns, while the service is held by plain pointer and must
    // outlive its routes.
    const auto add = [&service, s, state](const char* path, Handler handler) {
        service.route("POST", QString::fromLatin1(path),
            [s, state, handler = std::move(handler)](const DevRequest& request) {
                if (auto refused = s->requireSession(request))
                    return *refused;
                return handler(*state, request);
            });
    };

    add("/webapi/ssh-keys", [](KeysState& keys, const DevRequest&) {
        json::Object body = ok();
        body["keys"] = json::fromStringList(keys.sshKeys);
        body["limit"] = keyLimit;
        return DevReply::json(body);
    });
    add("/webapi/add_pubkey", [](KeysState& keys, const DevRequest& request) {
        const QString key = request.field("key").value_or(QString()).trimmed();
        if (key.isEmpty())
            return DevReply::error("incomplete_data");
        if (key.size() > maxSshKeyLength)
            return DevReply::error("key-too-long");
        // Tested before the limit, so sending a saved key again reports the duplicate even when
        // the list is full.
        if (keys.sshKeys.contains(key))
            return DevReply::error("key_already_saved");
        if (keys.sshKeys.size() >= keyLimit)
            return DevReply::error("reached_key_limit");
        keys.sshKeys.append(key);
        return DevReply::json(ok());
    });
    add("/webapi/rm_pubkey", [](KeysState& keys, const DevRequest& request) {
        const QString key = request.field("key").value_or(QString()).trimmed();
        if (key.isEmpty())
            return DevReply::error("incomplete_data");
        // Matches the whole line, trailing comment included; the key material alone is not enough.
        if (!keys.sshKeys.removeOne(key))
            return DevReply::error("key_dont_exist");
        return DevReply::json(ok());
    });

    add("/webapi/api-keys", [](KeysState& keys, const DevRequest&) {
        json::Array listed;
        for (const ApiKeyEntry& entry : keys.apiKeys) {
            listed.push_back(
                json::Object { { "key", json::fromQString(entry.full.left(listedPrefix)) },
                    { "rs", json::fromQString(entry.rs) } });
        }
        json::Object body = ok();
        body["api_keys"] = std::move(listed);
        body["limit"] = keyLimit;
        return DevReply::json(body);
    });
    add("/webapi/create_api_key", [](KeysState& keys, const DevRequest&) {
        if (keys.apiKeys.size() >= keyLimit)
            return DevReply::error("reached_limit");
        // 8 characters of prefix and 32 of hex make a 40-character key.
        const ApiKeyEntry entry { QStringLiteral("mx_live_") + randomHex(16), randomRs() };
        keys.apiKeys.append(entry);
        // The only time the full key leaves the service.
        json::Object body = ok();
        body["new_api_key"] = json::fromQString(entry.full);
        return DevReply::json(body);
    });
    add("/webapi/rm_api_key", [](KeysState& keys, const DevRequest& request) {
        // A missing field turns into an empty string, which equals no stored prefix and so ends in
        // "no_key_matched".
        const QString key = request.field("key").value_or(QString());
        const QString rs = request.field("rs").value_or(QString());
        for (qsizetype i = 0; i < keys.apiKeys.size(); ++i) {
            const ApiKeyEntry& entry = keys.apiKeys.at(i);
            if (entry.rs == rs && entry.full.left(listedPrefix) == key) {
                // This invalidates the entry reference and shifts the indexes, so the handler
                // returns at once.
                keys.apiKeys.removeAt(i);
                return DevReply::json(ok());
            }
        }
        return DevReply::error("no_key_matched");
    });
}
