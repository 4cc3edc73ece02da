#pragma once

#include <QString>
#include <QWidget>

// A code entry of N boxes that takes ASCII digits only: typing fills the next box, Backspace
// empties the last one, a paste keeps its digits. Filling the last box emits `completed` once.
class PinField : public QWidget {
    Q_OBJECT

public:
    explicit PinField(int length = 4, QWidget* parent = nullptr);

    int length() const { return _length; }
    QString text() const { return _text; }
    // Keeps the digits of `text`, up to the length; emits textChanged and, when full, completed.
    void setText(const QString& text);
    void clear();

    // Shows each digit as "●".
    void setObscured(bool obscured);
    bool isObscured() const { return _obscured; }
    // The character shown for an entered digit when obscured.
    static QChar obscuringCharacter();
    // What box `index` shows: the digit, "●" or nothing.
    QString displayedText(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

Q_SIGNALS:
    void textChanged(const QString& text);
    void completed(const QString& code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void append(const QString& input);
    void changeText(const QString& text);
    QRectF boxRect(int index) const;

    int _length;
    QString _text;
    bool _obscured = false;
};
