#pragma once

#include "platform/completion.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class FavoritesService;
class MarketplaceController;
class MarketplaceServer;
struct MarketplaceSnack;
enum class MarketplaceSnackTone;

// A map from server id to a wanted state that keeps the order its entries were made in.
class PendingWrites {
public:
    bool isEmpty() const { return _entries.empty(); }
    const std::vector<std::pair<qint64, bool>>& entries() const { return _entries; }
    std::optional<bool> value(qint64 id) const;
    // Replaces the wanted state of an id in place, or appends a new entry.
    void set(qint64 id, bool wanted);
    void remove(qint64 id);

private:
    std::vector<std::pair<qint64, bool>> _entries;
};

// The Market tab's markers of a server: favourite, block list, pin and note, the writes the
// service could not be reached for, and the favourites' recorded prices. The per-marker request
// order is kept by the list services. It reads the owner's services, view input and servers, and
// tells the owner through its signals and its refilter.
class MarketplaceMarkers {
public:
    using NoteDialog
        = std::function<QCoro::Task<std::optional<QString>>(QString currentNote, qint64 serverId)>;

    explicit MarketplaceMarkers(MarketplaceController& owner);
    ~MarketplaceMarkers();
    MarketplaceMarkers(const MarketplaceMarkers&) = delete;
    MarketplaceMarkers& operator=(const MarketplaceMarkers&) = delete;

    bool isFavorite(qint64 id) const;
    bool isBlacklisted(qint64 id) const;
    bool isPinned(qint64 id) const;
    bool hasNote(qint64 id) const;
    const PendingWrites& pendingFavoriteWrites() const { return _pendingFavoriteWrites; }
    const PendingWrites& pendingBlacklistWrites() const { return _pendingBlacklistWrites; }

    QCoro::Task<void> toggleFavorite(qint64 id);
    QCoro::Task<void> toggleBlacklist(qint64 id);
    QCoro::Task<void> togglePin(qint64 id);
    // Does nothing without a note editor.
    QCoro::Task<void> editNote(qint64 id, NoteDialog dialog);
    QCoro::Task<void> reconcilePendingWrites(bool favoritesSynced, bool blacklistSynced);
    void recordFavoritePrices(const std::vector<MarketplaceServer>& servers);

    static QString pinErrorMessage(std::exception_ptr error);
    static QString noteErrorMessage(std::exception_ptr error);
    static bool isSoftPinFailure(const QString& text);
    // The snack of a failed pin or note write; `reread` when its reply was lost and the list has
    // been read back from the service since.
    static MarketplaceSnack pinFailureSnack(const std::exception_ptr& error, bool reread);
    static MarketplaceSnack noteFailureSnack(const std::exception_ptr& error, bool reread);
    enum class ListKind { favorites, blacklist };
    // A favourite or block-list toggle the service refused, in the words every page uses (its
    // code goes to the log); none for a failure that is not a refusal (the change was kept
    // locally).
    static std::optional<QString> listRefusalMessage(
        const std::exception_ptr& error, ListKind list);
    // The sign-in-again text for a refusal with a session code, else `otherwise`.
    static QString refusalText(const QString& code, const QString& otherwise);

private:
    struct PriceQueue;
    struct ListToggleTexts {
        QString added;
        MarketplaceSnackTone addedTone;
        QString removed;
        ListKind list;
    };

    // After a favourite or block-list toggle: keep a transport failure for the next load, drop a
    // refusal (the service has undone it) and a lost reply whose list was `reread`, refilter when
    // the list filters, and say what happened.
    void settleListToggle(PendingWrites& pending, qint64 id, bool nowOn,
        const std::exception_ptr& failure, bool reread, bool refilter,
        const ListToggleTexts& texts);

    static QCoro::Task<void> drainPriceQueue(
        std::shared_ptr<FavoritesService> favorites, std::shared_ptr<PriceQueue> queue);

    MarketplaceController& _owner;
    PendingWrites _pendingFavoriteWrites;
    PendingWrites _pendingBlacklistWrites;
    // The reconcile running now, which a second load waits for.
    std::optional<Completion> _reconcileRun;
    // Favourite prices are written one after the other: each is a read-modify-write of one value.
    std::shared_ptr<PriceQueue> _priceQueue;
};
