#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QStringList>
#include <QWidget>

#include <optional>

class QPushButton;
class QVBoxLayout;

// One row of the column picker: a check box, the label and, for a column that is always shown,
// the word "always". Disabled tiles ignore taps.
class ColumnTile : public QAbstractButton {
    Q_OBJECT

public:
    ColumnTile(QString key, QString label, QWidget* parent = nullptr);

    const QString& key() const { return _key; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _key;
};

// The column picker's content: the always-shown columns, checked and disabled, then the
// optional ones over a working copy of the choice that keeps the order keys were added in.
// Nothing leaves the sheet until "Apply".
class ColumnPicker : public QWidget {
    Q_OBJECT

public:
    explicit ColumnPicker(const QStringList& current, QWidget* parent = nullptr);

    // The working copy.
    const QStringList& selected() const { return _selected; }
    // Takes an optional key out of the working copy, or adds it at the end.
    void toggle(const QString& key);
    // The working copy becomes the default choice.
    void reset();
    ColumnTile* tile(const QString& key) const;
    QPushButton* applyButton() const { return _apply; }
    QPushButton* resetButton() const { return _reset; }

Q_SIGNALS:
    void applied(const QStringList& columns);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void render();

    QStringList _selected;
    QList<ColumnTile*> _tiles;
    QPushButton* _reset;
    QPushButton* _apply;
};

// Opens the column picker as a bottom sheet over `context`'s window with the shown optional
// columns; resolves to the new choice on "Apply", or none when the sheet is dismissed.
QCoro::Task<std::optional<QStringList>> showColumnPicker(QWidget* context, QStringList current);
