#pragma once

#include "domain/entities/marketplace_server.h"
#include "domain/entities/renter_fees.h"
#include "presentation/controllers/marketplace_controller.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class FavoritesService;
class GroupListService;
class MarketplaceNotesService;
class MarketplacePinsService;
class MarketplaceRepository;

// The rows of the detail page's cards, from the server and the prices alone.
namespace ServerDetail {

struct Row {
    enum class Kind { info, price, text };
    Kind kind = Kind::info;
    QString label;
    QString value;
    std::optional<QColor> color;
    // For a price row.
    ServerDisplayPrice price;
};

struct Card {
    QString title;
    QString icon;
    QList<Row> rows;
};

// Pricing, GPU, CPU & Memory, Network, Reliability & Rating (the reputation card is separate).
QList<Card> cards(
    const MarketplaceServer& server, const RenterFees& fees, double btcUsd, double mexalUsd);
// "Per GPU: …", or none for one GPU or an on-demand price of 0.
std::optional<QString> perGpuLabel(
    const MarketplaceServer& server, const ServerDisplayPrice& price);
// The "mb" entry of the server's "specs" as text.
std::optional<QString> motherboard(const MarketplaceServer& server);
// "1.23450 MEXAL/day ($4.56)"; no USD part for the USD token.
QString rentPriceLine(const ServerDisplayPrice& price);
// Two columns from this width of the cards' area.
constexpr int twoColumnWidth = 720;

} // namespace ServerDetail

// The detail page's state and actions: the four list markers read from the services on every
// render, the prices, and the toggles, note, uptime chart with their snack bars.
class ServerDetailController : public QObject {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<FavoritesService> favorites;
        std::shared_ptr<MarketplacePinsService> pins;
        std::shared_ptr<MarketplaceNotesService> notes;
        std::shared_ptr<GroupListService> groupLists;
        std::shared_ptr<MarketplaceRepository> repository;

        // The registry's services and a block list of the page's own.
        static Services fromRegistry();
    };

    // The page's dialogs; a hand-off that is not set does nothing.
    struct Handoffs {
        std::function<QCoro::Task<std::optional<QString>>(QString currentNote, qint64 serverId)>
            noteDialog;
        // Shows or hides the modal spinner.
        std::function<void(bool shown)> progress;
        std::function<QCoro::Task<void>(std::optional<QString> reply, qint64 serverId)>
            uptimeDialog;
    };

    ServerDetailController(MarketplaceServer server, double mexalUsdPrice, double btcUsdPrice,
        RenterFees renterFees, Services services, QObject* parent = nullptr);

    void setHandoffs(Handoffs handoffs) { _handoffs = std::move(handoffs); }

    const MarketplaceServer& server() const { return _server; }
    double mexalUsdPrice() const { return _mexalUsdPrice; }
    double btcUsdPrice() const { return _btcUsdPrice; }
    const RenterFees& renterFees() const { return _renterFees; }

    bool isFavorite() const;
    bool isPinned() const;
    bool hasNote() const;
    bool isBlacklisted() const;

    ServerDisplayPrice onDemandPrice() const;
    ServerDisplayPrice spotPrice() const;
    QList<ServerDetail::Card> cards() const;
    bool showsRent(bool hasRentAction) const { return !_server.rented() && hasRentAction; }
    bool showsQuickDeploy() const { return !_server.rented(); }
    bool showsSpotMarket() const { return spotPrice().pricePerDay > 0; }

    QCoro::Task<void> _toggleFavorite();
    QCoro::Task<void> _togglePin();
    QCoro::Task<void> _editNote();
    QCoro::Task<void> _toggleBlacklist();
    QCoro::Task<void> _openUptimeChart();

Q_SIGNALS:
    // A marker may have changed: the page redraws its icons.
    void changed();
    void snack(const MarketplaceSnack& message);

private:
    // `readBack` reads the list back from the service after a reply lost on its way back.
    QCoro::Task<void> toggleList(std::function<QCoro::Task<bool>()> toggle,
        std::function<QCoro::Task<bool>()> readBack, MarketplaceMarkers::ListKind list,
        QString added, MarketplaceSnackTone addedTone, QString removed);

    MarketplaceServer _server;
    double _mexalUsdPrice;
    double _btcUsdPrice;
    RenterFees _renterFees;
    Services _services;
    Handoffs _handoffs;
};
