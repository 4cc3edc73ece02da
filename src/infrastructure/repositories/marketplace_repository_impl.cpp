/*
 * Reads the marketplace's server list, prices, fees and the account's own lists over HTTP, and
 * sends the account's changes and on-demand orders. prefetchMarketplaceReads can start seven of
 * the reads ahead, each in its own Early slot; the matching fetch empties the slot first and asks
 * the service itself only when that yields nothing. Reads of the server list share _lastList, the
 * memo of the last list taken in, which is handed to the next decoding. Changes to favourites,
 * blacklist, pins and notes go through _confirmedWrite, which takes nothing but an "ok" reply,
 * while createOnDemandOrder turns failures into outcomes.
 */
#include "infrastructure/repositories/marketplace_repository_impl.h"

#include "core/utils/money_amount.h"
#include "domain/entities/marketplace_server_list.h"
#include "domain/entities/server_id_list.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/session_expiry_interceptor.h"
#include "infrastructure/core/webapi_reply.h"
#include "platform/async.h"
#include "platform/failure_text.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/logging.h"
#include "platform/service_text.h"
#include "platform/write_outcome.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QTextStream>
#include <QTimer>

#include <coroutine>

namespace bj = boost::json;
using namespace std::chrono_literals;

namespace {

// The default Delay, used when the constructor is given none; a caller that passes its own decides
// how the waits between attempts pass.
QCoro::Task<void> timerDelay(std::chrono::milliseconds wait) { co_await QCoro::sleepFor(wait); }

using webapi::errorText;
using webapi::isOk;
using webapi::replyObject;
using webapi::url;

// Rethrows the failure being handled as `Wrapper` with `prefix` before its text, nested in it.
template <typename Wrapper> [[noreturn]] void rethrowWrapped(const QString& prefix)
{
    // Must run inside a catch block: anywhere else there is no current exception to wrap.
    const std::exception_ptr cause = std::current_exception();
    throwWrapping(Wrapper(wrappedMessage(prefix, cause)), cause);
}

// The failures after which fetchMarketplaceServerRows asks again. That is a read and can be
// repeated without harm; a write repeated after a receiveTimeout could act twice, so the writes do
// not use this.
bool isRetryKind(HttpError::Kind kind)
{
    switch (kind) {
    case HttpError::Kind::connectTimeout:
    case HttpError::Kind::sendTimeout:
    case HttpError::Kind::receiveTimeout:
    case HttpError::Kind::connectionError:
    case HttpError::Kind::unknown:
        return true;
    default:
        return false;
    }
}

// The error may be absent, so its presence is tested before it is read.
bool isSessionExpired(const HttpError& error)
{
    return error.error() && *error.error() == sessionExpiredError;
}

// The body of the six favourite, blacklist and pin writes. The detail reads name the server "id"
// and the note writes "target_id", so they build their own.
bj::object serverBody(qint64 serverId) { return bj::object { { "server_id", serverId } }; }

// The pages read the list from the service again before they show these.
const QString favoriteLostText = QStringLiteral(
    "The favorite change may have gone through. Favorites now show what the server holds.");
const QString blacklistLostText = QStringLiteral(
    "The blacklist change may have gone through. The blacklist now shows what the server holds.");
const QString pinLostText
    = QStringLiteral("The pin change may have gone through. Pins now show what the server holds.");
const QString noteSavedLostText
    = QStringLiteral("The note may have been saved. Notes now show what the server holds.");
const QString noteRemovedLostText
    = QStringLiteral("The note may have been removed. Notes now show what the server holds.");

// The arguments are taken by value so that they live in this coroutine's frame until the reply
// arrives, whatever becomes of the caller's copies.
QCoro::Task<HttpResponse> postJson(std::shared_ptr<DioClient> client, QString path, HttpBody body)
{
    co_return co_await client->dio().post(std::move(path), std::move(body));
}

// A read the Market's load waits for together with the server list: taken in and parsed on the
// network thread like the list, so that it is ready while the GUI thread paints the first frame.
// `signedInOnly`: not sent unless a token is stored.
QCoro::Task<HttpResponse> postRead(
    std::shared_ptr<DioClient> client, QString path, HttpBody body = {}, bool signedInOnly = false)
{
    HttpRequestOptions options;
    options.method = "POST";
    options.path = std::move(path);
    options.body = std::move(body);
    options.decode = json::tryParseReply;
    // Only the reads that prefetchMarketplaceReads starts ask for this; the fetches pass false.
    if (signedInOnly)
        options.extras.insert(signedInOnlyExtra, true);
    co_return co_await client->dio().request(std::move(options));
}

} // namespace

