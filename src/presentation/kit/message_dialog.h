#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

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
