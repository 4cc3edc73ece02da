#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

// An icon button of the Market page's header whose label is only its tooltip; active: accent
// icon on a faint accent tint.
class HeaderAction : public QAbstractButton {
public:
    HeaderAction(const QString& icon, const QString& label, QWidget* parent);
    void setIconName(const QString& icon);
    void setLabel(const QString& label);
    void setActive(bool active);
    bool isActive() const { return _active; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString _icon;
    bool _active = false;
};

// A check box drawn like the list's marks: accent when on, white 40 % when off.
class SelectAllToggle : public QAbstractButton {
public:
    explicit SelectAllToggle(QWidget* parent);
    void setAllChosen(bool on);
    bool allChosen() const { return _on; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool _on = false;
};

// The strip along the bottom of the Market page: a faint rule on top and a soft shadow upwards.
class BottomBar : public QWidget {
public:
    explicit BottomBar(QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
};