// The text carries the prefix while _error keeps the bare code for callers that compare it. The
// base is built first, so it reads `error` before the member takes it by move.
MarketplaceApiException::MarketplaceApiException(QString error)
    : AppException(QStringLiteral("MarketplaceApiException: ") + error)
    , _error(std::move(error))
{
}

// As above, the base must copy the message into its text before the member moves it away.
MarketplaceException::MarketplaceException(QString message)
    : AppException(QStringLiteral("Exception: ") + message)
    , _message(std::move(message))
{
}

// _lastList is a pointer to a pointer on purpose: fetches under way share the outer one and so can
// outlive the repository, while the inner one is replaced as each new list is taken in. The inner
// one starts null, so the first list is read without a memo.
MarketplaceRepository::MarketplaceRepository(
    std::shared_ptr<DioClient> dioClient, Delay delay, std::chrono::milliseconds earlyKept)
    : _dioClient(std::move(dioClient))
    , _delay(delay ? std::move(delay) : Delay(timerDelay))
    , _earlyKept(earlyKept)
    , _lastList(std::make_shared<std::shared_ptr<const MarketplaceServer::Memo>>())
{
}

// ---- server list ----

namespace {
// The server list is read by its own fast reader, from the moment its reply starts to arrive;
// the client and its interceptors see the reply without its rows.
struct ServerListStash {
    // Fed by watchBody while the body arrives, then given to the parser in decode.
    MarketplaceServerStream stream;
    // Stays empty until a body has been parsed, which is how the coroutine learns whether decode
    // succeeded.
    std::optional<MarketplaceServerReply> reply;
    // Waits here until the list has been accepted; only then does it replace the shared memo.
    std::shared_ptr<const MarketplaceServer::Memo> memo;
};

// One request for the list. `signedInOnly`: not sent unless a token is stored. `lastList` is
// read and set on this thread; only the decoding runs elsewhere.
QCoro::Task<MarketplaceServerRows> fetchServersOnce(std::shared_ptr<DioClient> client,
    bool signedInOnly, std::shared_ptr<std::shared_ptr<const MarketplaceServer::Memo>> lastList)
{
    // Held by both callbacks and by this coroutine, so it lasts until the last of them lets go,
    // even if the coroutine's frame goes while the request still runs.
    auto stash = std::make_shared<ServerListStash>();
    // Read when the request is made, so two lists under way together both start from the last one
    // taken in before them.
    stash->stream.setMemo(*lastList);
    HttpRequestOptions options;
    options.method = "GET";
    options.path = url(u"/webapi/marketplace/servers");
    if (signedInOnly)
        options.extras.insert(signedInOnlyExtra, true);
    // Passes on each piece of the body as it comes, so the stream can work ahead of decode, which
    // finishes from the same stream.
    options.watchBody = [stash](const char* data, qsizetype size, qsizetype capacity) {
        stash->stream.received(
            data, static_cast<std::size_t>(size), static_cast<std::size_t>(capacity));
    };
    options.decode = [stash](const QByteArray& bytes) -> std::optional<json::Value> {
        try {
            // When parse throws, emplace has not begun, so `reply` stays empty and the check after
            // the await refuses the response.
            stash->reply.emplace(MarketplaceServerReply::parse(bytes, &stash->stream));
        } catch (const json::ParseError&) {
            return std::nullopt;
        }
        // Put in the stash and not straight into *lastList, because decode does not run on the
        // thread that owns *lastList.
        stash->memo = stash->reply->memo();
        // Copied out of the reply's arena, which the rows keep for themselves.
        return json::Value(stash->reply->document(), bj::storage_ptr());
    };
    const HttpResponse response = co_await client->dio().request(std::move(options));
    const bj::object* reply = replyObject(response);
    // Both views are needed: `reply` for the status and the shape of the document, the stash for
    // the rows.
    if (!reply || !stash->reply)
        throw MarketplaceException(QStringLiteral("Unexpected response"));
    if (!isOk(reply)) {
        const std::optional<QString> error = errorText(reply);
        throw MarketplaceException(error.value_or(QStringLiteral("Failed to fetch marketplace")));
    }
    const bj::value* list = reply->if_contains("all_servers");
    // An "ok" reply without a list means no servers, not a failure. The shared memo is left as it
    // was.
    if (!list || list->is_null())
        co_return MarketplaceServerRows {};
    if (!list->is_array())
        throw MarketplaceException(QStringLiteral("\"all_servers\" is not a list"));
    // By now each check has passed. The memo is stored only here, so a refused or malformed reply
    // leaves the earlier one in place for the next fetch.
    MarketplaceServerRows rows = stash->reply->takeServers();
    *lastList = std::move(stash->memo);
    // Rejected rows do not fail the list: they are counted and reported on stderr, and the fetch
    // still answers with the rows it has.
    if (rows.rejectedCount > 0)
        QTextStream(stderr) << malformedRowsMessage(rows.rejectedCount) << '\n';
    co_return rows;
}
} // namespace

