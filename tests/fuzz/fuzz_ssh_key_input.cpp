// A pasted public key, checked before it is sent, then shown as its row would show it.
#include "fuzz_support.h"

#include "domain/entities/ssh_key.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString input = QString::fromUtf8(fuzz::bytes(data, size));
    if (validateSshPublicKey(input))
        return 0;
    const SshKey key = SshKey::fromRaw(input);
    [[maybe_unused]] const QString algorithm = key.algorithm();
    [[maybe_unused]] const QString preview = key.fingerprintPreview();
    return 0;
}
