/*
 * Posts the calls about a user's existing orders and turns the replies into values or typed
 * exceptions. Each request keeps its own copy of the shared client across the post, builds its
 * body with the helpers above the class code, and reads the reply while the response is still in
 * scope. Known refusals, such as a used-up reboot quota, leave as their own exception types; other
 * failures get a prefix that names the call. Reboots, price changes and cancellations also tell a
 * lost reply from a plain failure. The log stream is handed a way to fetch the session token
 * instead of the token itself.
 */
#include "infrastructure/repositories/orders_repository_impl.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_reply.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "platform/failure_text.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/logging.h"
#include "platform/preferences_store.h"
#include "platform/service_hosts.h"
#include "platform/write_outcome.h"

namespace bj = boost::json;

namespace {

using webapi::isOk;
using webapi::replyObject;
using webapi::url;

// The caught error's text form after a prefix, without an "Exception: " of its own.
QString textOf(std::exception_ptr error) { return wrappedMessage(QString(), error); }

// A write's failure wrapped with its prefix, or OutcomeUnknownException with `lostText` when the
// request went out and its reply was lost.
[[noreturn]] void throwWriteFailure(
    const std::exception_ptr& error, const QString& prefix, const QString& lostText)
{
    // The lost reply is sorted out before the plain failure, because repeating such a request
    // could act twice. `lostText` is thrown alone, without the prefix or the cause.
    if (mayHaveBeenCarriedOut(error))
        throw OutcomeUnknownException(lostText);
    // The cause follows the prefix, so a refused reboot reads "Failed to reboot order: Reboot
    // request failed."
    throw OrdersException(prefix + textOf(error));
}

// A number that must be one when present (null counts as missing).
std::optional<double> optionalNumber(const bj::object& object, const char* key)
{
    const bj::value* value = object.if_contains(key);
    if (!value || value->is_null())
        return std::nullopt;
    const std::optional<double> number = json::number(*value);
    // A value that is present but is no number fails the read, so a caller's `value_or` default
    // stands in only for a missing or null key.
    if (!number)
        throw OrdersException(
            QStringLiteral("\"%1\" is not a number").arg(QString::fromLatin1(key)));
    return number;
}

// Reads an integer in stages: optionalNumber settles the missing, null and non-numeric cases, then
// the exact reading is tried, and what that refuses is truncated. A number that cannot be
// truncated throws.
std::optional<qint64> optionalInteger(const bj::object& object, const char* key)
{
    const std::optional<double> number = optionalNumber(object, key);
    if (!number)
        return std::nullopt;
    // The exact reading works on the JSON value, not on the double. A double holds whole numbers
    // exactly only up to 2^53, so 9007199254740993 would come back through it as 9007199254740992,
    // another order's id. The key is known to be there, since optionalNumber found a number under
    // it.
    if (const auto exact = json::strictInteger(*object.if_contains(key)))
        return exact;
    const std::optional<qint64> truncated = json::truncated(*number);
    if (!truncated)
        throw OrdersException(
            QStringLiteral("\"%1\" is not a valid integer").arg(QString::fromLatin1(key)));
    return truncated;
}

// A number when it is one, else nothing; never fails (the refusals' extra fields).
std::optional<double> lenientField(const bj::object* reply, const char* key)
{
    // A reply that was not an object arrives here as a null pointer.
    if (!reply)
        return std::nullopt;
    const bj::value* value = reply->if_contains(key);
    return value ? json::number(*value) : std::nullopt;
}

// Declared ahead of its definition because _resolveToken uses it first. The unnamed namespace
// below is the same one reopened, so both name one function.
QCoro::Task<std::optional<QString>> readSessionToken(
    std::shared_ptr<TokenStorageRepository> tokens);

// Bodies are built outside the coroutines: g++ 12 cannot put a braced list of key literals into a
// coroutine frame.
bj::object singleField(const char* key, qint64 value)
{
    bj::object body;
    body[key] = value;
    return body;
}

// Sent by fetchOrderList when completed orders are wanted; otherwise that call posts a
// default-constructed HttpBody.
bj::object rcBody()
{
    bj::object body;
    body["rc"] = true;
    return body;
}

// Writes one entry per id in list order, each with the fixed rating 5. The ids 12 and 15 give
// {"orders":[{"id":12,"rating":5},{"id":15,"rating":5}]}. Duplicate ids are sent as given, and an
// empty list gives an empty array.
json::Value bulkCancelBody(const QList<qint64>& orderIds)
{
    bj::array orders;
    for (qint64 id : orderIds)
        orders.emplace_back(bj::object { { "id", id }, { "rating", 5 } });
    return bj::object { { "orders", std::move(orders) } };
}

// Without a token the key is left out, not sent as null.
void addToken(bj::object& body, const std::optional<QString>& token)
{
    if (token)
        body["token"] = json::fromQString(*token);
}

} // namespace

