#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ElidedLabel;
class QPushButton;

// The placeholder where a load failed, with a "Try Again" button that runs the page's reload.
class ErrorStateWidget : public QWidget {
    Q_OBJECT

public:
    ErrorStateWidget(QString title, std::optional<QString> message, std::function<void()> onRetry,
        QWidget* parent = nullptr);

    QPushButton* retryButton() const { return _retry; }
    // The tinted box around the message, or nullptr without a message.
    QWidget* messageBox() const { return _messageBox; }
    ElidedLabel* messageLabel() const { return _message; }
    QString titleText() const;
    QString hintText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<void()> _onRetry;
    ElidedLabel* _title;
    QWidget* _messageBox = nullptr;
    ElidedLabel* _message = nullptr;
    QPushButton* _retry;
    ElidedLabel* _hint;
    bool _animated = false;
};
