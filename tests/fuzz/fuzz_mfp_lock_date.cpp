// The balance lock's dates: one value of the detail reply as the date reader gets it (any JSON
// value), or, when the bytes are no JSON, the bytes as a text value. Then a pending unlock.
#include "fuzz_support.h"

#include "domain/entities/mfp_lock_entity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    std::optional<json::Value> value = json::tryParse(bytes);
    if (!value)
        value = json::Value(json::bj::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (const std::optional<QDateTime> date = mfp_lock::_parseDate(&*value)) [[maybe_unused]]
        const qint64 millis = date->toMSecsSinceEpoch();
    if (const json::Object* object = value->if_object()) [[maybe_unused]]
        const UnlockCandidate candidate = UnlockCandidate::fromJson(*object);
    return 0;
}
