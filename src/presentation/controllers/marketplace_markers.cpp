/*
 * Carries out the user's marker changes on marketplace servers (favorite, blacklist, pin, note)
 * and reports how each one went. Each change awaits a service, keeps a thrown error as an
 * exception pointer, reads the state back when the reply was lost, and checks that the controller
 * still exists before it emits markersChanged and a snack. Favorite and blacklist changes that
 * ended in neither a success, a refusal nor a read-back stay in two pending lists, which
 * reconcilePendingWrites settles after a load. Prices of favorites go through a shared queue that
 * one detached coroutine empties.
 */
#include "presentation/controllers/marketplace_markers.h"

#include "core/utils/display_text.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/favorites_service.h"
#include "infrastructure/services/group_list_service.h"
#include "infrastructure/services/marketplace_notes_service.h"
#include "infrastructure/services/marketplace_pins_service.h"
#include "platform/async.h"
#include "platform/logging.h"
#include "platform/write_outcome.h"
#include "presentation/controllers/marketplace_controller.h"

#include <QPointer>

#include <deque>

namespace {

// Doubles as a marker: isSoftPinFailure compares against this exact text to choose the tone of the
// pin snack.
const QString softFailureText = QStringLiteral("Saved locally — could not reach server");
const QString sessionExpiredText = QStringLiteral("Session expired — please sign in again.");

// Rethrowing is how the type behind an exception pointer is found out. The pointer must not be
// null, so callers come here only after a failure.
std::optional<QString> apiRefusalCode(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MarketplaceApiException& e) {
        return e.error();
    } catch (...) {
        // No code means that the service did not refuse; callers then treat the failure as a soft
        // one.
        return std::nullopt;
    }
}

QString listRefusalText(MarketplaceMarkers::ListKind list)
{
    return list == MarketplaceMarkers::ListKind::favorites
        ? QStringLiteral("Could not update favorites.")
        : QStringLiteral("Could not update the block list.");
}

bool isSessionCode(const QString& code)
{
    return code == u"session_expired" || code == u"token_expired" || code == u"invalid_token";
}

} // namespace

// ---- PendingWrites ----

std::optional<bool> PendingWrites::value(qint64 id) const
{
    // An empty result means that nothing is pending for the id, which differs from a pending wish
    // of false.
    for (const auto& [key, wanted] : _entries) {
        if (key == id)
            return wanted;
    }
    return std::nullopt;
}

// Keeps at most one entry per id, the latest wish winning: set(7, true) followed by set(7, false)
// leaves the single entry (7, false), in its old position.
void PendingWrites::set(qint64 id, bool wanted)
{
    for (auto& entry : _entries) {
        if (entry.first == id) {
            entry.second = wanted;
            return;
        }
    }
    _entries.emplace_back(id, wanted);
}

void PendingWrites::remove(qint64 id)
{
    std::erase_if(_entries, [id](const auto& entry) { return entry.first == id; });
}

// ---- MarketplaceMarkers ----

struct MarketplaceMarkers::PriceQueue {
    std::deque<std::pair<qint64, double>> entries;
    // True while a drainPriceQueue coroutine is at work, so that a second one is not started on
    // the same entries.
    bool running = false;
};

// The queue is shared rather than owned outright because the detached drain may still be using it
// after this object is gone.
MarketplaceMarkers::MarketplaceMarkers(MarketplaceController& owner)
    : _owner(owner)
    , _priceQueue(std::make_shared<PriceQueue>())
{
}

MarketplaceMarkers::~MarketplaceMarkers() = default;

bool MarketplaceMarkers::isFavorite(qint64 id) const
{
    return _owner.services().favorites->isFavorite(id);
}

bool MarketplaceMarkers::isBlacklisted(qint64 id) const
{
    return _owner.services().groupLists->isServerBlacklisted(id);
}

bool MarketplaceMarkers::isPinned(qint64 id) const { return _owner.services().pins->isPinned(id); }

bool MarketplaceMarkers::hasNote(qint64 id) const { return _owner.services().notes->hasNote(id); }

