// The account's SSH keys reply, read by the keys repository's reader, and each key as its row
// shows it.
#include "fuzz_support.h"
#include "reply_reading.h"

#include "infrastructure/repositories/ssh_keys_repository_impl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::readOkReply(
        fuzz::bytes(data, size), &SshKeysRepositoryImpl::readKeys, [](const SshKeysResult& result) {
            for (const SshKey& key : result.keys) {
                [[maybe_unused]] const QString algorithm = key.algorithm();
                [[maybe_unused]] const QString preview = key.fingerprintPreview();
            }
        });
    return 0;
}
