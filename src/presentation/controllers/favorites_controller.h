#pragma once

#include "domain/entities/marketplace_server.h"
#include "presentation/kit/snack_message.h"

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class FavoritesService;
class MarketplaceRepository;

struct FavoritesSnack {
    QString text;
    SnackBarKind kind = SnackBarKind::Info;
    SnackBarDuration duration = SnackBarDuration::OneSecond;
};

// The Favorites tab's logic: the favourites that are on the market now with their price drops,
// the sort order and one-tap removal. The page renders it.
class FavoritesController : public QObject {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<FavoritesService> favorites;
        std::shared_ptr<MarketplaceRepository> repository;

        static Services fromRegistry();
    };

    explicit FavoritesController(Services services, QObject* parent = nullptr);
    ~FavoritesController() override;

    // Loads started while one runs are allowed; only the newest one writes the state.
    QCoro::Task<void> _loadFavorites();
    // The part of a load after both replies: the listed favourites, their recorded prices (the
    // current ones written in one go) and the sort.
    QCoro::Task<void> _showLoaded(std::vector<MarketplaceServer> all, QMap<QString, double> prices);
    void _applySorting();
    QCoro::Task<void> _removeFavorite(qint64 serverId);
    // The window came back from minimised or hidden: reload unless a load runs.
    void _onForeground();

    void setSortBy(const QString& key);

    const std::vector<MarketplaceServer>& servers() const { return _servers; }
    const QMap<QString, double>& usdPrices() const { return _usdPrices; }
    const QHash<qint64, double>& recordedPrices() const { return _recordedPrices; }
    bool isLoading() const { return _isLoading; }
    const std::optional<QString>& error() const { return _error; }
    const QString& sortBy() const { return _sortBy; }
    double mexalUsd() const { return _usdPrices.value(QStringLiteral("mexal"), 0.0); }
    double btcUsd() const { return _usdPrices.value(QStringLiteral("btc"), 0.0); }
    int availableCount() const;
    int priceDropCount() const;
    // How far the server's price fell since the previous load, or none.
    std::optional<double> priceDrop(const MarketplaceServer& server) const;

Q_SIGNALS:
    void changed();
    // A load ended without failure: the list or the empty view fades in.
    void loaded();
    void snack(const FavoritesSnack& snack);

private:
    Services _services;
    std::vector<MarketplaceServer> _servers;
    QMap<QString, double> _usdPrices;
    QHash<qint64, double> _recordedPrices;
    bool _isLoading = true;
    std::optional<QString> _error;
    QString _sortBy = QStringLiteral("name");
    quint64 _loadGeneration = 0;
};