QCoro::Task<void> MarketplaceMarkers::toggleFavorite(qint64 id)
{
    // The markers live and die with their owner.
    const QPointer<MarketplaceController> self(&_owner);
    // A copy of the pointer keeps the service alive across the awaits even if the controller is
    // destroyed meanwhile.
    const std::shared_ptr<FavoritesService> favorites = _owner.services().favorites;
    bool nowFavorite = false;
    // The error is carried out of the handler because co_await is not allowed inside a catch
    // block.
    std::exception_ptr failure;
    try {
        nowFavorite = co_await favorites->toggleFavorite(id);
    } catch (...) {
        failure = std::current_exception();
    }
    bool reread = false;
    if (lostWriteText(failure)) {
        // The service may hold either state now: ask it rather than send the change again.
        reread = co_await favorites->syncFromServer();
    }
    // Nothing of this object may be touched after an await until this check has passed, since it
    // dies with the controller.
    if (!self)
        co_return;
    // The assignment above never happened when the toggle threw, so the state comes from the
    // service, after any read-back.
    if (failure)
        nowFavorite = favorites->isFavorite(id);
    settleListToggle(_pendingFavoriteWrites, id, nowFavorite, failure, reread,
        _owner.listInput().favoritesOnly,
        { QStringLiteral("Added to favorites"), MarketplaceSnackTone::success,
            QStringLiteral("Removed from favorites"), ListKind::favorites });
}

// Takes the same course as toggleFavorite, but the list is filtered again only while blacklisted
// servers are hidden.
QCoro::Task<void> MarketplaceMarkers::toggleBlacklist(qint64 id)
{
    const QPointer<MarketplaceController> self(&_owner);
    const std::shared_ptr<GroupListService> groupLists = _owner.services().groupLists;
    bool nowBlacklisted = false;
    std::exception_ptr failure;
    try {
        nowBlacklisted = co_await groupLists->toggleServerBlacklist(id);
    } catch (...) {
        failure = std::current_exception();
    }
    bool reread = false;
    if (lostWriteText(failure))
        reread = co_await groupLists->syncMarketplaceBlacklistFromServer();
    if (!self)
        co_return;
    if (failure)
        nowBlacklisted = groupLists->isServerBlacklisted(id);
    settleListToggle(_pendingBlacklistWrites, id, nowBlacklisted, failure, reread,
        _owner.listInput().hideBlacklisted,
        { QStringLiteral("Added to blacklist"), MarketplaceSnackTone::error,
            QStringLiteral("Removed from blacklist"), ListKind::blacklist });
}

void MarketplaceMarkers::settleListToggle(PendingWrites& pending, qint64 id, bool nowOn,
    const std::exception_ptr& failure, bool reread, bool refilter, const ListToggleTexts& texts)
{
    // A refusal is final and the service has undone it; a change whose reply was lost shows what
    // the service read back holds; only an unreachable service is retried.
    const std::optional<QString> refusal
        = failure ? listRefusalMessage(failure, texts.list) : std::nullopt;
    // Example: an unreachable service while id 7 was being switched on leaves (7, true) pending. A
    // lost reply whose read-back failed also lands here, because reread is then false.
    if (!failure || refusal || reread)
        pending.remove(id);
    else
        pending.set(id, nowOn);
    Q_EMIT _owner.markersChanged();
    if (refilter)
        _owner._applyFilters();
    // The order decides which message wins: a refusal goes before a read-back, and that before the
    // soft failure. Reading the lost-write text is sound because callers set reread only after
    // lostWriteText gave a value.
    if (refusal)
        Q_EMIT _owner.snack({ *refusal, MarketplaceSnackTone::error, 2000 });
    else if (reread)
        Q_EMIT _owner.snack({ *lostWriteText(failure), MarketplaceSnackTone::warning, 4000 });
    else if (failure)
        Q_EMIT _owner.snack({ softFailureText, MarketplaceSnackTone::warning, 1000 });
    else if (nowOn)
        Q_EMIT _owner.snack({ texts.added, texts.addedTone, 1000 });
    else
        Q_EMIT _owner.snack({ texts.removed, MarketplaceSnackTone::neutral, 1000 });
}

// Unlike the two list toggles, a failed pin leaves no pending entry, so reconcilePendingWrites
// does not send it later.
QCoro::Task<void> MarketplaceMarkers::togglePin(qint64 id)
{
    const QPointer<MarketplaceController> self(&_owner);
    const std::shared_ptr<MarketplacePinsService> pins = _owner.services().pins;
    std::exception_ptr failure;
    bool nowPinned = false;
    try {
        nowPinned = co_await pins->togglePin(id);
    } catch (...) {
        failure = std::current_exception();
    }
    // A lost reply: the service may hold either state, so ask it; nothing is sent again.
    bool reread = false;
    if (lostWriteText(failure))
        reread = co_await pins->syncFromServer();
    if (!self)
        co_return;
    Q_EMIT _owner.markersChanged();
    // Runs after a failure too, since pins decide the display order and a read-back may have
    // changed them.
    _owner._applyFilters();
    if (failure) {
        Q_EMIT _owner.snack(pinFailureSnack(failure, reread));
    } else {
        Q_EMIT _owner.snack(
            { nowPinned ? QStringLiteral("Pinned to top") : QStringLiteral("Unpinned"),
                MarketplaceSnackTone::accent, 2000 });
    }
}

