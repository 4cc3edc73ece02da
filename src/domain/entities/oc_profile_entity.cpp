/*
 * Converts GPU settings, prices and allowed ranges between JSON and typed values. A profile is one
 * flat object in which numeric keys hold the GPU settings, next to the id and the prices. Reading
 * is lenient: a bad value becomes 0, stays unset or is left out of its list, and nothing here
 * throws for it by design of the optional helpers. Writing always uses one fixed set of keys, so a
 * profile read from an alternative key is written back under the main one.
 */
#include "domain/entities/oc_profile_entity.h"

#include "domain/entities/json_reading.h"

#include <algorithm>

namespace {

namespace bj = boost::json;

// A JSON number cut toward zero, or a text holding an integer.
std::optional<qint64> wholeNumberOf(const json::Value& value)
{
    // 3.9 gives 3 and the text "12" gives 12; booleans, null, arrays and objects give none.
    if (value.is_number())
        return json::truncatedNumber(value);
    if (const bj::string* text = value.if_string())
        return json::parseDecimalInteger(std::string_view(text->data(), text->size()));
    return std::nullopt;
}

std::optional<qint64> integer(const json::Object& object, bj::string_view key)
{
    const json::Value* value = object.if_contains(key);
    // Absent and unreadable look the same to callers, which choose between 0 and unset.
    return value ? wholeNumberOf(*value) : std::nullopt;
}

// A JSON number or a text holding a decimal number; 0 otherwise.
double lenientPrice(const json::Value* value) { return jsonread::lenientReal(value).value_or(0); }

QList<qint64> integerList(const json::Object& object, bj::string_view key)
{
    QList<qint64> list;
    const json::Array* values = json::getArray(object, key);
    if (!values)
        return list;
    for (const json::Value& value : *values) {
        // Unreadable elements are skipped, so positions in the result may differ from those in the
        // JSON.
        if (const auto entry = wholeNumberOf(value))
            list.append(*entry);
    }
    return list;
}

json::Value integerValue(qint64 value) { return json::Value(static_cast<std::int64_t>(value)); }

} // namespace

OcGpuSetting OcGpuSetting::fromJson(qint64 index, const json::Object& object)
{
    OcGpuSetting setting;
    setting.index = index;
    setting.core = integer(object, "core").value_or(0);
    setting.mem = integer(object, "mem").value_or(0);
    setting.pl = integer(object, "pl").value_or(0);
    // The locks stay optional, so "no lock" remains distinct from a lock at 0.
    setting.coreLock = integer(object, "core_lock");
    setting.memLock = integer(object, "mem_lock");
    return setting;
}

json::Object OcGpuSetting::toJson() const
{
    json::Object object;
    object["core"] = integerValue(core);
    object["mem"] = integerValue(mem);
    object["pl"] = integerValue(pl);
    // An unset lock is left out; writing 0 would read back as a lock.
    if (coreLock)
        object["core_lock"] = integerValue(*coreLock);
    if (memLock)
        object["mem_lock"] = integerValue(*memLock);
    return object;
}

OcProfile OcProfile::fromJson(const json::Object& object)
{
    OcProfile profile;
    for (const auto& entry : object) {
        // "id" and the prices share this object; only an object under an integer key is taken as a
        // GPU.
        const json::Object* gpu = entry.value().if_object();
        if (!gpu)
            continue;
        const bj::string_view key = entry.key();
        if (const auto index = json::parseDecimalInteger(std::string_view(key.data(), key.size())))
            profile.gpus.append(OcGpuSetting::fromJson(*index, *gpu));
    }
    // Orders by number, so 10 comes after 2, unlike an order by key text. Entries with equal
    // indexes keep their order in the JSON.
    std::stable_sort(profile.gpus.begin(), profile.gpus.end(),
        [](const OcGpuSetting& a, const OcGpuSetting& b) { return a.index < b.index; });
    profile.id = integer(object, "id");
    profile.mexalPrice = lenientPrice(object.if_contains("MEXAL-Blockchain"));
    profile.btcPrice = lenientPrice(object.if_contains("btc"));
    const json::Value* usd = object.if_contains("USD-Blockchain");
    // "usd" is used only if the main key is absent or null. A main value that is present but
    // unreadable gives 0.
    profile.usdPrice = lenientPrice(usd && !usd->is_null() ? usd : object.if_contains("usd"));
    return profile;
}

json::Object OcProfile::toJson() const
{
    json::Object object;
    object["MEXAL-Blockchain"] = mexalPrice;
    object["btc"] = btcPrice;
    object["USD-Blockchain"] = usdPrice;
    // If two settings have the same index, the later one replaces the earlier.
    for (const OcGpuSetting& gpu : gpus)
        object[std::to_string(gpu.index)] = gpu.toJson();
    if (id)
        object["id"] = integerValue(*id);
    return object;
}

OcGpuRange OcGpuRange::fromJson(qint64 index, const json::Object& object)
{
    OcGpuRange range;
    range.index = index;
    const json::Value* name = object.if_contains("name");
    range.name = name && !name->is_null() ? json::textForm(*name) : QString();
    range.core = integerList(object, "core");
    range.mem = integerList(object, "mem");
    range.powerLimits = integerList(object, "power_limits");
    range.defaultPowerLimit = integer(object, "default_power_limit").value_or(0);
    return range;
}

QList<OcGpuRange> parseOcGpus(const json::Value* value)
{
    if (!value || value->is_null())
        return {};
    // Declared outside the branch because `value` is pointed into it and used until the end of the
    // function.
    std::optional<json::Value> decoded;
    if (const bj::string* text = value->if_string()) {
        if (text->empty())
            return {};
        decoded = json::tryParse(QByteArray(text->data(), static_cast<qsizetype>(text->size())));
        if (!decoded)
            return {};
        value = &*decoded;
    }
    // The list may come directly or as a text holding JSON. Only one level is decoded, so a text
    // within a text gives an empty result.
    const json::Array* list = value->if_array();
    if (!list)
        return {};
    QList<OcGpuRange> ranges;
    qint64 position = 0;
    for (const json::Value& element : *list) {
        if (const json::Object* object = element.if_object())
            ranges.append(OcGpuRange::fromJson(position, *object));
        // Counts skipped elements too, so an index is the place in the JSON list: object, null,
        // object gives 0 and 2.
        ++position;
    }
    return ranges;
}
