#pragma once

#include <QLineEdit>
#include <QValidator>

// Accepts ASCII digits only (no signs, spaces, separators or other scripts' digits); the empty
// text is acceptable.
class DigitsValidator : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
};

// A line edit that takes digits only and asks for a numeric keyboard.
class DigitsLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit DigitsLineEdit(QWidget* parent = nullptr);
};
