#pragma once

#include <QCoroTask>

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;

// A dialog body with a title, a text and two actions.
class MessageDialog : public QWidget {
    Q_OBJECT

public:
    MessageDialog(const QString& title, const QString& text, const QString& cancel,
        const QString& action, const QColor& actionColor, const QString& actionGlyph = QString(),
        QWidget* parent = nullptr);

    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* actionButton() const { return _action; }

Q_SIGNALS:
    void cancelRequested();
    void actionRequested();

private:
    QPushButton* _cancel;
    QPushButton* _action;
};

struct ConfirmLook {
    bool destructive = true; // the action in the error colour, else the accent
    std::optional<QColor> background; // the dialog's surface; the overlay's default when unset
};

// Asks a question in a message dialog over `owner`'s window: true only for the action button;
// dismissing it, or `owner` going away, is no.
QCoro::Task<bool> askToConfirm(
    QWidget* owner, QString title, QString text, QString action, ConfirmLook look = {});
