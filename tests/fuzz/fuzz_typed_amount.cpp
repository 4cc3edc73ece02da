// A typed withdrawal amount, read and compared as the withdraw form does. The first byte picks
// the coin's decimals, the next 16 give the fee and the balance (any doubles the balances reply
// may carry); the rest is the text as typed (UTF-8).
#include "fuzz_support.h"

#include "core/utils/number_format.h"
#include "domain/entities/wallet_entity.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 17)
        return 0;
    // A few past the largest scale, so the refusal of those is reached too.
    const int scale = data[0] % 21;
    double fee = 0;
    double balance = 0;
    std::memcpy(&fee, data + 1, sizeof fee);
    std::memcpy(&balance, data + 9, sizeof balance);
    const QString text = QString::fromUtf8(fuzz::bytes(data + 17, size - 17));

    if (const std::optional<WithdrawBreakdown> breakdown = WithdrawBreakdown::fromAmount(text, fee))
        [[maybe_unused]]
        const double sum = breakdown->receive + breakdown->fee;
    const std::optional<TypedAmount> amount = TypedAmount::parse(text);
    if (!amount)
        return 0;
    [[maybe_unused]] const double value = amount->toDouble();
    [[maybe_unused]] const int overFee = amount->compare(fee);
    [[maybe_unused]] const int overBalance = amount->compare(balance);
    [[maybe_unused]] const QString exact = amount->value().toString();
    [[maybe_unused]] const int digits = amount->fractionDigits();
    if (const std::optional<qint64> net = amount->netUnits(fee, scale)) {
        [[maybe_unused]] const QString sent = unitsText(*net, scale);
        // What leaves plus the fee never exceeds what was typed.
        if (amount->compare(fee) > 0
            && (amount->value() - ExactDecimal::fromUnits(*net, scale)
                - *ExactDecimal::fromDouble(fee))
                   .isNegative())
            std::abort();
    }
    if (const std::optional<qint64> limit = roundedUnits(balance, scale)) [[maybe_unused]]
        const QString shown = unitsText(*limit, scale);
    // The balance as shown, typed back, never exceeds it.
    const QString shownBalance = Format::balance(balance, scale);
    if (const std::optional<TypedAmount> typed = TypedAmount::parse(shownBalance)) {
        if (balance >= 0 && typed->compare(balance) > 0)
            std::abort();
    }
    return 0;
}
