#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>

// One API key of the account as the service lists it: never the full key, only its listed text.
struct ApiKey {
    QString key;
    // Sent back with `key` to revoke it.
    QString rs;

    static ApiKey fromJson(const json::Object& object);

    // The only form in which a listed key is shown.
    QString masked() const;
};

struct ApiKeysResult {
    QList<ApiKey> apiKeys;
    int limit = 0;
};
