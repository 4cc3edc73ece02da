#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

#include <utility>

struct TextStyle;

// Wrapped text of at most `maxLines` lines, the last one cut with an ellipsis, with a fixed
// distance between baselines. Reports its height for a width, so layouts give it the lines it
// needs. A cut text is whole in the tooltip and in what screen readers read.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    ElidedLabel(
        const QString& text, const TextStyle& style, int maxLines = 0, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return _text; }
    void setTextStyle(const TextStyle& style);
    // 0 for no limit.
    void setMaxLines(int lines);
    void setAlignment(Qt::Alignment alignment);
    QColor color() const { return _color; }
    // The distance between baselines.
    int lineSpacing() const { return _lineSpacing; }

    // The lines as laid out for the current width, the last possibly cut.
    QStringList visibleLines() const;
    bool isElided() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Layout {
        QStringList lines;
        bool elided = false;
    };
    // Layouts ask for the same width several times a pass; a long text is shaped once per width.
    const Layout& layoutFor(int width) const;
    // The widest this label is ever laid out.
    int widthBound() const;
    int naturalWidth() const;
    void forgetLayout();

    QString _text;
    QFont _font;
    QColor _color;
    int _lineSpacing = 0;
    int _maxLines = 0;
    Qt::Alignment _alignment = Qt::AlignLeft;
    // The last few widths asked for, newest first.
    mutable QList<std::pair<int, Layout>> _laidOut;
    // The widest paragraph's width, measured up to a width bound (-1: not measured): size hints
    // are asked for many times a layout pass.
    mutable std::pair<int, int> _natural { -1, 0 };
};
