/*
 * Reads an API key entry from JSON and builds its masked form.
 */
#include "domain/entities/api_key.h"

ApiKey ApiKey::fromJson(const json::Object& object)
{
    return ApiKey { json::textFormOrEmpty(object, "key"), json::textFormOrEmpty(object, "rs") };
}

QString ApiKey::masked() const
{
    // An empty key is shown as eight bullets.
    if (key.isEmpty())
        return QString(8, QChar(0x2022));
    return key + QChar(0x2026);
}
