#pragma once

#include "domain/entities/deploy_template_data.h"
#include "domain/entities/marketplace_notes.h"
#include "domain/entities/marketplace_server.h"
#include "domain/entities/renter_fees.h"
#include "domain/entities/spot_market.h"
#include "infrastructure/repositories/deploy_order_body.h"
#include "platform/app_exception.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <boost/json.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DioClient;
class HttpError;

// A refusal by the service of a confirmed write or the spot-market read: its code,
// "session_expired", or a fixed text. Callers catch it by type to tell a refusal (undo the local
// change) from a transport failure (keep it). Text form "MarketplaceApiException: " + error.
class MarketplaceApiException : public AppException {
public:
    explicit MarketplaceApiException(QString error);

    const QString& error() const { return _error; }

private:
    QString _error;
};

// Any other failure of a marketplace read, with its message. Text form "Exception: " + message.
class MarketplaceException : public AppException {
public:
    explicit MarketplaceException(QString message);

    const QString& message() const { return _message; }

private:
    QString _message;
};

// The text form of a caught error, as messages that wrap it and the error views show it.
QString marketplaceErrorText(std::exception_ptr error);

// US dollars per unit: "btc" and "mexal", each 0 when the service gives no price.
using UsdPriceMap = QMap<QString, double>;

// The gateway of every marketplace call to the web API. Keeps no state between calls.
class MarketplaceRepository {
public:
    using Delay = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    // `delay` is the wait between server-list attempts (a timer unless a test gives its own);
    // `earlyKept`, how long an early answer waits for its fetch (see prefetchMarketplaceReads).
    explicit MarketplaceRepository(std::shared_ptr<DioClient> dioClient, Delay delay = {},
        std::chrono::milliseconds earlyKept = std::chrono::seconds(5));

    QCoro::Task<std::vector<MarketplaceServer>> fetchMarketplaceServers();
    // The same list with the count of its rows that could not be read and were left out.
    QCoro::Task<MarketplaceServerRows> fetchMarketplaceServerRows();
    // Asks for what the Market's first load reads (the server list, prices, fees, the user's
    // lists and notes) before the page exists: at launch, together with the first read of the
    // stored token, and only when someone is signed in. The next fetch of each in the same
    // session, while it is under way or within `earlyKept` of its answer, takes that answer
    // instead of asking again; any other fetch asks afresh, and a failed one asks itself.
    void prefetchMarketplaceReads();
    QCoro::Task<UsdPriceMap> fetchPricesUsd();
    // The prices of an accepted reply's "coin_prices_in_usd"; both 0 when it is not an object.
    // Throws MarketplaceException for a price that is neither a number nor null.
    static UsdPriceMap readPricesUsd(const boost::json::object& reply);
    QCoro::Task<RenterFees> fetchRenterFees();

    // The user's lists in the service's order.
    QCoro::Task<QList<qint64>> fetchFavourites();
    QCoro::Task<QList<qint64>> fetchBlacklist();
    QCoro::Task<QList<qint64>> fetchPinned();
    QCoro::Task<MarketplaceNotes> fetchNotes();

    // The four list writes throw OutcomeUnknownException for a reply lost after sending.
    QCoro::Task<void> favouriteServer(qint64 serverId);
    QCoro::Task<void> unfavouriteServer(qint64 serverId);
    QCoro::Task<void> blacklistServer(qint64 serverId);
    QCoro::Task<void> unblacklistServer(qint64 serverId);
    QCoro::Task<void> pinServer(qint64 serverId);
    QCoro::Task<void> unpinServer(qint64 serverId);
    QCoro::Task<void> setNote(QString scope, qint64 targetId, QString note);
    QCoro::Task<void> deleteNote(qint64 serverId);

    QCoro::Task<std::optional<QString>> fetchUptimeChart(qint64 serverId);
    QCoro::Task<SpotMarket> fetchSpotMarket(qint64 serverId);
    // The USD token's networks, each object as the service sent it.
    QCoro::Task<QList<boost::json::object>> fetchUsdNetworks();
    QCoro::Task<QList<DeployTemplateData>> fetchDeployTemplates();
    // Mass rent's order: `order` carries no bid. The idempotency key comes from the caller so that
    // a retried attempt is recognised by the service.
    QCoro::Task<MassRentOutcome> createOnDemandOrder(DeployOrder order);

    // The user text of an order error code.
    static QString orderErrorText(const QString& code);

private:
    template <typename T> struct Early;
    // A refusal throws MarketplaceApiException (its code, or `fallback`). With `lostText`, a reply
    // lost after the request went out throws OutcomeUnknownException with it.
    QCoro::Task<void> _confirmedWrite(QString path, boost::json::object body, QString fallback,
        std::optional<QString> lostText = std::nullopt);
    QCoro::Task<MassRentOutcome> _createOrder(DeployOrder order);

    std::shared_ptr<DioClient> _dioClient;
    Delay _delay;
    std::chrono::milliseconds _earlyKept;
    std::shared_ptr<Early<MarketplaceServerRows>> _earlyServers;
    std::shared_ptr<Early<UsdPriceMap>> _earlyPrices;
    std::shared_ptr<Early<RenterFees>> _earlyFees;
    std::shared_ptr<Early<QList<qint64>>> _earlyFavourites;
    std::shared_ptr<Early<QList<qint64>>> _earlyBlacklist;
    std::shared_ptr<Early<QList<qint64>>> _earlyPinned;
    std::shared_ptr<Early<MarketplaceNotes>> _earlyNotes;
    // The last list read, for the next read to copy its unchanged rows from. Shared with the
    // reads under way, which set it when they end.
    std::shared_ptr<std::shared_ptr<const MarketplaceServer::Memo>> _lastList;
};
