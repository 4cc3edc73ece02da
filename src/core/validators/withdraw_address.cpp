/*
 * Checks withdrawal addresses by their text alone. validateWithdrawAddress trims the input and
 * picks a format by coin key: bech32 or base58 for Bitcoin, base58 with a checksum for Tron, plain
 * base58 for Solana, hexadecimal with an optional mixed-case checksum for the EVM coins. The
 * base58 formats share base58Decode, and base58CheckDecode adds a double SHA-256 test to it.
 * toEip55Checksum writes the letter case that isEip55Checksummed tests, both through keccak256 and
 * hashNibble, so a change to one must be matched in the other.
 */
#include "core/validators/withdraw_address.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <array>
#include <optional>

namespace {

const QRegularExpression& evmAddress()
{
    static const QRegularExpression pattern(QStringLiteral("^0x[a-fA-F0-9]{40}$"));
    return pattern;
}

constexpr std::string_view base58Alphabet
    = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr std::string_view bech32Charset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr quint32 bech32Constant = 1;
constexpr quint32 bech32mConstant = 0x2bc830a3;

// Digits have no case, so they do not count as mixed. Bech32 permits capitals or small letters,
// but not both in one address.
bool hasMixedCase(const QString& text) { return text != text.toLower() && text != text.toUpper(); }

// Runs the bech32 checksum over 5-bit values. The state holds 30 bits: a step shifts out the top
// five and folds them back in, one generator constant per set bit. Starting from 1 makes leading
// zeros count.
quint32 bech32Polymod(const QList<int>& values)
{
    constexpr std::array<quint32, 5> generator
        = { 0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3 };
    quint32 checksum = 1;
    for (const int value : values) {
        const quint32 top = checksum >> 25;
        checksum = ((checksum & 0x1ffffff) << 5) ^ quint32(value);
        for (std::size_t i = 0; i < generator.size(); ++i) {
            if ((top >> i) & 1)
                checksum ^= generator[i];
        }
    }
    return checksum;
}

// Lists the high bits of the characters, a zero, then their low five bits, so the whole prefix
// enters the checksum. "bc" (98, 99) gives 3, 3, 0, 2, 3.
QList<int> bech32HrpExpand(QStringView hrp)
{
    QList<int> expanded;
    for (const QChar c : hrp)
        expanded.append(c.unicode() >> 5);
    expanded.append(0);
    for (const QChar c : hrp)
        expanded.append(c.unicode() & 31);
    return expanded;
}

bool bech32VerifyChecksum(QStringView hrp, const QList<int>& data, quint32 expected)
{
    return bech32Polymod(bech32HrpExpand(hrp) + data) == expected;
}

bool validateBech32(const QString& address)
{
    if (hasMixedCase(address))
        return false;
    const QString lower = address.toLower();
    if (!lower.startsWith(u"bc1"))
        return false;
    // 42 characters hold a 20-byte program and 62 a 32-byte one: three for "bc1", one for the
    // version, 32 or 52 for the program, six for the checksum.
    if (lower.size() != 42 && lower.size() != 62)
        return false;
    // The data alphabet has no "1", so the last one must be the separator right after "bc".
    if (lower.lastIndexOf(QLatin1Char('1')) != 2)
        return false;
    const QStringView dataPart = QStringView(lower).mid(3);
    if (dataPart.size() < 6)
        return false;
    QList<int> data;
    for (const QChar c : dataPart) {
        // A character beyond ASCII would lose bits in the cast to char and could land on a valid
        // letter, so it counts as not found.
        const auto position = c.unicode() < 128 ? bech32Charset.find(static_cast<char>(c.unicode()))
                                                : std::string_view::npos;
        if (position == std::string_view::npos)
            return false;
        data.append(int(position));
    }
    // The first value is the witness version: 0 is checked against the bech32 constant, a later
    // version against the bech32m one.
    const quint32 expected = data.first() == 0 ? bech32Constant : bech32mConstant;
    return bech32VerifyChecksum(u"bc", data, expected);
}

// Big-endian base-58 digits to bytes by repeated multiply-and-add over a byte buffer.
std::optional<QByteArray> base58Decode(const QString& text)
{
    // The decode is quadratic in the length; no address read here is longer than 44 digits
    // (32 bytes), so a pasted text far beyond that is refused before the work.
    if (text.isEmpty() || text.size() > 64)
        return std::nullopt;
    QByteArray number; // big-endian, no leading zero bytes
    for (const QChar c : text) {
        const auto digit = c.unicode() < 128 ? base58Alphabet.find(static_cast<char>(c.unicode()))
                                             : std::string_view::npos;
        if (digit == std::string_view::npos)
            return std::nullopt;
        int carry = int(digit);
        // Multiplies the number by 58 and adds the digit, from the last byte up. For "21" the
        // digits are 1 and 0, so the buffer goes from 1 to 58. What is left in the carry becomes a
        // new front byte.
        for (qsizetype i = number.size() - 1; i >= 0; --i) {
            carry += 58 * static_cast<unsigned char>(number[i]);
            number[i] = static_cast<char>(carry & 0xff);
            carry >>= 8;
        }
        while (carry > 0) {
            number.prepend(static_cast<char>(carry & 0xff));
            carry >>= 8;
        }
    }
    // A leading "1" is a zero digit that adds nothing to `number`, so its zero byte is put back
    // here: "12" decodes to 00 01.
    qsizetype leadingOnes = 0;
    while (leadingOnes < text.size() && text[leadingOnes] == QLatin1Char('1'))
        ++leadingOnes;
    return QByteArray(leadingOnes, '\0') + number;
}

std::optional<QByteArray> base58CheckDecode(const QString& text)
{
    const auto decoded = base58Decode(text);
    // Four checksum bytes and at least one payload byte must be there, which also keeps the slices
    // below in range.
    if (!decoded || decoded->size() < 5)
        return std::nullopt;
    const QByteArray payload = decoded->first(decoded->size() - 4);
    const QByteArray digest = QCryptographicHash::hash(
        QCryptographicHash::hash(payload, QCryptographicHash::Sha256), QCryptographicHash::Sha256);
    if (digest.first(4) != decoded->last(4))
        return std::nullopt;
    return payload;
}

bool validateBitcoin(const QString& address)
{
    if (address.toLower().startsWith(u"bc1"))
        return validateBech32(address);
    // The first character claims a version and the decoded first byte must agree with it. The 21
    // payload bytes are that version and a 20-byte hash.
    char version = 0;
    if (address.startsWith(QLatin1Char('1')))
        version = 0;
    else if (address.startsWith(QLatin1Char('3')))
        version = 5;
    else
        return false;
    const auto payload = base58CheckDecode(address);
    return payload && payload->size() == 21 && payload->at(0) == version;
}

bool validateTron(const QString& address)
{
    if (!address.startsWith(QLatin1Char('T')))
        return false;
    const auto payload = base58CheckDecode(address);
    return payload && payload->size() == 21 && static_cast<unsigned char>(payload->at(0)) == 0x41;
}

bool validateSolana(const QString& address)
{
    // This format carries no checksum, so the alphabet and the decoded length of 32 bytes are all
    // there is to test.
    const auto decoded = base58Decode(address);
    return decoded && decoded->size() == 32;
}

// Nibble `index` of the digest: the high nibble of byte index / 2 for even indexes.
int hashNibble(const QByteArray& digest, qsizetype index)
{
    const auto byte = static_cast<unsigned char>(digest[index / 2]);
    return index % 2 == 0 ? byte >> 4 : byte & 0x0f;
}

bool isEip55Checksummed(QStringView digits)
{
    // The hash is taken over the lower-case digits as ASCII text, without "0x", not over the bytes
    // they stand for.
    const QString lower = digits.toString().toLower();
    const QByteArray digest = withdraw_address_detail::keccak256(lower.toLatin1());
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const QChar c = digits[i];
        if (!c.isLetter())
            continue;
        // A letter must be a capital exactly when the nibble at its own position is 8 or more; the
        // 40 digits use the first 40 of the 64 nibbles.
        if (c.isUpper() != (hashNibble(digest, i) >= 8))
            return false;
    }
    return true;
}