namespace {

// Serves both the read started ahead and the fetch itself; the caller passes the client by value,
// so the read does not depend on the repository while it waits.
QCoro::Task<UsdPriceMap> readPricesUsdFrom(std::shared_ptr<DioClient> client, bool signedInOnly)
{
    try {
        const HttpResponse response = co_await postRead(
            std::move(client), url(u"/webapi/coins/usd/prices"), {}, signedInOnly);
        // `reply` refers to the object inside `response`, so `response` has to stay in scope until
        // the prices have been read out.
        const bj::object& reply = webapi::requireOk<MarketplaceException>(
            replyObject(response), QStringLiteral("Failed to fetch prices"));
        UsdPriceMap prices = MarketplaceRepository::readPricesUsd(reply);
        co_return prices;
    } catch (...) {
        // Catches everything, the refusal raised by requireOk and a bad price from readPricesUsd
        // included, so all of them reach the caller as one type with one prefix.
        rethrowWrapped<MarketplaceException>(QStringLiteral("Failed to fetch prices: "));
    }
}

// Fails for any reply it does not take, where the fetch falls back to the default table.
QCoro::Task<RenterFees> readRenterFeesFrom(std::shared_ptr<DioClient> client, bool signedInOnly)
{
    const HttpResponse response = co_await postRead(
        std::move(client), url(u"/webapi/marketplace/renter_fees"), {}, signedInOnly);
    const bj::object* reply = replyObject(response);
    std::optional<RenterFees> fees;
    // A refusal and a table that fromJson does not take both leave `fees` empty and end in the
    // same exception. The reason can be dropped because fetchRenterFees answers with the defaults
    // either way.
    if (isOk(reply))
        fees = RenterFees::fromJson(*reply);
    if (!fees)
        throw MarketplaceException(QStringLiteral("Unexpected response"));
    co_return std::move(*fees);
}

// What tells the three id lists apart: where to post, which key of the reply holds the ids and
// what a failure says. The members point to literals, so a copy kept in a coroutine's frame stays
// valid.
struct IdList {
    const char16_t* path;
    const char* key;
    const char* failure;
};
constexpr IdList favouritesList { u"/webapi/marketplace/favourites", "favourited_servers",
    "Failed to fetch favourites" };
constexpr IdList blacklistList { u"/webapi/marketplace/blacklist", "blacklisted_servers",
    "Failed to fetch blacklist" };
constexpr IdList pinnedList { u"/webapi/marketplace/pinned", "pinned_servers",
    "Failed to fetch pinned" };

QCoro::Task<QList<qint64>> readIdList(
    std::shared_ptr<DioClient> client, IdList list, bool signedInOnly)
{
    // Posts an empty JSON object, where the price and fee reads pass a default body.
    const HttpResponse response = co_await postRead(
        std::move(client), url(QStringView(list.path)), bj::value(bj::object {}), signedInOnly);
    const bj::object& reply = webapi::requireOk<MarketplaceException>(
        replyObject(response), QString::fromLatin1(list.failure));
    // The pointer is null when the reply lacks the key, and readServerIdList receives it as it is.
    // The ids are read out before `response` goes.
    co_return readServerIdList(reply.if_contains(list.key));
}

QCoro::Task<MarketplaceNotes> readNotesFrom(std::shared_ptr<DioClient> client, bool signedInOnly)
{
    const HttpResponse response = co_await postRead(std::move(client),
        url(u"/webapi/marketplace/notes"), bj::value(bj::object {}), signedInOnly);
    const bj::object& reply = webapi::requireOk<MarketplaceException>(
        replyObject(response), QStringLiteral("Failed to fetch notes"));
    // A reply without "notes" counts as having none. A value that is there, null included, is left
    // to fromJson.
    const bj::value* notes = reply.if_contains("notes");
    co_return notes ? MarketplaceNotes::fromJson(*notes) : MarketplaceNotes::empty();
}

} // namespace

