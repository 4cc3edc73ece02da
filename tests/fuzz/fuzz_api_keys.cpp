// The account's API keys reply, read by the keys repository's reader, and each key as its row
// shows it.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "infrastructure/repositories/api_keys_repository_impl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::readOkReply(
        fuzz::bytes(data, size), &ApiKeysRepositoryImpl::readKeys, [](const ApiKeysResult& result) {
            for (const ApiKey& key : result.apiKeys) {
                [[maybe_unused]] const QString shown = key.masked();
            }
        });
    return 0;
}
