#pragma once

#include <QCoroTask>

#include <QColor>
#include <QFrame>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

class ElidedLabel;
class ProgressRing;
class QLabel;
class QPushButton;
class QToolButton;

// Parts shared by the SSH-key and API-key pages.
namespace account_keys {

// A failed load: an error icon, the message and an outlined "Retry".
class KeyListErrorState : public QWidget {
    Q_OBJECT

public:
    explicit KeyListErrorState(QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString message() const;
    QPushButton* retryButton() const { return _retry; }

Q_SIGNALS:
    void retryRequested();

private:
    QLabel* _message;
    QPushButton* _retry;
};

// No keys: an icon over a short message.
class KeyListEmptyState : public QFrame {
    Q_OBJECT

public:
    KeyListEmptyState(const QString& glyph, const QString& message, QWidget* parent = nullptr);
};

// One listed key: a key icon, a title line, an optional second line and icon buttons at the right.
class KeyCard : public QFrame {
    Q_OBJECT

public:
    KeyCard(const QString& title, bool monospaced, const QString& detail = QString(),
        QWidget* parent = nullptr);

    QString title() const;
    QToolButton* addAction(const QString& glyph, const QString& tooltip, const QColor& color);

private:
    ElidedLabel* _title;
    QString _titleText;
};

// A filled button that shows a small progress ring in place of its text while busy.
class BusyButton : public QPushButton {
    Q_OBJECT

public:
    explicit BusyButton(const QString& text, QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const;

private:
    QString _text;
    ProgressRing* _ring;
};

// The heading row: a title on the left and "<count> / <limit>" on the right.
class KeyListHeading : public QWidget {
    Q_OBJECT

public:
    explicit KeyListHeading(const QString& title, QWidget* parent = nullptr);
    void setCount(qsizetype count, int limit);
    QString countText() const;

private:
    QLabel* _count;
};

} // namespace account_keys