// A read asked for ahead of the page that needs it (at launch, before the page exists). Its
// answer goes to the first fetch of the same session that asks while it is under way or soon
// after it came; later fetches ask afresh.
template <typename T> struct MarketplaceRepository::Early {
    // The session the read was started in. take compares it with the current one before and after
    // its wait.
    qint64 epoch = 0;
    // Means finished, not succeeded: it is set after a failure too, with `value` left empty.
    bool answered = false;
    // Empty when the read failed, or its answer was dropped: the fetch then asks itself.
    std::optional<T> value;
    // The one fetch suspended on this read, if there is one. A single handle is enough because a
    // fetch empties the slot as it takes the read, so a second fetch finds nothing there to wait
    // for.
    std::coroutine_handle<> taker;

    // Lets take wait for `run`: it goes straight on when the read has finished, and otherwise
    // leaves its handle for `run` to resume.
    struct Answer {
        Early* early;
        bool await_ready() const noexcept { return early->answered; }
        void await_suspend(std::coroutine_handle<> handle) const { early->taker = handle; }
        // Moves the answer out and leaves nullopt behind, so one answer is handed over once.
        std::optional<T> await_resume() const { return std::exchange(early->value, std::nullopt); }
    };
    // A taker that goes first is not resumed.
    struct Forget {
        Early* early;
        // Also runs when take's frame is destroyed while it is suspended. Without it `run` would
        // resume a handle whose frame no longer exists.
        ~Forget() { early->taker = {}; }
    };

    // An answer nobody has asked for is dropped after `kept`.
    static std::shared_ptr<Early> start(QCoro::Task<T> read, std::chrono::milliseconds kept)
    {
        auto early = std::make_shared<Early>();
        early->epoch = currentSessionEpoch();
        // `run` holds its own reference, so the read goes on after the slot has been emptied or
        // filled with a newer one.
        runDetached(run(early, std::move(read), kept));
        return early;
    }

    // The answer for a fetch that takes `early` from its slot; nullopt when there is none to
    // take, and the fetch asks itself.
    static QCoro::Task<std::optional<T>> take(std::shared_ptr<Early> early)
    {
        // A read from an earlier session is not even waited for: its answer would belong to
        // whoever was signed in then.
        if (!early || early->epoch != currentSessionEpoch())
            co_return std::nullopt;
        std::optional<T> value;
        {
            // The raw pointers hold because the parameter `early` keeps the object alive longer
            // than these two locals, even when the frame is destroyed in the middle of the wait.
            const Forget forget { early.get() };
            const Answer answer { early.get() };
            value = co_await answer;
        }
        // The session may have changed during the wait. A read started in epoch 4 that answers in
        // epoch 5 is dropped here, and the fetch asks again for the current session.
        if (early->epoch != currentSessionEpoch())
            co_return std::nullopt;
        co_return value;
    }

private:
    static QCoro::Task<void> run(
        std::shared_ptr<Early> early, QCoro::Task<T> read, std::chrono::milliseconds kept)
    {
        try {
            early->value = co_await std::move(read);
        } catch (...) {
            // Signed out, refused or lost: the fetch that takes it asks again and reports its own.
        }
        // Set before the taker is resumed and before the timer starts, so a fetch that comes from
        // now on picks up `value` without suspending.
        early->answered = true;
        // The handle is cleared before it is used, since resume runs the waiting fetch inside this
        // call. That fetch has then taken the value, so no timer is needed to drop it.
        if (const std::coroutine_handle<> taker = std::exchange(early->taker, {})) {
            taker.resume();
            co_return;
        }
        // The weak pointer keeps the timer from holding the answer alive once its slot is gone.
        // After the drop `answered` stays true with no value, so a late fetch does not suspend,
        // gets nullopt and asks for itself.
        QTimer::singleShot(
            kept, QCoreApplication::instance(), [weak = std::weak_ptr<Early>(early)] {
                if (const std::shared_ptr<Early> dropped = weak.lock())
                    dropped->value.reset();
            });
    }
};

// Goes through fetchMarketplaceServerRows, so it uses up the read started ahead and retries in the
// same way. Of the result it keeps only the servers and drops the count of rejected rows.
QCoro::Task<std::vector<MarketplaceServer>> MarketplaceRepository::fetchMarketplaceServers()
{
    MarketplaceServerRows rows = co_await fetchMarketplaceServerRows();
    co_return std::move(rows.servers);
}

QCoro::Task<MarketplaceServerRows> MarketplaceRepository::fetchMarketplaceServerRows()
{
    // The exchange empties the slot before the wait begins, so a second fetch made meanwhile sends
    // its own request and the two do not compete for one answer. The other fetches below do the
    // same.
    std::optional<MarketplaceServerRows> early
        = co_await Early<MarketplaceServerRows>::take(std::exchange(_earlyServers, {}));
    if (early)
        co_return std::move(*early);

    // With three attempts the waits are 500 ms after the first failure and 1000 ms after the
    // second; the third failure is thrown. At most 1.5 s is spent waiting between requests.
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        std::optional<MarketplaceServerRows> servers;
        // Only noted in the handler and waited for after it, because C++ does not allow co_await
        // inside a catch block.
        std::optional<std::chrono::milliseconds> wait;
        try {
            servers = co_await fetchServersOnce(_dioClient, false, _lastList);
        } catch (const HttpError& error) {
            // A failure that is not worth repeating, or the last one, leaves as the HttpError
            // itself, so callers can still read its kind.
            if (attempt >= attempts || !isRetryKind(error.kind()))
                throw;
            wait = attempt * 500ms;
        } catch (...) {
            // Refusals and malformed replies land here and are not retried: the service did
            // answer.
            rethrowWrapped<MarketplaceException>(
                QStringLiteral("Failed to fetch marketplace servers: "));
        }
        if (servers)
            co_return std::move(*servers);
        // Reached only from the retry branch, the one path that leaves `servers` empty without
        // throwing, so `wait` is set.
        co_await _delay(*wait);
    }
}

