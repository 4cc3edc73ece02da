#pragma once

#include "domain/entities/wallet_entity.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class MarketplaceRepository;
class WalletRepository;

// A snack after an address request: its text and whether it was a success.
struct DepositAddressOutcome {
    QString text;
    bool success = false;
};

// The wallet page without its widgets: the balances and prices loads, the portfolio sums and the
// deposit-address requests. Loads are numbered; only the newest one writes the state.
class WalletController : public QObject {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<WalletRepository> wallet;
        std::shared_ptr<MarketplaceRepository> marketplace;

        // Empty members when the registry holds no client (pages built without an app).
        static Services fromRegistry();
        bool usable() const { return wallet && marketplace; }
    };

    explicit WalletController(Services services, QObject* parent = nullptr);

    bool usable() const { return _services.usable(); }
    ~WalletController() override;

    // Balances and prices read together; the first failure's text is the error.
    QCoro::Task<void> _loadData();
    // Asks for a deposit address of `coin`; on success the caller reloads.
    QCoro::Task<DepositAddressOutcome> _generateAddress(QString coin);

    bool loading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const BalancesBundle& bundle() const { return _bundle; }
    const QMap<QString, double>& prices() const { return _prices; }
    // 1 for USD; the price map's value under the coin's price key, else 0.
    double unitPrice(const QString& coin) const;
    // NaN, no figure, when a balance is none.
    double usdTotal() const;
    // Whether a balance of the last load could not be read (the service sent null).
    bool partial() const;

    // "$" + the price with 2 decimals above 100, else 6.
    static QString priceText(double price);
    // The snack of a refused address request.
    static QString depositErrorText(const std::optional<QString>& error);
    static QString depositFailureText();

Q_SIGNALS:
    void changed();
    // A load ended with data (the page plays its fade-in).
    void loaded();

private:
    Services _services;
    bool _loading = true;
    std::optional<QString> _error;
    BalancesBundle _bundle;
    QMap<QString, double> _prices;
    quint64 _loadGeneration = 0;
};
