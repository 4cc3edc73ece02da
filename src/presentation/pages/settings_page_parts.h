#pragma once

#include "presentation/kit/toggle_switch.h"

#include <QAbstractButton>
#include <QColor>
#include <QLayout>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class IconTile;
class ProgressRing;

// The settings page's own building blocks.
namespace settings_detail {

// A glyph in the accent colour on a small tile tinted flat with the accent.
IconTile* glyphTile(QString glyph);

// A card: header (glyph, title, optional trailing control), a divider and the rows below.
class SectionCard : public QWidget {
    Q_OBJECT

public:
    SectionCard(QString glyph, const QString& title, QWidget* trailing = nullptr,
        QWidget* parent = nullptr);

    QString title() const { return _title; }
    void addRow(QWidget* row);
    void addDivider();
    QVBoxLayout* rows() const { return _rows; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _title;
    QVBoxLayout* _rows;
};

// A tappable row that starts with a glyph tile and lights up under the pointer or while pressed.
class TappableRow : public QAbstractButton {
public:
    TappableRow(QString glyph, const QString& title, QWidget* parent = nullptr);

protected:
    // The row's layout, holding the glyph tile so far.
    QHBoxLayout* rowLayout() const { return _row; }
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QHBoxLayout* _row;
    bool _hovered = false;
};

// One tappable navigation row: glyph tile, title with an optional count badge, subline, chevron.
class SettingsNavTile : public TappableRow {
    Q_OBJECT

public:
    SettingsNavTile(
        QString glyph, const QString& title, const QString& subline, QWidget* parent = nullptr);

    // The number itself up to 99, "99+" from 100, nothing for 0 or less.
    static QString badgeText(qint64 count);
    void setBadgeCount(qint64 count);
    // What the badge shows; empty while it is hidden.
    QString shownBadge() const;
    QString title() const;

private:
    QLabel* _title;
    QLabel* _badge;
};

// A tappable row: glyph tile, title over subline, and a trailing widget at the right end.
class ActionRow : public TappableRow {
    Q_OBJECT

public:
    ActionRow(QString glyph, const QString& title, const QString& subline, QWidget* trailing,
        QWidget* parent = nullptr);
};

// Title over subline, as the rows of the cards show them.
QWidget* titleWithSubline(const QString& title, const QString& subline);

// A labelled value on a faint row; the value is selectable monospaced text.
class InfoTile : public QWidget {
    Q_OBJECT

public:
    InfoTile(const QString& label, const QString& glyph, QWidget* parent = nullptr);

    void setValue(const QString& value, const std::optional<QColor>& color = std::nullopt);
    QString label() const { return _labelText; }
    QString value() const;
    QColor valueColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _labelText;
    QLabel* _value;
};

// The pill "Enabled" in green or "Disabled" in dim white.
class MfaBadge : public QWidget {
    Q_OBJECT

public:
    explicit MfaBadge(QWidget* parent = nullptr);
    void setActive(bool active);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* _label;
    bool _active = false;
};

// A switch that does not move when clicked: it asks, and its owner moves it once the change
// went through.
class GatedSwitch : public ToggleSwitch {
    Q_OBJECT

public:
    using ToggleSwitch::ToggleSwitch;

Q_SIGNALS:
    void toggleRequested(bool on);

protected:
    void nextCheckState() override { Q_EMIT toggleRequested(!isChecked()); }
};

// Cards in one column, or from `twoColumnWidth` on in two equal columns: the cards in odd
// positions left, the even ones right, each column packed from the top.
class CardBlockLayout : public QLayout {
public:
    static constexpr int twoColumnWidth = 720;
    static constexpr int columnGap = 16;
    static constexpr int cardGap = 12;

    explicit CardBlockLayout(QWidget* parent = nullptr);
    ~CardBlockLayout() override;

    static bool isTwoColumn(int width) { return width >= twoColumnWidth; }

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(_items.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    int arrange(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> _items;
};

// The body of the page's dialogs: title, text, optional secret box, fields, error line, and
// the actions Cancel and a main action that turns into a progress ring while busy.
class FormDialog : public QWidget {
    Q_OBJECT

public:
    struct Field {
        QString label;
        int maxDigits;
        bool obscured;
    };
    FormDialog(const QString& title, const QString& text, const QList<Field>& fields,
        const QString& action, bool destructive, QWidget* parent = nullptr);

    // Adds the framed secret with its copy button above the fields.
    void showSecret(const QString& secret);

    QLineEdit* field(int index) const { return _fields.at(index); }
    QString fieldText(int index) const;
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    void setError(const std::optional<QString>& error);
    std::optional<QString> error() const;

    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* actionButton() const { return _action; }
    QToolButton* copyButton() const { return _copy; }
    QString secretText() const;

Q_SIGNALS:
    void submitRequested();
    void cancelRequested();
    void copyRequested();

private:
    QVBoxLayout* _column;
    QList<QLineEdit*> _fields;
    QLabel* _secret = nullptr;
    QToolButton* _copy = nullptr;
    QLabel* _error;
    QPushButton* _cancel;
    QPushButton* _action;
    QString _actionText;
    ProgressRing* _ring;
    bool _busy = false;
};

// A line edit that masks its text with "•".
void maskWithBullets(QLineEdit* field);

} // namespace settings_detail