QCoro::Task<void> MarketplaceMarkers::editNote(qint64 id, NoteDialog dialog)
{
    if (!dialog)
        co_return;
    const QPointer<MarketplaceController> self(&_owner);
    const std::shared_ptr<MarketplaceNotesService> notes = _owner.services().notes;
    // A synced note may hold what no editor should show: bidi controls, control characters.
    const QString current
        = display_text::shown(notes->noteFor(QStringLiteral("server"), id).value_or(QString()),
            display_text::Lines::Many);
    // The dialog may stay open for a long time, so the controller is checked again afterwards. No
    // value means leaving the note alone, while an empty text is a value and goes on to setNote.
    const std::optional<QString> text = co_await dialog(current, id);
    if (!text || !self)
        co_return;
    std::exception_ptr failure;
    try {
        co_await notes->setNote(id, *text);
    } catch (...) {
        failure = std::current_exception();
    }
    bool reread = false;
    if (lostWriteText(failure))
        reread = co_await notes->syncFromServer();
    if (!self)
        co_return;
    Q_EMIT _owner.markersChanged();
    if (failure) {
        Q_EMIT _owner.snack(noteFailureSnack(failure, reread));
    } else {
        // Judged on the trimmed text, so a note of only spaces is reported as removed.
        Q_EMIT _owner.snack({ text->trimmed().isEmpty() ? QStringLiteral("Note removed")
                                                        : QStringLiteral("Note saved"),
            MarketplaceSnackTone::success, 1000 });
    }
}

QString MarketplaceMarkers::pinErrorMessage(std::exception_ptr error)
{
    const std::optional<QString> code = apiRefusalCode(error);
    if (!code)
        return softFailureText;
    if (*code == u"pin_limit_reached")
        return QStringLiteral("Pin limit reached (max 15).");
    return refusalText(*code, QStringLiteral("Could not pin server."));
}

QString MarketplaceMarkers::noteErrorMessage(std::exception_ptr error)
{
    const std::optional<QString> code = apiRefusalCode(error);
    if (!code)
        return softFailureText;
    if (*code == u"note_too_long")
        return QStringLiteral("Note is too long (max 500).");
    if (*code == u"note_limit_reached")
        return QStringLiteral("Note limit reached (1000).");
    return refusalText(*code, QStringLiteral("Could not save note."));
}

bool MarketplaceMarkers::isSoftPinFailure(const QString& text) { return text == softFailureText; }

// Expects a real error, and reread only when lostWriteText has a text for it.
MarketplaceSnack MarketplaceMarkers::pinFailureSnack(const std::exception_ptr& error, bool reread)
{
    if (reread)
        return { *lostWriteText(error), MarketplaceSnackTone::warning, 4000 };
    const QString text = pinErrorMessage(error);
    return { text,
        isSoftPinFailure(text) ? MarketplaceSnackTone::warning : MarketplaceSnackTone::error,
        2000 };
}

MarketplaceSnack MarketplaceMarkers::noteFailureSnack(const std::exception_ptr& error, bool reread)
{
    if (reread)
        return { *lostWriteText(error), MarketplaceSnackTone::warning, 4000 };
    // The tone follows the presence of a refusal code here, not the message text as for pins.
    const bool refused = apiRefusalCode(error).has_value();
    return { noteErrorMessage(error),
        refused ? MarketplaceSnackTone::error : MarketplaceSnackTone::warning, 2000 };
}

// An empty result tells settleListToggle that the change was not refused and may be kept for a
// retry.
std::optional<QString> MarketplaceMarkers::listRefusalMessage(
    const std::exception_ptr& error, ListKind list)
{
    const std::optional<QString> code = apiRefusalCode(error);
    if (!code)
        return std::nullopt;
    // The code is for the log; the user reads a sentence.
    static const Logger logger(QStringLiteral("Marketplace"));
    logger.info(list == ListKind::favorites ? QStringLiteral("Favorite change refused")
                                            : QStringLiteral("Blacklist change refused"),
        *code);
    return refusalText(*code, listRefusalText(list));
}

QString MarketplaceMarkers::refusalText(const QString& code, const QString& otherwise)
{
    return isSessionCode(code) ? sessionExpiredText : otherwise;
}

