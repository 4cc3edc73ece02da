#pragma once

#include "domain/entities/order.h"
#include "infrastructure/repositories/orders_repository_impl.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

class OverlayDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class ProgressRing;

// The look the order dialogs share: an icon and a title in the head, the content, then a plain
// button that closes and a raised one that confirms.
class OrderActionDialog : public QWidget {
    Q_OBJECT

public:
    QPushButton* closeButton() const { return _close; }
    QPushButton* confirmButton() const { return _confirm; }

protected:
    OrderActionDialog(const QString& glyph, const QColor& glyphColor, const QString& title,
        const QString& closeText, const QString& confirmText, QWidget* parent = nullptr);

    QVBoxLayout* content() const { return _content; }
    // Ends the enclosing overlay dialog with a result, or without one.
    void finish(const QVariant& result);
    void dismiss();

private:
    QVBoxLayout* _content;
    QPushButton* _close;
    QPushButton* _confirm;
};

// Confirms a cancellation and, for an order older than ten minutes, asks for a rating. Answers
// the rating 0..5 on "Cancel Order".
class CancelOrderDialog : public OrderActionDialog {
    Q_OBJECT

public:
    CancelOrderDialog(Order order, bool askRating, QWidget* parent = nullptr);
    static OverlayDialog* open(QWidget* owner, const Order& order, bool askRating);
    // The past rating rounded half away from zero and clamped to 0..5; 0 without asking.
    static int initialRating(const Order& order, bool askRating);

    int rating() const { return _rating; }
    QToolButton* star(int n) const { return _stars.value(n - 1); }
    QString caption() const;

private:
    void _tapStar(int n);
    void _renderStars();

    Order _order;
    bool _askRating;
    int _rating;
    QLabel* _caption = nullptr;
    QList<QToolButton*> _stars;
};

// Asks for a new bid price per day. Answers the price on a valid "Update".
class SpotPriceDialog : public OrderActionDialog {
    Q_OBJECT

public:
    explicit SpotPriceDialog(Order order, QWidget* parent = nullptr);
    static OverlayDialog* open(QWidget* owner, const Order& order);
    // "MEXAL", "BTC", "USD", or the coin key itself.
    static QString _currencyLabel(const QString& coinKey);
    // The price a text reads as: "," is a decimal point; 0 < price <= 1,000,000.
    static std::optional<double> parsePrice(const QString& text);

    QLineEdit* field() const { return _field; }
    std::optional<QString> error() const;
    void _submit();

private:
    Order _order;
    QLineEdit* _field;
    QLabel* _error;
};

// Loads the overclock profiles the host offers and applies the chosen one. Answers true once
// applied.
class OverclockDialog : public OrderActionDialog {
    Q_OBJECT

public:
    OverclockDialog(
        Order order, std::shared_ptr<HttpOrdersRepository> repository, QWidget* parent = nullptr);
    static OverlayDialog* open(
        QWidget* owner, const Order& order, std::shared_ptr<HttpOrdersRepository> repository);
    // What running with the option costs, in the order's coin.
    static QString _priceLabel(const OcProfileOption& option, const QString& coinKey);

    bool isLoading() const { return _loading; }
    bool isApplying() const { return _applying; }
    std::optional<QString> error() const { return _error; }
    const QList<OcProfileOption>& profiles() const { return _profiles; }
    std::optional<OcProfileOption> selected() const { return _selected; }
    // The profile rows in list order.
    QList<QWidget*> rows() const { return _rows; }
    void select(int index);

private:
    QCoro::Task<void> _fetch();
    QCoro::Task<void> _apply();
    void _buildContent();

    Order _order;
    std::shared_ptr<HttpOrdersRepository> _repository;
    bool _loading = true;
    bool _applying = false;
    std::optional<QString> _error;
    QList<OcProfileOption> _profiles;
    std::optional<OcProfileOption> _selected;
    QWidget* _body;
    QList<QWidget*> _rows;
    ProgressRing* _applyRing;
};
