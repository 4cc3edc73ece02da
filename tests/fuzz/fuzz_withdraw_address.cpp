// A typed withdrawal address checked for one coin. The first byte picks the coin key, the rest
// is the address as typed (UTF-8).
#include "fuzz_support.h"

#include "core/validators/withdraw_address.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::array<QString, 11> coinKeys { QStringLiteral("bitcoin"),
        QStringLiteral("MEXAL-Blockchain"), QStringLiteral("USD-Blockchain"),
        QStringLiteral("USDT-TRC20"), QStringLiteral("TRX"), QStringLiteral("tron"),
        QStringLiteral("solana"), QStringLiteral("SOL"), QStringLiteral("USDC-SOL"),
        QStringLiteral("USDT-SOL"), QStringLiteral("XYZ") };
    if (size == 0)
        return 0;
    const QString& coin = coinKeys[data[0] % coinKeys.size()];
    const QString address = QString::fromUtf8(fuzz::bytes(data + 1, size - 1));
    [[maybe_unused]] const bool valid = validateWithdrawAddress(coin, address);
    [[maybe_unused]] const QString checksummed = toEip55Checksum(address);
    return 0;
}
