#include "domain/entities/api_key.h"

namespace {

QString textOrEmpty(const json::Object& object, json::bj::string_view key)
{
    const json::Value* value = json::find(object, key);
    return value && !value->is_null() ? json::textForm(*value) : QString();
}

} // namespace

ApiKey ApiKey::fromJson(const json::Object& object)
{
    return ApiKey { textOrEmpty(object, "key"), textOrEmpty(object, "rs") };
}

QString ApiKey::masked() const
{
    if (key.isEmpty())
        return QString(8, QChar(0x2022));
    return key + QChar(0x2026);
}
