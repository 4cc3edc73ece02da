/*
 * Checks the cleaning of text before it is displayed or copied. shown() drops hidden direction and
 * control characters, folding line breaks into spaces by default or keeping them with Lines::Many.
 * copyable() is stricter and removes breaks, tabs and invisible joiners outright. Each test runs a
 * table of input and expected output.
 */
#include "core/utils/display_text.h"

#include <QTest>

#include <string_view>

using display_text::Lines;
using namespace std::literals;

namespace {
// Written with escapes so that the test file itself shows every hidden character; a view keeps
// an embedded NUL.
QString u(std::u16string_view text)
{
    // Both types are 16-bit code units, so the view's data can be read as QChar; the constructor
    // copies it.
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}
} // namespace

class TestDisplayText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Names (servers, hosts, GPUs) on one line.
    void names_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << u(u"RTX 4090 rig #2") << u(u"RTX 4090 rig #2");
        QTest::newRow("right-to-left override reverses the rest")
            << u(u"rig\u202E0909 XTR") << u(u"rig0909 XTR");
        QTest::newRow("embeddings and pop") << u(u"\u202Aa\u202Bb\u202Cc\u202Dd") << u(u"abcd");
        QTest::newRow("isolates") << u(u"\u2066a\u2067b\u2068c\u2069") << u(u"abc");
        QTest::newRow("marks") << u(u"\u200Ea\u200Fb\u061Cc") << u(u"abc");
        // The pair "\r\n" counts as one break and gives one space, not two.
        QTest::newRow("line breaks become spaces")
            << u(u"two\nlines\r\nhere\u2028end") << u(u"two lines here end");
        QTest::newRow("tab becomes a space") << u(u"a\tb") << u(u"a b");
        // U+0085 is a line break, hence the space between e and f, while the other controls
        // vanish. Without the sv suffix the text would end at the NUL.
        QTest::newRow("C0 and C1 controls")
            << u(u"a\u0000b\u0007c\u001Bd\u007Fe\u0085f\u009Bg"sv) << u(u"abcde fg");
        QTest::newRow("right-to-left script stays")
            << u(u"\u05E9\u05E8\u05EA 1") << u(u"\u05E9\u05E8\u05EA 1");
        // U+200D joins the two symbols into one emoji, so display keeps it, although copyable()
        // removes it.
        QTest::newRow("emoji and joiners stay")
            << u(u"\U0001F468\u200D\U0001F4BB box") << u(u"\U0001F468\u200D\U0001F4BB box");
        // The literal is split because \x takes in each hex digit that follows, and the "b" would
        // become part of the number.
        QTest::newRow("lone surrogate half") << u(u"a\xD800"
                                                  u"b")
                                             << u(u"ab");
        QTest::newRow("empty") << QString() << QString();
    }
    void names()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(display_text::shown(text), shown);
        // Cleaning must be stable: text already cleaned comes back unchanged.
        QCOMPARE(display_text::shown(shown), shown);
    }

    // Notes and messages keep their lines.
    void notes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lines stay") << u(u"first\nsecond") << u(u"first\nsecond");
        QTest::newRow("CRLF is one break")
            << u(u"first\r\nsecond\rthird") << u(u"first\nsecond\nthird");
        QTest::newRow("separators become breaks") << u(u"a\u2028b\u2029c") << u(u"a\nb\nc");
        QTest::newRow("override inside a line")
            << u(u"pay to \u202Eevil\u202C ok") << u(u"pay to evil ok");
        // Just the escape character goes; the visible "[31m" after it is ordinary text and stays.
        QTest::newRow("bell and escape") << u(u"ring\u0007\u001B[31m") << u(u"ring[31m");
    }
    void notes()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(display_text::shown(text, Lines::Many), shown);
    }

    // Commands and addresses as they go to the clipboard.
    void copyable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("copied");
        QTest::newRow("command unchanged")
            << u(u"ssh -p 2222 root@node1.example") << u(u"ssh -p 2222 root@node1.example");
        // The break is removed, not turned into a space, so the pasted text remains a single line.
        QTest::newRow("a newline would run the command early")
            << u(u"ssh root@host\nrm -rf ~") << u(u"ssh root@hostrm -rf ~");
        QTest::newRow("override in an address")
            << u(u"0x52908400098527886E0F\u202E7030069857D2E4169EE7")
            << u(u"0x52908400098527886E0F7030069857D2E4169EE7");
        QTest::newRow("zero-width space and BOM") << u(u"bc1q\u200Bxy\uFEFFz") << u(u"bc1qxyz");
        QTest::newRow("joiner and soft hyphen") << u(u"to\u200Dken\u00AD") << u(u"token");
        // Unlike shown(), which turns a tab into a space, copying puts nothing in its place.
        QTest::newRow("tab and carriage return") << u(u"a\tb\rc") << u(u"abc");
        QTest::newRow("isolates and marks") << u(u"\u2067x\u2069\u200F") << u(u"x");
        QTest::newRow("escape sequence") << u(u"\u001B[2Jtoken") << u(u"[2Jtoken");
    }
    void copyable()
    {
        QFETCH(QString, text);
        QFETCH(QString, copied);
        QCOMPARE(display_text::copyable(text), copied);
    }
};

QTEST_GUILESS_MAIN(TestDisplayText)
#include "test_display_text.moc"