bool validateEvm(const QString& address)
{
    if (!evmAddress().match(address).hasMatch())
        return false;
    const QStringView digits = QStringView(address).mid(2);
    // Text in a single case carries no checksum, so the pattern match is enough. "0x" is left out
    // because its small "x" would make an all-capital address look mixed.
    if (digits == digits.toString().toLower() || digits == digits.toString().toUpper())
        return true;
    return isEip55Checksummed(digits);
}

} // namespace

QByteArray withdraw_address_detail::keccak256(QByteArrayView message)
{
    return QCryptographicHash::hash(message, QCryptographicHash::Keccak_256);
}

bool validateWithdrawAddress(const QString& coinKey, const QString& address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (coinKey == u"bitcoin")
        return validateBitcoin(trimmed);
    if (coinKey == u"MEXAL-Blockchain" || coinKey == u"USD-Blockchain")
        return validateEvm(trimmed);
    if (coinKey == u"USDT-TRC20" || coinKey == u"TRX" || coinKey == u"tron")
        return validateTron(trimmed);
    if (coinKey == u"solana" || coinKey == u"SOL" || coinKey == u"USDC-SOL"
        || coinKey == u"USDT-SOL")
        return validateSolana(trimmed);
    // A coin key not named above passes on length alone, from 20 characters up.
    return trimmed.size() >= 20;
}

QString toEip55Checksum(const QString& address)
{
    const QString trimmed = address.trimmed();
    // The untrimmed input goes back when the pattern fails, while a match gives the trimmed form.
    if (!evmAddress().match(trimmed).hasMatch())
        return address;
    const QString lower = trimmed.mid(2).toLower();
    const QByteArray digest = withdraw_address_detail::keccak256(lower.toLatin1());
    QString out = QStringLiteral("0x");
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const QChar c = lower[i];
        out.append(c.isLetter() && hashNibble(digest, i) >= 8 ? c.toUpper() : c);
    }
    return out;
}
