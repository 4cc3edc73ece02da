#pragma once

#include <QString>
#include <QWidget>

// A code entry of N boxes that takes ASCII digits only: typing fills the next box, Backspace
// empties the last one, a paste keeps its digits. Filling the last box emits `completed` once.
class QVariantAnimation;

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

    // Box size and the gap between boxes (52 x 60, gap 12 unless set).
    void setBoxGeometry(QSize box, int spacing);
    QSize boxSize() const { return _boxSize; }
    // The box awaiting input is edged in the error colour instead of the accent.
    void setErrorShown(bool shown);
    bool isErrorShown() const { return _errorShown; }
    // Each entered digit grows into its box over `ms` (0: no animation, the default).
    void setDigitPopDuration(int ms) { _popMs = ms; }
    // The scale box `index` draws its digit at (1 when settled).
    qreal digitScale(int index) const;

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
    QSize _boxSize { 52, 60 };
    int _boxSpacing = 12;
    bool _errorShown = false;
    int _popMs = 0;
    int _popIndex = -1;
    qreal _popScale = 1.0;
    QVariantAnimation* _pop = nullptr;
};
