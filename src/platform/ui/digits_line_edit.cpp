/*
 * Keeps typed text to digits by answering Invalid, never Intermediate, so QLineEdit refuses the
 * edit; all_of holds for empty text.
 */
#include "platform/ui/digits_line_edit.h"

#include <algorithm>

QValidator::State DigitsValidator::validate(QString& input, int&) const
{
    const bool digitsOnly
        = std::all_of(input.cbegin(), input.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    return digitsOnly ? Acceptable : Invalid;
}

DigitsLineEdit::DigitsLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setValidator(new DigitsValidator(this));
    setInputMethodHints(Qt::ImhDigitsOnly);
}
