#include "presentation/kit/plain_text.h"

#include "presentation/styles/theme_text_style.h"

#include "platform/ui/text_fit.h"

#include <QAbstractButton>
#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {
// Qt's reading of a mnemonic text: "&&" shows one "&", a single "&" marks the next character.
QString stripMnemonics(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        shown.append(text[i]);
    }
    return shown;
}

// The largest screen's size, in pixels.
QSize widestScreen()
{
    QSize widest;
    for (const QScreen* screen : QGuiApplication::screens())
        widest = widest.expandedTo(screen->geometry().size());
    return widest.isEmpty() ? QSize(8192, 8192) : widest;
}

// What of `text` a label can show on any screen, taking every character to be at least a pixel
// wide and every line a pixel high: a label shapes all it holds on each size hint and paint, and
// a 64 KiB service text stalls its page for a good part of a second. A wrapped label spreads a
// line over as many lines as it takes, so it keeps what a screen's area holds in lines of at
// least 8 pixels.
QString shownPart(const QString& text, bool wrapped)
{
    const QSize screen = widestScreen();
    if (wrapped)
        return text_fit::visibleStart(text, qreal(screen.width()) * (screen.height() / 8));
    if (text.size() <= screen.width())
        return text;
    QStringList lines = text.split(u'\n');
    if (lines.size() > screen.height())
        lines.resize(screen.height());
    for (QString& line : lines)
        line = text_fit::visibleStart(line, screen.width());
    return lines.join(u'\n');
}

} // namespace

QString withoutMnemonic(const QString& text)
{
    QString escaped = text;
    return escaped.replace(u'&', QStringLiteral("&&"));
}

QString plainTextOf(const QAbstractButton* button) { return stripMnemonics(button->text()); }

QString plainTextOf(const QAction* action) { return stripMnemonics(action->text()); }

void setPlainText(QLabel* label, const QString& text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(shownPart(text, label->wordWrap()));
}

void setPlainText(QAbstractButton* button, const QString& text)
{
    button->setText(withoutMnemonic(text));
}

void setPlainText(QAction* action, const QString& text) { action->setText(withoutMnemonic(text)); }

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    setPlainText(label, text);
    return label;
}

QLabel* plainLabel(const QString& text, const TextStyle& style, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    style.apply(label);
    return label;
}

QLabel* wrappedPlainLabel(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(QString(), parent);
    label->setWordWrap(true);
    setPlainText(label, text);
    return label;
}

QLabel* wrappedPlainLabel(const QString& text, const TextStyle& style, QWidget* parent)
{
    QLabel* label = wrappedPlainLabel(text, parent);
    style.apply(label);
    return label;
}

QPushButton* plainButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    setPlainText(button, text);
    return button;
}
