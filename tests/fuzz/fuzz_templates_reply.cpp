// The templates reply: the account's templates and the spot creation fees it carries, read as
// the templates repository reads them.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "domain/entities/deploy_template.h"

#include <QMap>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<json::Value> reply = fuzz::decodedReply(fuzz::bytes(data, size));
    const json::Object* object = webapi::okObject(reply);
    if (!object)
        return 0;
    // A missing "user_templates" list does not end the run, because the fees below are read
    // independently of it.
    if (const json::Array* list = json::getArray(*object, "user_templates")) {
        QList<DeployTemplate> templates;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const json::Value& entry = (*list)[i];
            if (!entry.is_object())
                continue;
            // The try sits inside the loop, so an entry with a wrongly typed field is dropped and
            // the ones after it are still read.
            try {
                // The second argument is the place in the reply, not in `templates`: if entry 0 is
                // no object, entry 1 still gets "1".
                templates.append(
                    DeployTemplate::fromUserTemplate(entry.get_object(), QString::number(i)));
            } catch (const TemplateTypeError&) {
            }
        }
    }
    const json::Object* creation = json::getObject(*object, "creation_fees");
    const json::Object* spot = creation ? json::getObject(*creation, "spot") : nullptr;
    if (!spot)
        return 0;
    QMap<QString, double> fees;
    for (const auto& entry : *spot) {
        // A fee may arrive as text or as a number. One that yields neither is left out of the map,
        // not stored as 0.
        std::optional<double> fee;
        if (entry.value().is_string())
            fee = json::parseDecimalNumber(
                QStringView(json::toQString(entry.value().get_string())));
        else
            fee = json::number(entry.value());
        if (fee)
            fees.insert(json::toQString(entry.key()), *fee);
    }
    return 0;
}
