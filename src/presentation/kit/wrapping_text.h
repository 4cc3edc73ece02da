#pragma once

#include <QTextEdit>

struct TextStyle;

// Read-only plain text that can be selected and that breaks inside a word wider than the line:
// addresses, hashes and tokens have no spaces, and a label would keep them on one line as wide
// as they are. As tall as its lines for the width it gets.
class WrappingText : public QTextEdit {
    Q_OBJECT

public:
    WrappingText(const QString& text, const TextStyle& style, QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    void setTextAlignment(Qt::Alignment alignment);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int _lineHeight;
};
