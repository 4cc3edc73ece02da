#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class ProgressRing;
class QPushButton;

// The busy look of a button: a small white spinner in place of its caption and icon, the button
// disabled and as wide as with its caption. The spinner turns only while it shows. Leaving the
// busy state gives the caption back; whether the button takes taps again is its owner's call.
class ButtonSpinner : public QObject {
    Q_OBJECT

public:
    explicit ButtonSpinner(QPushButton* button, int diameter = 16);
    void setBusy(bool busy);
    // Sets the button's caption, kept for later while the spinner shows.
    void setCaption(const QString& caption);
    bool isBusy() const { return _busy; }
    // The spinner, for tests and the look checks.
    const ProgressRing* ring() const { return _ring; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _centre();

    QPushButton* _button;
    ProgressRing* _ring;
    QString _caption;
    QIcon _icon;
    int _minimumWidth = 0;
    bool _busy = false;
};