// Each flag says whether that list was just synced, and only then can its entries be compared with
// the service's state.
QCoro::Task<void> MarketplaceMarkers::reconcilePendingWrites(
    bool favoritesSynced, bool blacklistSynced)
{
    // One at a time: a second load would find the first one's re-send not yet confirmed by its
    // sync and send it again. It waits for the running one instead.
    if (_reconcileRun && !_reconcileRun->isDone()) {
        // Waits on a copy, because the member may be replaced or destroyed during the wait;
        // nothing of this object is used afterwards.
        const Completion running = *_reconcileRun;
        co_await running.wait();
        co_return;
    }
    if (_pendingFavoriteWrites.isEmpty() && _pendingBlacklistWrites.isEmpty())
        co_return;
    struct Finish {
        Completion run;
        // Completing in the destructor covers every way out, early returns included; otherwise a
        // waiting call would never resume.
        ~Finish() { run.complete(); }
    };
    Finish finish;
    _reconcileRun = finish.run;
    const QPointer<MarketplaceController> self(&_owner);
    const std::shared_ptr<FavoritesService> favorites = _owner.services().favorites;
    const std::shared_ptr<GroupListService> groupLists = _owner.services().groupLists;
    // A list whose sync failed still holds the local change, which says nothing about the
    // service: its entries wait for a load whose sync succeeds. A re-send the service refuses is
    // dropped (and undone by the service); one that cannot reach it waits for the next load.
    if (favoritesSynced) {
        // Iterates over a copy, since remove() below and toggles made during an await change the
        // pending list.
        const auto entries = _pendingFavoriteWrites.entries();
        for (const auto& [id, wanted] : entries) {
            // The service call flips the state, so it is sent only when the states differ: with
            // (7, true) pending, a synced false is toggled once, and a synced true just drops the
            // entry.
            bool settled = favorites->isFavorite(id) == wanted;
            if (!settled) {
                try {
                    co_await favorites->toggleFavorite(id);
                    settled = true;
                } catch (const MarketplaceApiException&) {
                    settled = true;
                } catch (...) {
                }
                if (!self)
                    co_return;
            }
            if (settled)
                _pendingFavoriteWrites.remove(id);
        }
    }
    // Same steps as for favorites, with the blacklist's own flag and pending list.
    if (blacklistSynced) {
        const auto entries = _pendingBlacklistWrites.entries();
        for (const auto& [id, wanted] : entries) {
            bool settled = groupLists->isServerBlacklisted(id) == wanted;
            if (!settled) {
                try {
                    co_await groupLists->toggleServerBlacklist(id);
                    settled = true;
                } catch (const MarketplaceApiException&) {
                    settled = true;
                } catch (...) {
                }
                if (!self)
                    co_return;
            }
            if (settled)
                _pendingBlacklistWrites.remove(id);
        }
    }
}

void MarketplaceMarkers::recordFavoritePrices(const std::vector<MarketplaceServer>& servers)
{
    const std::shared_ptr<FavoritesService>& favorites = _owner.services().favorites;
    const QSet<qint64> favoriteIds = favorites->getFavoriteIds();
    if (favoriteIds.isEmpty())
        return;
    for (const MarketplaceServer& server : servers) {
        if (favoriteIds.contains(server.id()))
            _priceQueue->entries.emplace_back(server.id(), server.onDemandMexal());
    }
    // While a drain is running, the new entries are simply left for it, because it checks the
    // queue again after each price.
    if (!_priceQueue->running && !_priceQueue->entries.empty()) {
        // Set before the start, because the drain may finish before runDetached returns, and its
        // reset to false would then be overwritten.
        _priceQueue->running = true;
        runDetached(drainPriceQueue(favorites, _priceQueue));
    }
}

// Takes both pointers by value, so the coroutine keeps the service and the queue alive by itself
// and uses nothing of the markers object.
QCoro::Task<void> MarketplaceMarkers::drainPriceQueue(
    std::shared_ptr<FavoritesService> favorites, std::shared_ptr<PriceQueue> queue)
{
    while (!queue->entries.empty()) {
        // The entry is copied and popped before the await, as recordFavoritePrices may append to
        // the queue while this is suspended.
        const auto [id, price] = queue->entries.front();
        queue->entries.pop_front();
        try {
            co_await favorites->recordPrice(id, price);
        } catch (...) {
            // A price that could not be stored is recorded again after the next load.
        }
    }
    // No await lies between the last empty check and this reset, so entries added later find the
    // flag down and start a new drain.
    queue->running = false;
}
