#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class BareMetalRepository;
class PartialDataBanner;
class ProgressRing;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The Bare Metal tab: the user's active bare-metal orders. Ordering and configuring happen on the
// website, which Configure opens in the browser. Loads once when built, then on Refresh.
class BareMetalScreen : public QWidget {
    Q_OBJECT

public:
    // Opens a link in the browser; answers whether it was handed over.
    using Launcher = std::function<QCoro::Task<bool>(QString)>;

    explicit BareMetalScreen(QWidget* parent = nullptr);
    // For tests: the repository and the browser opener to use.
    BareMetalScreen(std::shared_ptr<BareMetalRepository> repository, Launcher launcher,
        QWidget* parent = nullptr);
    ~BareMetalScreen() override;

    bool isLoading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const QList<json::Object>& orders() const { return _orders; }
    // Shown while the last list had entries that could not be read as orders.
    PartialDataBanner* partialBanner() const { return _banner; }

    QPushButton* configureButton() const { return _configure; }
    QPushButton* refreshButton() const { return _refresh; }
    QLabel* caption() const { return _caption; }
    QStackedWidget* body() const { return _body; }
    // The texts of the order cards, one line after the other.
    QStringList cardTexts() const;
    // The red box's text when shown, else empty.
    QString errorText() const;
    // The empty box's text when shown, else empty.
    QString emptyText() const;

    QCoro::Task<void> _load();
    QCoro::Task<void> _openConfigInBrowser();

    // The lines of one order's card.
    static QStringList orderLines(const json::Object& order);

private:
    void render();
    QWidget* _orderCard(const json::Object& order);

    std::shared_ptr<BareMetalRepository> _repository;
    Launcher _launcher;
    bool _loading = true;
    std::optional<QString> _error;
    QList<json::Object> _orders;
    int _skipped = 0;
    quint64 _loadGeneration = 0;

    QStackedWidget* _body;
    ProgressRing* _ring;
    QPushButton* _configure;
    QPushButton* _refresh;
    QLabel* _caption;
    PartialDataBanner* _banner;
    QLabel* _errorBox;
    QLabel* _emptyBox;
    QVBoxLayout* _cardColumn;
};
