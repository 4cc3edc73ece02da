#include "presentation/controllers/country_flag.h"

namespace {
bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}
} // namespace

QString countryFlag(const QString& countryCode)
{
    // Regional indicators only pair into a flag for letters; anything else would show as two
    // stray symbols.
    if (countryCode.size() != 2 || !isAsciiLetter(countryCode[0]) || !isAsciiLetter(countryCode[1]))
        return QStringLiteral("🌍");
    QString flag;
    flag.reserve(4);
    for (const QChar c : countryCode) {
        const char32_t indicator = char32_t(c.toUpper().unicode()) + 0x1F1A5;
        flag.append(QChar::highSurrogate(indicator));
        flag.append(QChar::lowSurrogate(indicator));
    }
    return flag;
}