// The base is initialised before the member, so `message` is read for the prefixed text before it
// is moved from. message() therefore gives the sentence without the prefix.
OrdersException::OrdersException(QString message)
    : AppException(QStringLiteral("Exception: ") + message)
    , _message(std::move(message))
{
}

// The text is fixed; the wait reaches the caller only through possibleIn().
RebootQuotaException::RebootQuotaException(qint64 possibleIn)
    : AppException(QStringLiteral("Reboot quota reached"))
    , _possibleIn(possibleIn)
{
}

// Unlike OrdersException, the base gets the sentence without a prefix. It is copied there first
// and moved into the member afterwards.
SpotPriceException::SpotPriceException(QString message)
    : AppException(message)
    , _message(std::move(message))
{
}

// A handler for SpotPriceException catches this type too, so a caller that wants the wait must
// catch this one first.
SpotPriceCooldownException::SpotPriceCooldownException(QString message, qint64 timeToLowering)
    : SpotPriceException(std::move(message))
    , _timeToLowering(timeToLowering)
{
}

// `maxStep` may be empty: the refusal is known even when the reply did not say how large a step is
// allowed.
SpotPriceMaxStepException::SpotPriceMaxStepException(QString message, std::optional<double> maxStep)
    : SpotPriceException(std::move(message))
    , _maxStep(maxStep)
{
}

// Built once on first use and alive until the program ends, so the reference may be kept.
// isStock() goes by the empty settings, not by id 0, which matters because readOcProfiles also
// gives id 0 to a profile that came without one.
const OcProfileOption& OcProfileOption::stock()
{
    static const OcProfileOption option { 0, QStringLiteral("Stock"), {}, {}, {}, {} };
    return option;
}

// `dioClient` must not be null, since the requests dereference it unchecked.
HttpOrdersRepository::HttpOrdersRepository(
    std::shared_ptr<DioClient> dioClient, std::shared_ptr<TokenStorageRepository> tokens)
    : _dioClient(std::move(dioClient))
    , _tokens(std::move(tokens))
{
}

HttpClient& HttpOrdersRepository::_dio() const { return _dioClient->dio(); }

// Not a coroutine itself: it copies `_tokens` into the argument and passes the task on, so the
// running token read holds nothing of the repository.
QCoro::Task<std::optional<QString>> HttpOrdersRepository::_resolveToken() const
{
    return readSessionToken(_tokens);
}

namespace {
// A non-empty token, or nothing. Free of the repository: a log session may outlive it.
QCoro::Task<std::optional<QString>> readSessionToken(std::shared_ptr<TokenStorageRepository> tokens)
{
    // The parameter is taken by value, so the coroutine frame keeps the storage alive across the
    // await, whether it was passed in or opened here.
    if (!tokens)
        tokens = std::make_shared<TokenStorageRepositoryImpl>(PreferencesStore::shared());
    const std::optional<QString> token = co_await tokens->getToken();
    // An empty token counts as none, and addToken then leaves the key out.
    if (!token || token->isEmpty())
        co_return std::nullopt;
    co_return token;
}
} // namespace

QList<Order> HttpOrdersRepository::readOrders(const bj::object& reply)
{
    return readOrderList(reply).orders;
}