// Starts each read whose slot is empty, finished or left from another session. One still under way
// in its slot is kept, so two calls in a row do not send the same request twice.
void MarketplaceRepository::prefetchMarketplaceReads()
{
    const auto stale = [](const auto& early) {
        // A finished read counts as stale even if nobody has taken its answer, so a later call
        // replaces it with a newer one.
        return !early || early->answered || early->epoch != currentSessionEpoch();
    };
    // Each slot is judged and filled on its own, so one read that fails or is taken leaves the
    // other six alone.
    if (stale(_earlyServers))
        _earlyServers = Early<MarketplaceServerRows>::start(
            fetchServersOnce(_dioClient, true, _lastList), _earlyKept);
    if (stale(_earlyPrices))
        _earlyPrices = Early<UsdPriceMap>::start(readPricesUsdFrom(_dioClient, true), _earlyKept);
    if (stale(_earlyFees))
        _earlyFees = Early<RenterFees>::start(readRenterFeesFrom(_dioClient, true), _earlyKept);
    if (stale(_earlyFavourites))
        _earlyFavourites
            = Early<QList<qint64>>::start(readIdList(_dioClient, favouritesList, true), _earlyKept);
    if (stale(_earlyBlacklist))
        _earlyBlacklist
            = Early<QList<qint64>>::start(readIdList(_dioClient, blacklistList, true), _earlyKept);
    if (stale(_earlyPinned))
        _earlyPinned
            = Early<QList<qint64>>::start(readIdList(_dioClient, pinnedList, true), _earlyKept);
    if (stale(_earlyNotes))
        _earlyNotes = Early<MarketplaceNotes>::start(readNotesFrom(_dioClient, true), _earlyKept);
}

// ---- prices and fees ----

QCoro::Task<UsdPriceMap> MarketplaceRepository::fetchPricesUsd()
{
    // A read ahead that failed looks the same here as none at all: the request below is sent and
    // its own error is the one reported.
    std::optional<UsdPriceMap> early
        = co_await Early<UsdPriceMap>::take(std::exchange(_earlyPrices, {}));
    if (early)
        co_return *early;
    co_return co_await readPricesUsdFrom(_dioClient, false);
}

UsdPriceMap MarketplaceRepository::readPricesUsd(const bj::object& reply)
{
    // Both keys are set from the start, so callers find them even when the reply has no price
    // table.
    UsdPriceMap prices { { QStringLiteral("btc"), 0.0 }, { QStringLiteral("mexal"), 0.0 } };
    const bj::value* table = reply.if_contains("coin_prices_in_usd");
    if (!table || !table->is_object())
        return prices;
    // An absent or null price counts as 0, while one that is there but unreadable raises. The two
    // are kept apart so that a malformed reply does not pass for a coin without a price.
    const auto read = [&](const char* key) -> double {
        const bj::value* value = table->get_object().if_contains(key);
        if (!value || value->is_null())
            return 0;
        const std::optional<double> number = json::number(*value);
        if (!number)
            throw MarketplaceException(
                QStringLiteral("Price of %1 is not a number").arg(QString::fromLatin1(key)));
        // Nonsense is refused like a wrong type: every page multiplies by these prices.
        if (!money::isAmount(*number))
            throw MarketplaceException(
                QStringLiteral("Price of %1 is not an amount").arg(QString::fromLatin1(key)));
        return *number;
    };
    // For example, "bitcoin": 60000 with "MEXAL-Blockchain": null gives btc 60000 and mexal 0.
    prices[QStringLiteral("btc")] = read("bitcoin");
    prices[QStringLiteral("mexal")] = read("MEXAL-Blockchain");
    return prices;
}

QCoro::Task<RenterFees> MarketplaceRepository::fetchRenterFees()
{
    std::optional<RenterFees> early
        = co_await Early<RenterFees>::take(std::exchange(_earlyFees, {}));
    if (early)
        co_return *early;
    try {
        // Awaited inside the try, so that a failure of the read is caught here and does not travel
        // on to the caller.
        co_return co_await readRenterFeesFrom(_dioClient, false);
    } catch (...) {
        // Prices then carry the default fee; the page must still load.
    }
    // Reached only through the handler above, since a successful read has already returned.
    co_return RenterFees::defaults();
}

