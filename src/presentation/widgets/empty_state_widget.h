#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ElidedLabel;
class QPushButton;
class QVBoxLayout;
class StateBadge;

// The placeholder where a list has nothing to show, optionally with one action button.
class EmptyStateWidget : public QWidget {
    Q_OBJECT

public:
    struct Content {
        QString icon;
        QString title;
        QString subtitle;
        std::optional<QColor> iconColor;
        std::function<void()> onAction;
        std::optional<QString> actionLabel;
        std::optional<QString> actionIcon;
    };

    explicit EmptyStateWidget(Content content, QWidget* parent = nullptr);
    // Shows other values; the entry animation is not played again.
    void setContent(Content content);
    const Content& content() const { return _content; }

    // The action button, or nullptr when there is no action.
    QPushButton* actionButton() const { return _button; }
    QString titleText() const;
    QColor effectiveIconColor() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();

    Content _content;
    StateBadge* _badge;
    ElidedLabel* _title;
    ElidedLabel* _subtitle;
    QPushButton* _button = nullptr;
    QVBoxLayout* _column;
    bool _animated = false;
};