// Strict about the shape and lenient about ids: a missing or null list is an empty read, a wrong
// type fails the whole read, and a row with a bad id is only counted. Rows with the ids 5, 0 and 7
// give the orders 5 and 7 with `skipped` at 1.
OrdersRead HttpOrdersRepository::readOrderList(const bj::object& reply)
{
    OrdersRead read;
    const bj::value* listed = reply.if_contains("orders");
    if (!listed || listed->is_null())
        return read;
    if (!listed->is_array())
        throw OrdersException(QStringLiteral("\"orders\" is not a list"));
    read.orders.reserve(static_cast<qsizetype>(listed->get_array().size()));
    for (const bj::value& element : listed->get_array()) {
        if (!element.is_object())
            throw OrdersException(QStringLiteral("An order is not an object"));
        Order order = Order::fromJson(element.get_object());
        // Tested before the id, so that a gigaspot row with an unreadable id does not raise
        // `skipped`.
        if (order.gigaspot)
            continue;
        if (order.id < 1)
            ++read.skipped;
        else
            read.orders.append(std::move(order));
    }
    return read;
}

QCoro::Task<QList<Order>> HttpOrdersRepository::fetchOrders(bool includeCompleted)
{
    OrdersRead read = co_await fetchOrderList(includeCompleted);
    // The move has to be written out: `orders` is a member of a local, which co_return would
    // otherwise copy.
    co_return std::move(read.orders);
}

QCoro::Task<OrdersRead> HttpOrdersRepository::fetchOrderList(bool includeCompleted)
{
    // The copy lives in the coroutine frame, so the client survives the suspension even if the
    // repository is destroyed meanwhile.
    std::shared_ptr<DioClient> client = _dioClient;
    try {
        HttpBody body;
        if (includeCompleted)
            body = json::Value(rcBody());
        const HttpResponse response
            = co_await client->dio().post(url(u"/webapi/marketplace/orders"), std::move(body));
        // `reply` refers into `response`, so the orders have to be read before that goes out of
        // scope.
        const bj::object& reply = webapi::requireOk<OrdersException>(
            &webapi::requireObject(response), QStringLiteral("Orders request failed."));
        OrdersRead read = readOrderList(reply);
        co_return read;
    } catch (...) {
        // Kept by name because it is used twice: once for the text, once as the cause that
        // throwWrapping gets along with the new exception.
        const std::exception_ptr cause = std::current_exception();
        throwWrapping(
            OrdersException(wrappedMessage(QStringLiteral("Failed to fetch orders: "), cause)),
            cause);
    }
}

QCoro::Task<void> HttpOrdersRepository::rebootOrder(qint64 orderId)
{
    // Read outside the try, so a failing token storage reaches the caller as it is and is not
    // taken for a reboot that may have gone out.
    const std::optional<QString> token = co_await _resolveToken();
    std::shared_ptr<DioClient> client = _dioClient;
    try {
        bj::object body = singleField("order_id", orderId);
        addToken(body, token);
        const HttpResponse response = co_await client->dio().post(
            url(u"/webapi/marketplace/reset_container"), json::Value(std::move(body)));
        const bj::object* reply = replyObject(response);
        if (isOk(reply))
            co_return;
        if (webapi::errorText(reply) == u"reboot_quota_reached") {
            const std::optional<double> wait = lenientField(reply, "possible_in");
            // A "possible_in" that is missing, no number or cannot be truncated becomes 0, so a
            // badly formed wait does not hide the quota refusal itself.
            throw RebootQuotaException(wait ? json::truncated(*wait).value_or(0) : 0);
        }
        throw OrdersException(QStringLiteral("Reboot request failed."));
    } catch (const RebootQuotaException&) {
        // Handlers are tried in order. Without this one the catch-all below would turn the refusal
        // into an OrdersException and lose the wait.
        throw;
    } catch (...) {
        throwWriteFailure(std::current_exception(), QStringLiteral("Failed to reboot order: "),
            QStringLiteral("The reboot may have gone through. Check the order's status before "
                           "rebooting again."));
    }
}