// ---- the user's lists ----

QCoro::Task<QList<qint64>> MarketplaceRepository::fetchFavourites()
{
    std::optional<QList<qint64>> early
        = co_await Early<QList<qint64>>::take(std::exchange(_earlyFavourites, {}));
    if (early)
        co_return *early;
    // Unlike the fees, a failure here reaches the caller: an empty list in its place would look
    // like an account without favourites.
    co_return co_await readIdList(_dioClient, favouritesList, false);
}

QCoro::Task<QList<qint64>> MarketplaceRepository::fetchBlacklist()
{
    std::optional<QList<qint64>> early
        = co_await Early<QList<qint64>>::take(std::exchange(_earlyBlacklist, {}));
    if (early)
        co_return *early;
    // Fails openly too, since an empty blacklist given in place of an error could bring back
    // servers the user had hidden.
    co_return co_await readIdList(_dioClient, blacklistList, false);
}

QCoro::Task<QList<qint64>> MarketplaceRepository::fetchPinned()
{
    std::optional<QList<qint64>> early
        = co_await Early<QList<qint64>>::take(std::exchange(_earlyPinned, {}));
    if (early)
        co_return *early;
    co_return co_await readIdList(_dioClient, pinnedList, false);
}

QCoro::Task<MarketplaceNotes> MarketplaceRepository::fetchNotes()
{
    // The notes follow the same path as the id lists: first the read started ahead, then a request
    // of their own.
    std::optional<MarketplaceNotes> early
        = co_await Early<MarketplaceNotes>::take(std::exchange(_earlyNotes, {}));
    if (early)
        co_return *early;
    co_return co_await readNotesFrom(_dioClient, false);
}

// ---- writes ----

QCoro::Task<void> MarketplaceRepository::_confirmedWrite(
    QString path, bj::object body, QString fallback, std::optional<QString> lostText)
{
    // Declared outside the try, which guards only the sending; the reply is judged after it.
    std::optional<HttpResponse> response;
    try {
        response = co_await postJson(_dioClient, std::move(path), bj::value(std::move(body)));
    } catch (const HttpError& error) {
        // Tested before the lost text, so an ended session is reported under its own code and not
        // as a change that may have gone through.
        if (isSessionExpired(error))
            throw MarketplaceApiException(sessionExpiredError);
        // rethrowWriteFailure is given the sentence for a change whose fate is unknown. Without
        // such a sentence the HttpError goes on as it came.
        if (lostText)
            rethrowWriteFailure(std::current_exception(), *lostText);
        throw;
    }
    const bj::object* reply = replyObject(*response);
    // A reply that arrived is not yet a success: unless it is "ok", the write raises.
    if (isOk(reply))
        co_return;
    // An absent and an empty error are treated alike. For pinServer both raise "Failed to pin
    // server", while an error "x" raises "x".
    const QString error = errorText(reply).value_or(QString());
    throw MarketplaceApiException(error.isEmpty() ? fallback : error);
}

// The favourite and blacklist writes are confirmed like the others: a refusal that went
// unnoticed would be dropped silently by the next sync.
QCoro::Task<void> MarketplaceRepository::favouriteServer(qint64 serverId)
{
    // Not a coroutine itself: it builds the arguments and hands back the task of _confirmedWrite,
    // as the other writes below do.
    return _confirmedWrite(url(u"/webapi/marketplace/favourite_server"), serverBody(serverId),
        QStringLiteral("Failed to favourite server"), favoriteLostText);
}

QCoro::Task<void> MarketplaceRepository::unfavouriteServer(qint64 serverId)
{
    // Shares its lost text with favouriteServer, because the sentence does not say which way the
    // change went.
    return _confirmedWrite(url(u"/webapi/marketplace/unfavourite_server"), serverBody(serverId),
        QStringLiteral("Failed to unfavourite server"), favoriteLostText);
}

QCoro::Task<void> MarketplaceRepository::blacklistServer(qint64 serverId)
{
    return _confirmedWrite(url(u"/webapi/marketplace/blacklist_server"), serverBody(serverId),
        QStringLiteral("Failed to blacklist server"), blacklistLostText);
}

QCoro::Task<void> MarketplaceRepository::unblacklistServer(qint64 serverId)
{
    return _confirmedWrite(url(u"/webapi/marketplace/unblacklist_server"), serverBody(serverId),
        QStringLiteral("Failed to unblacklist server"), blacklistLostText);
}

QCoro::Task<void> MarketplaceRepository::pinServer(qint64 serverId)
{
    return _confirmedWrite(url(u"/webapi/marketplace/pin_server"), serverBody(serverId),
        QStringLiteral("Failed to pin server"), pinLostText);
}

