/*
 * Filters text one code point at a time. shown() and copyable() only choose a mode; clean() makes
 * a single pass and decides for each code point whether to drop it, replace it with a space or
 * newline, or copy it.
 */
#include "core/utils/display_text.h"

#include <QChar>

namespace display_text {

namespace {

    bool isLineBreak(char32_t c)
    {
        return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028
            || c == 0x2029;
    }

    enum class Mode { OneLine, ManyLines, Copy };

    QString clean(QStringView text, Mode mode)
    {
        QString out;
        out.reserve(text.size());
        char32_t previous = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t c = text[i].unicode();
            const bool pair
                = QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            if (pair)
                c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            // Updated before anything is skipped, so `before` is the preceding input character,
            // not the last one written: a bidi control between "\r" and "\n" makes them two
            // breaks.
            const char32_t before = previous;
            previous = c;
            if (isBidiControl(c))
                continue;
            // Has to come before the category test, because "\n" and the tab are control
            // characters themselves and would be dropped there.
            if (isLineBreak(c) || c == u'\t') {
                if (mode == Mode::Copy)
                    continue;
                // "\r\n" is one break.
                if (c == u'\n' && before == u'\r')
                    continue;
                out += mode == Mode::ManyLines && c != u'\t' ? u'\n' : u' ';
                continue;
            }
            // A lone surrogate half is dropped like a control.
            const QChar::Category category = QChar::category(c);
            if (category == QChar::Other_Control || category == QChar::Other_Surrogate)
                continue;
            if (mode == Mode::Copy && category == QChar::Other_Format)
                continue;
            if (pair) {
                out += text[i];
                // Steps over the low half. A pair dropped above does not do this; its low half
                // comes round alone and is dropped as a lone surrogate.
                out += text[++i];
            } else {
                out += QChar(char16_t(c));
            }
        }
        return out;
    }

} // namespace

bool isBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069);
}

QString shown(QStringView text, Lines lines)
{
    return clean(text, lines == Lines::Many ? Mode::ManyLines : Mode::OneLine);
}

QString copyable(QStringView text) { return clean(text, Mode::Copy); }

} // namespace display_text