QCoro::Task<void> HttpOrdersRepository::setSpotPrice(qint64 orderId, double price)
{
    std::shared_ptr<DioClient> client = _dioClient;
    try {
        bj::object body = singleField("order_id", orderId);
        body["desired_price"] = price;
        const HttpResponse response = co_await client->dio().post(
            url(u"/webapi/marketplace/set_spot_price"), json::Value(std::move(body)));
        const bj::object* reply = replyObject(response);
        if (isOk(reply))
            co_return;
        // A reply without an error text matches none of the codes below and ends in the general
        // refusal.
        const QString error = webapi::errorText(reply).value_or(QString());
        if (error == u"can_lower_every_600_seconds") {
            const std::optional<double> wait = lenientField(reply, "time_to_lowering");
            throw SpotPriceCooldownException(QStringLiteral("You can lower the price again soon."),
                wait ? json::truncated(*wait).value_or(0) : 0);
        }
        // Unlike the cooldown, a missing number stays empty here, because a step of 0 would read
        // as "no change allowed".
        if (error == u"exceeded_max_step")
            throw SpotPriceMaxStepException(
                QStringLiteral("Price change exceeds the allowed step."),
                lenientField(reply, "max_step"));
        if (error == u"amount_too_low")
            throw SpotPriceException(QStringLiteral("Price is too low."));
        if (error == u"order_dont_exist")
            throw SpotPriceException(QStringLiteral("This order no longer exists."));
        if (error == u"incomplete_data")
            throw SpotPriceException(QStringLiteral("Missing required information."));
        throw SpotPriceException(QStringLiteral("Could not update spot price."));
    } catch (const SpotPriceException&) {
        // Catches the cooldown and step refusals as well, through their base. The bare `throw`
        // keeps their own type, where throwing a copy by name would cut them down to the base.
        throw;
    } catch (...) {
        throwWriteFailure(std::current_exception(), QStringLiteral("Failed to set spot price: "),
            QStringLiteral("The spot price change may have gone through. Check the price shown "
                           "before changing it again."));
    }
}

// A refusal comes back as false, without its reason; exceptions are left for calls that failed or
// whose outcome is unknown.
QCoro::Task<bool> HttpOrdersRepository::cancelOrder(qint64 orderId, int rating)
{
    const std::optional<QString> token = co_await _resolveToken();
    std::shared_ptr<DioClient> client = _dioClient;
    try {
        bj::object body = singleField("id", orderId);
        // A rating of 0 or below means none was given, and the key is left out.
        if (rating > 0)
            body["rating"] = rating;
        addToken(body, token);
        const HttpResponse response = co_await client->dio().post(
            url(u"/webapi/marketplace/cancel_order"), json::Value(std::move(body)));
        co_return isOk(replyObject(response));
    } catch (...) {
        throwWriteFailure(std::current_exception(), QStringLiteral("Failed to cancel order: "),
            QStringLiteral("The cancellation may have gone through. Check your orders before "
                           "cancelling again."));
    }
}

QCoro::Task<BulkCancelResult> HttpOrdersRepository::cancelOrders(QList<qint64> orderIds)
{
    std::shared_ptr<DioClient> client = _dioClient;
    try {
        const HttpResponse response = co_await client->dio().post(
            url(u"/webapi/marketplace/cancel_all_orders"), bulkCancelBody(orderIds));
        const bj::object* reply = replyObject(response);
        BulkCancelResult result;
        result.ok = isOk(reply);
        // For a reply that is no object both counts keep their default of 0.
        if (reply) {
            const std::optional<qint64> cancelled = optionalInteger(*reply, "cancelled");
            const std::optional<qint64> failed = optionalInteger(*reply, "failed");
            // Called for its check alone: a "total" that is not a number throws here, as the other
            // two counts do.
            optionalInteger(*reply, "total");
            // Without a count of its own, an accepted reply is taken to cover the whole request:
            // three ids give 3, while a refused reply gives 0.
            result.cancelled = cancelled.value_or(result.ok ? orderIds.size() : 0);
            result.failed = failed.value_or(0);
        }
        co_return result;
    } catch (...) {
        throwWriteFailure(std::current_exception(), QStringLiteral("Failed to cancel orders: "),
            QStringLiteral("The cancellations may have gone through. Check your orders before "
                           "cancelling again."));
    }
}