QCoro::Task<void> MarketplaceRepository::unpinServer(qint64 serverId)
{
    return _confirmedWrite(url(u"/webapi/marketplace/unpin_server"), serverBody(serverId),
        QStringLiteral("Failed to unpin server"), pinLostText);
}

QCoro::Task<void> MarketplaceRepository::setNote(QString scope, qint64 targetId, QString note)
{
    // The scope comes from the caller and says what kind of thing `targetId` names, so the two
    // must match.
    return _confirmedWrite(url(u"/webapi/marketplace/set_note"),
        bj::object { { "scope", json::fromQString(scope) }, { "target_id", targetId },
            { "note", json::fromQString(note) } },
        QStringLiteral("Failed to save note"), noteSavedLostText);
}

QCoro::Task<void> MarketplaceRepository::deleteNote(qint64 serverId)
{
    // The scope is fixed here, so this removes notes on servers only; `serverId` goes out under
    // the same "target_id" that setNote uses.
    return _confirmedWrite(url(u"/webapi/marketplace/delete_note"),
        bj::object { { "scope", "server" }, { "target_id", serverId } },
        QStringLiteral("Failed to delete note"), noteRemovedLostText);
}

// ---- server detail reads ----

QCoro::Task<std::optional<QString>> MarketplaceRepository::fetchUptimeChart(qint64 serverId)
{
    // Built before the await: g++ 12 rejects a braced list inside a co_await expression.
    bj::value body(bj::object { { "id", serverId } });
    const HttpResponse response
        = co_await postJson(_dioClient, url(u"/webapi/get_uptime_chart"), std::move(body));
    const bj::object* reply = replyObject(response);
    // Only the presence of an object is tested, not its status, so a reply without a chart gives
    // nullopt and not an exception. A failed request still throws.
    co_return reply ? json::getExactString(*reply, "grafana") : std::nullopt;
}

QCoro::Task<SpotMarket> MarketplaceRepository::fetchSpotMarket(qint64 serverId)
{
    // Kept out of the co_await expression for the same reason as in fetchUptimeChart.
    bj::value body(bj::object { { "id", serverId } });
    try {
        const HttpResponse response
            = co_await postJson(_dioClient, url(u"/webapi/marketplace/get_spot"), std::move(body));
        const bj::object* reply = replyObject(response);
        if (!reply)
            throw MarketplaceApiException(QStringLiteral("Unexpected response"));
        if (isOk(reply)) {
            const bj::value* data = reply->if_contains("data");
            // An "ok" reply still has to carry an object under "data"; without this test
            // get_object would be called on a value of another kind.
            if (!data || !data->is_object())
                throw MarketplaceApiException(QStringLiteral("Invalid spot market data"));
            co_return SpotMarket::fromJson(data->get_object());
        }
        // Unlike the writes, an empty error text stays empty here.
        throw MarketplaceApiException(
            errorText(reply).value_or(QStringLiteral("Failed to fetch spot market")));
    } catch (const MarketplaceApiException&) {
        // These were raised above with their final text. Without this clause the handler below
        // would catch them too and put its prefix in front.
        throw;
    } catch (...) {
        // What is left, such as an HttpError from the request, becomes the same type, so callers
        // have one exception to handle.
        rethrowWrapped<MarketplaceApiException>(QStringLiteral("Failed to fetch spot market: "));
    }
}

QCoro::Task<QList<bj::object>> MarketplaceRepository::fetchUsdNetworks()
{
    // Failures end in an empty list here, so the caller cannot tell a refused or lost request from
    // an account without networks.
    QList<bj::object> networks;
    try {
        const HttpResponse response = co_await postJson(_dioClient, url(u"/webapi/balances"), {});
        const bj::object* reply = replyObject(response);
        if (!isOk(reply))
            co_return networks;
        const bj::value* token = reply->if_contains("usd_token");
        // The inner key is looked up only when "usd_token" is an object; otherwise `list` is null
        // and the next test ends the read.
        const bj::value* list
            = token && token->is_object() ? token->get_object().if_contains("networks") : nullptr;
        if (!list || !list->is_array())
            co_return networks;
        for (const bj::value& entry : list->get_array()) {
            // Entries of another type are skipped and the rest are kept.
            if (entry.is_object())
                networks.append(entry.get_object());
        }
    } catch (...) {
        // Drops what was read before the failure, so the caller gets the whole result or nothing.
        networks.clear();
    }
    co_return networks;
}

