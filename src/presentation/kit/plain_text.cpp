#include "presentation/kit/plain_text.h"

#include "presentation/styles/theme_text_style.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QPushButton>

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
    label->setText(text);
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

QPushButton* plainButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    setPlainText(button, text);
    return button;
}