QCoro::Task<QList<OcProfileOption>> HttpOrdersRepository::fetchOcProfiles(qint64 serverId)
{
    std::shared_ptr<DioClient> client = _dioClient;
    try {
        const HttpResponse response
            = co_await client->dio().post(url(u"/webapi/get_server_oc_profiles"),
                json::Value(singleField("server_id", serverId)));
        const bj::object* reply = replyObject(response);
        // Only the shape is tested, not whether the reply reports success. An object without "oc"
        // gives a list with Stock alone.
        if (!reply)
            throw OrdersException(QStringLiteral("OC profiles request failed."));
        QList<OcProfileOption> options = readOcProfiles(*reply);
        co_return options;
    } catch (...) {
        throw OrdersException(
            QStringLiteral("Failed to fetch OC profiles: ") + textOf(std::current_exception()));
    }
}

QList<OcProfileOption> HttpOrdersRepository::readOcProfiles(const bj::object& reply)
{
    // Stock goes in before anything is read, so a list returned from here has at least one entry.
    QList<OcProfileOption> options { OcProfileOption::stock() };
    const bj::value* listed = reply.if_contains("oc");
    if (!listed || listed->is_null())
        return options;
    if (!listed->is_array())
        throw OrdersException(QStringLiteral("\"oc\" is not a list"));
    for (const bj::value& element : listed->get_array()) {
        // An entry that is no object is passed over, whereas readOrderList fails on one.
        if (!element.is_object())
            continue;
        const bj::object& profile = element.get_object();
        OcProfileOption option;
        // Keeps the whole object, keys unknown to this code included, so that setOrderOcProfile
        // can send the profile back as it came.
        option.settings = profile;
        option.id = optionalInteger(profile, "id").value_or(0);
        // The label follows the id: 3 gives "Profile 3", and a profile without an id becomes
        // "Profile 0".
        option.label = QStringLiteral("Profile ") + QString::number(option.id);
        // A price that was not sent stays empty, which a caller can tell from a price of 0.
        option.mexalPrice = optionalNumber(profile, "MEXAL-Blockchain");
        option.btcPrice = optionalNumber(profile, "btc");
        option.usdPrice = optionalNumber(profile, "USD-Blockchain");
        options.append(std::move(option));
    }
    return options;
}

QCoro::Task<void> HttpOrdersRepository::setOrderOcProfile(bj::object settings, qint64 orderId)
{
    const std::optional<QString> token = co_await _resolveToken();
    std::shared_ptr<DioClient> client = _dioClient;
    try {
        bj::object body = singleField("order_id", orderId);
        // The settings are sent unchanged; those of Stock go out as an empty object.
        body["oc_profile"] = std::move(settings);
        addToken(body, token);
        const HttpResponse response = co_await client->dio().post(
            url(u"/webapi/set_order_oc_profile"), json::Value(std::move(body)));
        webapi::requireOk<OrdersException>(
            replyObject(response), QStringLiteral("OC profile request failed."));
    } catch (...) {
        throw OrdersException(
            QStringLiteral("Failed to apply OC profile: ") + textOf(std::current_exception()));
    }
}

OrderLogsSession::Options HttpOrdersRepository::logsOptionsForWebHost()
{
    OrderLogsSession::Options options;
    const QUrl web = ServiceHosts::webHost();
    // Both tests must hold. Plain http on a host that is not loopback keeps the default scheme of
    // the options.
    if (web.scheme() == u"http" && ServiceHosts::isLoopbackHost(web.host()))
        options.scheme = QStringLiteral("ws");
    return options;
}

std::unique_ptr<OrderLogsSession> HttpOrdersRepository::streamOrderLogs(
    bool container, std::function<void(const QString&)> onLogs, qint64 orderId) const
{
    // The authority includes a port when the host has one, as in localhost:8080; host() alone
    // would drop it and the session would connect to the default port.
    const QString host = ServiceHosts::webHost().authority(QUrl::FullyEncoded);
    // The source holds what it needs: the session may outlive the repository.
    std::shared_ptr<TokenStorageRepository> tokens = _tokens;
    // The token is read when the session asks, not when the session is made. The lambda is no
    // coroutine: it passes its capture on as an argument, so the read keeps the storage alive by
    // itself even if the lambda is destroyed.
    OrderLogsSession::TokenSource source = [tokens]() { return readSessionToken(tokens); };
    return std::make_unique<OrderLogsSession>(
        orderId, container, std::move(onLogs), std::move(source), host, logsOptionsForWebHost());
}