QCoro::Task<QList<DeployTemplateData>> MarketplaceRepository::fetchDeployTemplates()
{
    QList<DeployTemplateData> templates;
    try {
        const HttpResponse response
            = co_await postJson(_dioClient, url(u"/webapi/pubkeys?get_templates=true"), {});
        const bj::object* reply = replyObject(response);
        // A refused reply gives null just like a missing key, so the single test below covers a
        // refusal, an absent list and a wrong type.
        const bj::value* list = isOk(reply) ? reply->if_contains("user_templates") : nullptr;
        if (!list || !list->is_array())
            co_return templates;
        for (const bj::value& entry : list->get_array()) {
            if (!entry.is_object())
                continue;
            // fromUserTemplate answers nullopt for an entry it does not take; that one is left out
            // and the loop goes on.
            if (std::optional<DeployTemplateData> data
                = DeployTemplateData::fromUserTemplate(entry.get_object()))
                templates.append(std::move(*data));
        }
    } catch (...) {
        // As with the networks, a failure partway must not pass a shortened list off as the full
        // one.
        templates.clear();
    }
    co_return templates;
}

// ---- orders ----

QString MarketplaceRepository::orderErrorText(const QString& code)
{
    // Matches whole codes exactly, case included, and gives short texts that fit an outcome; a
    // code not listed ends at "Order failed".
    if (code == QStringLiteral("price_not_matching"))
        return QStringLiteral("Price changed, retry");
    // This code is spelled with hyphens where the others use underscores, and the comparison makes
    // no allowance for that.
    if (code == QStringLiteral("currency-not-allowed"))
        return QStringLiteral("Coin not accepted");
    if (code == QStringLiteral("insufficient_balance")
        || code == QStringLiteral("not_enough_balance") || code == QStringLiteral("low_balance"))
        return QStringLiteral("Insufficient balance");
    if (code == QStringLiteral("server_unavailable") || code == QStringLiteral("cant_be_ordered"))
        return QStringLiteral("Server unavailable");
    return QStringLiteral("Order failed");
}

QCoro::Task<MassRentOutcome> MarketplaceRepository::createOnDemandOrder(DeployOrder order)
{
    try {
        // Awaited here and not passed on as a task, so that what _createOrder throws reaches the
        // handlers below.
        co_return co_await _createOrder(std::move(order));
    } catch (const HttpError& error) {
        // Once the request may have gone out, the order may exist: retrying it as failed would
        // rent the server twice.
        switch (error.kind()) {
        // No connection was made, so the order was not sent and may be tried again: a failure, not
        // an unknown outcome.
        case HttpError::Kind::connectTimeout:
            co_return MassRentOutcome::failure(QStringLiteral("Connection timed out"));
        case HttpError::Kind::sendTimeout:
        case HttpError::Kind::receiveTimeout:
            co_return MassRentOutcome::unknown(QStringLiteral("Connection timed out"));
        case HttpError::Kind::connectionError:
            // Refused or unresolved, nothing was sent; closed by the far end, the request may
            // have arrived.
            if (error.mayHaveReachedService())
                co_return MassRentOutcome::unknown(QStringLiteral("Connection lost"));
            co_return MassRentOutcome::failure(QStringLiteral("Network error"));
        default:
            break;
        }
        // For the other kinds a response may be attached. Its error code is preferred to the
        // general text: "low_balance" becomes "Insufficient balance", and without a code the
        // outcome is "Request failed".
        const bj::object* reply = error.response() ? replyObject(*error.response()) : nullptr;
        if (const std::optional<QString> code = errorText(reply))
            co_return MassRentOutcome::failure(orderErrorText(*code));
        co_return MassRentOutcome::failure(QStringLiteral("Request failed"));
    } catch (...) {
        co_return MassRentOutcome::failure(QStringLiteral("Could not place order"));
    }
}

QCoro::Task<MassRentOutcome> MarketplaceRepository::_createOrder(DeployOrder order)
{
    bj::object body = deployOrderBody(order);
    const HttpResponse response
        = co_await postJson(_dioClient, url(u"/webapi/create_order"), bj::value(std::move(body)));
    const bj::object* reply = replyObject(response);
    // Without an object there is neither a status nor a code to read, so this has a text of its
    // own.
    if (!reply)
        co_return MassRentOutcome::failure(QStringLiteral("Unexpected server response"));
    const std::optional<QString> status = webapi::status(reply);
    // An empty optional equals no string, so a reply without a status falls through both tests to
    // the failure at the end.
    if (status == QStringLiteral("completed"))
        co_return MassRentOutcome::success();
    // Neither a success nor a failure: the order is reported as pending, so the caller must not
    // treat it as refused.
    if (status == QStringLiteral("unverified"))
        co_return MassRentOutcome::pending();
    co_return MassRentOutcome::failure(
        orderErrorText(errorText(reply).value_or(QStringLiteral("unknown"))));
}

QString marketplaceErrorText(std::exception_ptr error)
{
    // Takes whatever was thrown, not just the two exception types defined here, and leaves the
    // wording to describeException.
    return describeException(std::move(error));
}
