/*
 * Turns refusal codes into sentences and picks a list out of a reply for the keyed-list calls,
 * whose own texts go before the shared ones.
 */
#include "infrastructure/repositories/key_list_calls.h"

#include "platform/http_client.h"

namespace key_list {

QString refusalText(const RefusalTexts& own, const std::optional<QString>& code)
{
    static const RefusalTexts shared {
        { QStringLiteral("incomplete_data"), QStringLiteral("Missing required information.") },
        { QStringLiteral("token_expired"), session_call::sessionExpiredMessage },
        { QStringLiteral("invalid_token"), session_call::sessionExpiredMessage },
        { QStringLiteral("parsing_error"), session_call::sessionExpiredMessage },
    };
    // A missing code is looked up as an empty string, so it ends at the general sentence unless
    // the list's own table has an entry for it.
    const QString key = code.value_or(QString());
    if (const auto found = own.constFind(key); found != own.cend())
        return *found;
    return shared.value(key, QStringLiteral("Something went wrong, please try again."));
}

const json::Array* listIn(const json::Object& reply, json::bj::string_view key)
{
    const json::Value* listed = json::find(reply, key);
    // readListed then goes on with no keys.
    if (!listed || listed->is_null())
        return nullptr;
    const json::Array* items = listed->if_array();
    if (!items)
        throw webapi::MalformedReplyException(
            QStringLiteral("\"") + json::toQString(key) + QStringLiteral("\" is not a list"));
    return items;
}

} // namespace key_list
