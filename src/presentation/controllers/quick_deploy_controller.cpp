/*
 * Deploys a template onto one marketplace server and looks after the account's saved templates
 * from the same panel. A deploy goes through the local checks, an optional low-memory question,
 * and the price and coin choice. The order is then sent, and its outcome becomes an error text, a
 * pending notice, shown credentials or a closed panel. The idempotency key, its signature, the
 * resolved environment and the secrets are set and cleared together, so that a repeated attempt
 * can send what the earlier one sent. State changes are announced through changed(), while dialogs
 * and messages go out through hand-offs that may be unset. Methods that wait hold a guarded
 * pointer to the controller and stop once it is gone.
 */
#include "presentation/controllers/quick_deploy_controller.h"

#include "domain/entities/coin_vocabulary.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/deploy_order_repository.h"
#include "infrastructure/repositories/templates_repository_impl.h"
#include "platform/async.h"
#include "platform/service_registry.h"
#include "platform/write_outcome.h"

#include <QPointer>

#include <cmath>

namespace {

// A stable written form of an ordered map: each key and value with its length before it.
QString writtenPairs(const TextPairs& pairs)
{
    QString out;
    // The length prefixes keep separators inside a key or value from making two different maps
    // read alike: the pair A and "b;" is written as "1:A2:b;;".
    for (const auto& [key, value] : pairs)
        out += QString::number(key.size()) + u':' + key + QString::number(value.size()) + u':'
            + value + u';';
    return out;
}

// Cuts the first "Exception: " (11 characters) wherever it stands and leaves later ones alone, so
// "Exception: timed out" is shown as "timed out". Text without it comes back unchanged.
QString withoutFirstExceptionPrefix(QString text)
{
    const qsizetype at = text.indexOf(QStringLiteral("Exception: "));
    if (at >= 0)
        text.remove(at, 11);
    return text;
}

// Uses fixed notation, because a small amount must not turn into an exponent: with 8 decimals,
// 0.00001 reads "0.00001000", not "1e-05". The amount is rounded to the coin's decimals, so this
// is text for display and for filling the bid field.
QString coinAmountText(double amount, const QString& coin)
{
    return QString::number(amount, 'f', currencyDecimals(coin));
}

} // namespace

// Both repositories share the one client taken from the registry. The remaining members of
// Services keep their default values.
QuickDeployController::Services QuickDeployController::Services::fromRegistry()
{
    std::shared_ptr<DioClient> dio = ServiceRegistry::instance().get<DioClient>();
    return Services { .orders = std::make_shared<DeployOrderRepository>(dio),
        .templates = std::make_shared<TemplatesRepositoryImpl>(dio) };
}

// The order is a preference: availableCurrencies() keeps it and defaultCurrency() takes the first
// match, so dollars come before mexal and mexal before bitcoin.
const QStringList& QuickDeployController::knownCoins()
{
    static const QStringList keys { CoinKey::usd, CoinKey::mexal, CoinKey::bitcoin };
    return keys;
}

QString QuickDeployController::currencyLabel(const QString& coin) { return coinTicker(coin); }

// A key without a label of its own is shown as it is, so a new secret still appears under its
// variable name.
QString QuickDeployController::secretLabel(const QString& envKey)
{
    if (envKey == QStringLiteral("JUPYTER_TOKEN"))
        return QStringLiteral("Jupyter password");
    if (envKey == QStringLiteral("WEBUI_PASSWORD"))
        return QStringLiteral("WebUI password");
    if (envKey == QStringLiteral("SSH_PASSWORD"))
        return QStringLiteral("SSH password");
    return envKey;
}

// Tells whether a refusal ends the attempt, in which case the pending key and secrets are dropped.
// Codes left out, such as "wait" or "database_error", keep them for a retry. The match is exact,
// and the codes mix hyphens and underscores, so a new one must be entered just as the service
// spells it.
bool QuickDeployController::isDefinitiveDeployError(const QString& code)
{
    static const QStringList codes { QStringLiteral("not_enough_balance"),
        QStringLiteral("insufficient_balance"), QStringLiteral("currency-not-allowed"),
        QStringLiteral("invalid_currency"), QStringLiteral("price_not_matching"),
        QStringLiteral("too_high_price"), QStringLiteral("too_low_price"),
        QStringLiteral("cant_rent_from_yourself"), QStringLiteral("you_already_have_spot_order"),
        QStringLiteral("server-dont-exist"), QStringLiteral("server-offline"),
        QStringLiteral("server-already-rented"), QStringLiteral("env_error"),
        QStringLiteral("env_too_long"), QStringLiteral("body_too_long"),
        QStringLiteral("invalid_data"), QStringLiteral("invalid_data13"),
        QStringLiteral("incomplete_data"), QStringLiteral("dockerhub-err"),
        QStringLiteral("dockerhub-bad-username"), QStringLiteral("dockerhub-bad-token") };
    return codes.contains(code);
}

// A code without an entry is shown raw, for example "Order failed (abc)". Having a text here is
// independent of being definitive: "reached_order_limit" has a text but does not end the attempt.
QString QuickDeployController::friendlyOrderError(const QString& code)
{
    static const QMap<QString, QString> texts {
        { QStringLiteral("you_already_have_spot_order"),
            QStringLiteral("You already have a spot bid on this server") },
        { QStringLiteral("too_low_price"), QStringLiteral("Bid is below the server minimum") },
        { QStringLiteral("too_high_price"),
            QStringLiteral("Bid exceeds the maximum allowed price") },
        { QStringLiteral("server-dont-exist"), QStringLiteral("This server is not available") },
        { QStringLiteral("server-offline"), QStringLiteral("This server is not available") },
        { QStringLiteral("server-already-rented"),
            QStringLiteral("This server is already rented") },
        { QStringLiteral("cant_rent_from_yourself"),
            QStringLiteral("Cannot rent your own server") },
        { QStringLiteral("not_enough_balance"),
            QStringLiteral("You don't have enough balance to create order") },
        { QStringLiteral("invalid_currency"),
            QStringLiteral("This currency is not accepted by the server") },
        { QStringLiteral("currency-not-allowed"),
            QStringLiteral("This currency is not accepted by the server") },
        { QStringLiteral("price_not_matching"),
            QStringLiteral("Price changed, tap Deploy to retry") },
        { QStringLiteral("reached_order_limit"),
            QStringLiteral("You have reached your order limit") },
        { QStringLiteral("reached_order_limit_per_day"),
            QStringLiteral("You have reached your daily order limit") },
        { QStringLiteral("env_error"), QStringLiteral("Invalid environment variables") },
        { QStringLiteral("env_too_long"), QStringLiteral("Environment variables too long") },
        { QStringLiteral("command_too_long"), QStringLiteral("Startup command too long") },
        { QStringLiteral("invalid_data"), QStringLiteral("Invalid order data") },
        { QStringLiteral("invalid_data13"), QStringLiteral("Invalid order data") },
        { QStringLiteral("incomplete_data"), QStringLiteral("Order request is incomplete") },
        { QStringLiteral("wait"), QStringLiteral("Try again a bit later") },
        { QStringLiteral("dockerhub-err"),
            QStringLiteral("Docker registry credentials are invalid") },
        { QStringLiteral("dockerhub-bad-username"),
            QStringLiteral("Docker registry credentials are invalid") },
        { QStringLiteral("dockerhub-bad-token"),
            QStringLiteral("Docker registry credentials are invalid") },
        { QStringLiteral("token_expired"),
            QStringLiteral("Your session expired. Please sign in again.") },
        { QStringLiteral("invalid_token"),
            QStringLiteral("Your session expired. Please sign in again.") },
        { QStringLiteral("parsing_error"),
            QStringLiteral("Your session expired. Please sign in again.") },
        { QStringLiteral("database_error"),
            QStringLiteral("Something went wrong. Please try again.") },
    };
    return texts.value(code, QStringLiteral("Order failed (%1)").arg(code));
}

// Identifies what is being deployed, so a repeated attempt can be recognised. It takes the
// template's environment before secrets are filled in; the resolved one would contain generated
// values and could not be compared with a fresh template. The template's id and name, the price
// and the order type are not part of it.
QString QuickDeployController::deploySignature(
    qint64 serverId, const QString& coin, const DeployTemplate& t)
{
    return QStringList { QString::number(serverId), coin, t.image, writtenPairs(t.ports),
        writtenPairs(t.env), t.command }
        .join(u'|');
}

// Only stores its arguments; no request goes out until start() is called.
QuickDeployController::QuickDeployController(MarketplaceServer server, double mexalUsd,
    double btcUsd, OrderType orderType, std::optional<SpotMarket> spotMarket, Services services,
    QObject* parent)
    : QObject(parent)
    , _server(std::move(server))
    , _mexalUsd(mexalUsd)
    , _btcUsd(btcUsd)
    , _orderType(orderType)
    , _spotMarket(std::move(spotMarket))
    , _services(std::move(services))
{
}

QuickDeployController::~QuickDeployController() = default;

// The two loads run independently and may finish in either order. Each announces its own result,
// so the panel is usable before they are done.
void QuickDeployController::start()
{
    runDetached(_loadCreationFees());
    runDetached(_loadUserTemplates());
}

// Walks the known coins rather than the server's list, so the result has the preferred order and
// leaves out coins this code has no price for.
QStringList QuickDeployController::availableCurrencies() const
{
    QStringList coins;
    for (const QString& coin : knownCoins()) {
        if (_server.allowedCoins().contains(coin))
            coins.append(coin);
    }
    return coins;
}

std::optional<QString> QuickDeployController::defaultCurrency() const
{
    const QStringList coins = availableCurrencies();
    return coins.isEmpty() ? std::nullopt : std::optional<QString>(coins.first());
}

// An explicit choice wins over the default. It needs no second check here, because
// setSelectedCurrency() only stores a coin from availableCurrencies(). None means the server
// accepts no known coin.
std::optional<QString> QuickDeployController::currencyInUse() const
{
    return _selectedCurrency ? _selectedCurrency : defaultCurrency();
}

// A spot price counts only for a coin the server also accepts; a price in another coin alone does
// not make spot orders available.
bool QuickDeployController::serverHasSpotPricing() const
{
    const json::Object* spot = json::getObject(_server.price(), "spot");
    if (!spot)
        return false;
    for (const QString& coin : availableCurrencies()) {
        const json::Value* value = spot->if_contains(json::fromQString(coin));
        if (value && json::number(*value))
            return true;
    }
    return false;
}

// For an on-demand order this is the price sent as the required one; for a spot order it is the
// lowest bid. An unknown coin gives 0.
double QuickDeployController::priceFor(const QString& coin) const
{
    if (_orderType == OrderType::spot)
        return spotMinBidFor(coin);
    // A price the service reported after a "price changed" answer replaces the listed one,
    // otherwise the next attempt would send the same outdated price again.
    if (const auto it = _priceOverrides.constFind(coin); it != _priceOverrides.constEnd())
        return *it;
    if (coin == CoinKey::usd)
        return _server.onDemandUsd();
    if (coin == CoinKey::mexal)
        return _server.onDemandMexal();
    if (coin == CoinKey::bitcoin)
        return _server.onDemandBtc();
    return 0;
}

// Converts the listed price to dollars with the rates given at construction: 0.0001 bitcoin at
// 60000 dollars gives 6. A coin other than dollars and bitcoin, or no coin, takes the mexal
// branch.
double QuickDeployController::usdPerDay() const
{
    const QString coin = currencyInUse().value_or(QString());
    if (_orderType == OrderType::onDemand) {
        if (coin == CoinKey::usd)
            return _server.onDemandUsd();
        if (coin == CoinKey::bitcoin)
            return _server.onDemandBtc() * _btcUsd;
        return _server.onDemandMexal() * _mexalUsd;
    }
    if (coin == CoinKey::usd)
        return _server.spotUsd();
    if (coin == CoinKey::bitcoin)
        return spotPriceFromMarketplaceData(CoinKey::bitcoin) * _btcUsd;
    return _server.spotMexal() * _mexalUsd;
}

// The minimum from the spot market data goes first. Without that data, or without an amount for
// this coin in it, the marketplace listing decides. Callers treat 0 as "no minimum known".
double QuickDeployController::spotMinBidFor(const QString& coin) const
{
    if (_spotMarket) {
        if (const std::optional<double> min = coinAmount(_spotMarket->server.minPricing, coin))
            return *min;
    }
    return spotPriceFromMarketplaceData(coin);
}

double QuickDeployController::spotPriceFromMarketplaceData(const QString& coin) const
{
    if (coin == CoinKey::usd)
        return _server.spotUsd();
    if (coin == CoinKey::mexal)
        return _server.spotMexal();
    if (coin == CoinKey::bitcoin) {
        // Bitcoin is read straight from the price object; a missing "spot" object or a missing
        // number gives 0.
        const json::Object* spot = json::getObject(_server.price(), "spot");
        const std::optional<double> btc = spot ? json::getNumber(*spot, "bitcoin") : std::nullopt;
        return btc.value_or(0);
    }
    return 0;
}

// A fee of zero is reported as none, as is a fee not loaded yet. The negated comparison also turns
// away NaN, which "<= 0" would let through.
std::optional<double> QuickDeployController::spotCreationFee(const QString& coin) const
{
    const auto it = _spotCreationFees.constFind(coin);
    if (it == _spotCreationFees.constEnd() || !(*it > 0))
        return std::nullopt;
    return *it;
}

// The first call for a coin fills its field with the minimum bid and stores that text; later calls
// return what is stored, so typed text survives a redraw. The storing matters because
// parsedSpotPrice() reads only stored texts. With no known minimum the field starts empty.
QString QuickDeployController::spotTextFor(const QString& coin)
{
    if (const auto it = _spotTexts.constFind(coin); it != _spotTexts.constEnd())
        return *it;
    const double min = spotMinBidFor(coin);
    const QString text = min > 0 ? coinAmountText(min, coin) : QString();
    _spotTexts.insert(coin, text);
    return text;
}

// Accepts a comma as the decimal sign: " 0,25 " is read as 0.25. No stored text for the coin means
// no bid.
std::optional<double> QuickDeployController::parsedSpotPrice(const QString& coin) const
{
    const auto it = _spotTexts.constFind(coin);
    if (it == _spotTexts.constEnd())
        return std::nullopt;
    const QString text = it->trimmed().replace(u',', u'.');
    return json::parseDecimalNumber(QStringView(text));
}

// The repository's own name rule decides, with its exception taken as "no". A template without an
// account name is not deletable. _deleteTemplate() relies on this before it reads the account
// name.
bool QuickDeployController::canDelete(const DeployTemplate& t)
{
    if (!t.accountName)
        return false;
    try {
        TemplatesRepositoryImpl::validateName(*t.accountName);
        return true;
    } catch (const TemplateException&) {
        return false;
    }
}

// Locked during a deploy, because _handleDeployOutcome() reads the order type after the answer
// arrives and would otherwise judge a spot order as an on-demand one.
void QuickDeployController::setOrderType(OrderType type)
{
    if (_deploying)
        return;
    if (type == OrderType::spot && !serverHasSpotPricing())
        return;
    _orderType = type;
    _error.reset();
    Q_EMIT changed();
}

void QuickDeployController::setSelectedCurrency(const QString& coin)
{
    // Refusing coins outside the available ones keeps the selection valid for currencyInUse().
    if (_deploying || !availableCurrencies().contains(coin))
        return;
    _selectedCurrency = coin;
    Q_EMIT changed();
}

void QuickDeployController::setSpotText(const QString& coin, const QString& text)
{
    // Only the removal of an error is announced; plain typing changes no other state, so it does
    // not trigger a redraw. The text is stored before the signal, so that listeners read the new
    // one.
    const bool hadError = _spotErrors.remove(coin) > 0;
    _spotTexts.insert(coin, text);
    if (hadError)
        Q_EMIT changed();
}

void QuickDeployController::clearError()
{
    _error.reset();
    Q_EMIT changed();
}

void QuickDeployController::closeCredentials()
{
    _shownCredentials.reset();
    Q_EMIT changed();
}

// Records the field's error itself, so a caller needs only the result. It announces a change on
// success too, since an older error may have gone.
bool QuickDeployController::validateSpotPrice(const QString& coin)
{
    const std::optional<double> bid = parsedSpotPrice(coin);
    // Written as "not greater than 0" so that NaN fails as well; infinity is caught by the finite
    // check.
    if (!bid || !std::isfinite(*bid) || !(*bid > 0)) {
        _spotErrors.insert(coin, QStringLiteral("Enter a valid price greater than 0"));
        Q_EMIT changed();
        return false;
    }
    const double min = spotMinBidFor(coin);
    // A bid equal to the minimum passes: with a minimum of 0.5, 0.4 is refused and 0.5 accepted. A
    // minimum of 0 means there is nothing to compare with.
    if (min > 0 && *bid < min) {
        _spotErrors.insert(coin,
            QStringLiteral("Min bid: %1 %2").arg(coinAmountText(min, coin), currencyLabel(coin)));
        Q_EMIT changed();
        return false;
    }
    _spotErrors.remove(coin);
    Q_EMIT changed();
    return true;
}

// Makes sure the pending fields belong to this deploy. _order() reads the environment and key from
// those fields, so this has to run before it.
std::pair<TextPairs, TextPairs> QuickDeployController::_resolveEnvForDeploy(
    const DeployTemplate& t, const QString& coin)
{
    const QString signature = deploySignature(_server.id(), coin, t);
    // Same server, coin and template content as the pending attempt: the key and secrets are
    // reused, so a retry repeats the earlier request instead of posing as a new order with other
    // passwords.
    if (_pendingIdempotencyKey && _pendingSignature == signature)
        return { _pendingEnv, _pendingSecrets };
    auto [env, secrets] = DeployTemplate::resolveDeploySecrets(t.env, _services.bytes);
    // The key and the signature are replaced together with the environment and secrets; a key left
    // beside another signature's values would name a different order.
    _pendingIdempotencyKey = newIdempotencyKey(_services.bytes);
    _pendingSignature = signature;
    _pendingEnv = env;
    _pendingSecrets = secrets;
    return { env, secrets };
}

// After this the next attempt gets a new key and newly resolved secrets. A caller that still needs
// the secrets must copy them first.
void QuickDeployController::_clearPendingDeploy()
{
    _pendingIdempotencyKey.reset();
    _pendingSignature.reset();
    _pendingEnv.clear();
    _pendingSecrets.clear();
}

DeployOrder QuickDeployController::_order(
    const DeployTemplate& t, const QString& coin, std::optional<double> spotBid) const
{
    DeployOrder order;
    order.serverId = _server.id();
    order.currency = coin;
    order.image = t.image;
    order.ports = t.ports;
    order.env = _pendingEnv;
    order.command = t.command;
    order.spotBid = spotBid;
    // Only an on-demand order carries the required price and the idempotency key; a spot order
    // carries its bid instead.
    if (!spotBid) {
        order.requiredPrice = priceFor(coin);
        order.idempotencyKey = _pendingIdempotencyKey.value_or(QString());
    }
    return order;
}

void QuickDeployController::_snack(const QString& text, QuickDeploySnackTone tone)
{
    if (_handoffs.snack)
        _handoffs.snack(text, tone);
}

// Ends the running deploy and unlocks the panel. The pending key and secrets are left alone, so
// the caller decides beforehand whether a retry may reuse them.
void QuickDeployController::_finishWithError(QString text)
{
    _error = std::move(text);
    _deploying = false;
    _deployingTemplateId.reset();
    Q_EMIT changed();
}

// Everything that can be refused locally is checked before the deploy is marked as running. The
// template is taken by value because the coroutine can outlive the caller's copy.
QCoro::Task<void> QuickDeployController::_deploy(DeployTemplate t)
{
    if (_deploying)
        co_return;
    if (serverRented()) {
        _snack(QStringLiteral("Server is currently rented"), QuickDeploySnackTone::warning);
        co_return;
    }
    if (t.isCustom) {
        _snack(
            QStringLiteral("Use the GPU tab to deploy a custom image"), QuickDeploySnackTone::info);
        // Closing without a value differs from the "true" passed after a placed order.
        if (_handoffs.close)
            _handoffs.close(std::nullopt);
        co_return;
    }
    // Becomes null when the controller is destroyed during a wait; it must be tested after each
    // co_await before a member is touched.
    const QPointer<QuickDeployController> self(this);
    // A template asking for less than 1 GB skips the question. One asking for 24 on a server with
    // 16 needs a yes, and without a confirm hand-off the answer stays no and nothing is deployed.
    if (t.minVramGb >= 1 && _server.gpuRam() < t.minVramGb) {
        bool yes = false;
        if (_handoffs.confirm) {
            // The local copy keeps the callable alive while the dialog is open, even if the
            // hand-offs are replaced or the controller goes away.
            const auto confirm = _handoffs.confirm;
            QString title = QStringLiteral("Low VRAM Warning");
            QString message = QStringLiteral("%1 recommends at least %2GB VRAM, but this server "
                                             "has %3GB. Deploy anyway?")
                                  .arg(t.name)
                                  .arg(t.minVramGb)
                                  .arg(_server.gpuRam());
            QString label = QStringLiteral("Deploy Anyway");
            yes = co_await confirm(std::move(title), std::move(message), std::move(label));
        }
        // The running flag is tested again because another deploy may have started while the
        // question was open. The pointer test must come first.
        if (!self || !yes || _deploying)
            co_return;
    }
    if (const std::optional<QString> invalid = t.validate()) {
        _error = *invalid;
        _pendingMessage.reset();
        Q_EMIT changed();
        co_return;
    }
    const std::optional<QString> coin = currencyInUse();
    if (!coin) {
        _error = QStringLiteral("No supported payment method");
        _pendingMessage.reset();
        Q_EMIT changed();
        co_return;
    }
    const bool spot = _orderType == OrderType::spot;
    if (spot && !validateSpotPrice(*coin))
        co_return;

    // Nothing waits between the last test of this flag and this line, so two calls on the same
    // thread cannot both get here.
    _deploying = true;
    _deployingTemplateId = t.id;
    _error.reset();
    _pendingMessage.reset();
    // The returned pair is not needed; _order() takes the values from the pending fields.
    _resolveEnvForDeploy(t, *coin);
    Q_EMIT changed();

    // Holding the repository locally keeps it alive for the request if the controller is destroyed
    // meanwhile.
    auto orders = _services.orders;
    try {
        std::optional<double> bid;
        if (spot) {
            bid = parsedSpotPrice(*coin);
            if (!bid)
                throw DeployFailure(QStringLiteral("Invalid spot bid price"));
        }
        DeployOrder order = _order(t, *coin, bid);
        const DeployOrderOutcome outcome = co_await orders->createOrder(std::move(order));
        if (!self)
            co_return;
        // The template and coin of this request are passed on, not the current selection. A
        // failure caught below leaves the pending key in place, so the same deploy can be tried
        // again with it.
        _handleDeployOutcome(outcome, t, *coin);
    } catch (const DeployFailure& failure) {
        if (self)
            _finishWithError(failure.text());
    } catch (const AppException& failure) {
        if (self)
            _finishWithError(withoutFirstExceptionPrefix(failure.text()));
    } catch (const std::exception& failure) {
        if (self)
            _finishWithError(withoutFirstExceptionPrefix(QString::fromUtf8(failure.what())));
    }
}

// Runs while the deploy is still marked as running, and each branch releases it. The branches
// differ mainly in whether the pending key and secrets survive: they are cleared once the order
// counts as placed, the on-demand price changed or the refusal is definitive, and kept otherwise.
void QuickDeployController::_handleDeployOutcome(
    const DeployOrderOutcome& outcome, const DeployTemplate& t, const QString& coin)
{
    using Kind = DeployOrderOutcome::Kind;
    if (outcome.kind == Kind::placed) {
        // Copied before the clearing, which empties the pending secrets.
        const TextPairs secrets = _pendingSecrets;
        _clearPendingDeploy();
        _orderPlaced = true;
        // With secrets to show, the close hand-off is not called, since the user still has to copy
        // them; without any, the panel is closed.
        if (!secrets.isEmpty()) {
            _deploying = false;
            _deployingTemplateId.reset();
            _error.reset();
            _pendingMessage.reset();
            _shownCredentials = secrets;
            Q_EMIT changed();
            _snack(QStringLiteral("%1 deployed — save your credentials above").arg(t.name),
                QuickDeploySnackTone::success);
            return;
        }
        _deploying = false;
        _deployingTemplateId.reset();
        Q_EMIT changed();
        if (_handoffs.windowSnack)
            _handoffs.windowSnack(QStringLiteral("%1 deployed successfully").arg(t.name));
        if (_handoffs.close)
            _handoffs.close(true);
        return;
    }
    // Treated as placed: the key is dropped so that it is not used again, and any secrets are
    // shown. The panel stays open with a notice in place of an error.
    if (outcome.kind == Kind::unverified) {
        const TextPairs secrets = _pendingSecrets;
        _clearPendingDeploy();
        _orderPlaced = true;
        _deploying = false;
        _deployingTemplateId.reset();
        _error.reset();
        _shownCredentials = secrets.isEmpty() ? std::nullopt : std::optional<TextPairs>(secrets);
        _pendingMessage = QStringLiteral("Order placed. Pending verification — this can take a "
                                         "moment. Check My Orders for status.");
        Q_EMIT changed();
        return;
    }
    // The pending data is kept here, so for an on-demand order a retry with unchanged content
    // sends the same key and environment.
    if (outcome.kind == Kind::unknown) {
        // The spot body carries no key, so the service cannot tell a retry from a new bid.
        _finishWithError(_orderType == OrderType::spot
                ? QStringLiteral("Request did not complete. Check My Orders before trying again.")
                : QStringLiteral("Request did not complete. Tap Retry to try again with the "
                                 "same idempotency key."));
        return;
    }
    // The next on-demand attempt has another required price and so is a new request with a new
    // key. For a spot order this outcome is handled like any other refusal code below.
    if (outcome.kind == Kind::priceChanged && _orderType == OrderType::onDemand) {
        _clearPendingDeploy();
        if (outcome.newPrice) {
            // priceFor() returns this from now on: if 2.00 was listed and 2.50 is reported, the
            // next order requires 2.50.
            _priceOverrides.insert(coin, *outcome.newPrice);
            _finishWithError(
                QStringLiteral("Price changed to %1 %2. Tap Deploy to retry.")
                    .arg(coinAmountText(*outcome.newPrice, coin), currencyLabel(coin)));
        } else {
            _finishWithError(QStringLiteral("Price changed. Tap Deploy to retry."));
        }
        return;
    }
    if (isDefinitiveDeployError(outcome.code))
        _clearPendingDeploy();
    _finishWithError(friendlyOrderError(outcome.code));
}

// Until this finishes, spotCreationFee() reports no fee for the coins.
QCoro::Task<void> QuickDeployController::_loadCreationFees()
{
    const QPointer<QuickDeployController> self(this);
    auto templates = _services.templates;
    const QMap<QString, double> fees = co_await templates->fetchSpotCreationFees();
    if (!self)
        co_return;
    _spotCreationFees = fees;
    Q_EMIT changed();
}

QCoro::Task<void> QuickDeployController::_loadUserTemplates()
{
    const QPointer<QuickDeployController> self(this);
    auto templates = _services.templates;
    const std::optional<QList<DeployTemplate>> list = co_await templates->fetchUserTemplates();
    if (!self)
        co_return;
    // No list leaves the templates already shown in place, while an empty list replaces them. The
    // loading flag is cleared in both cases, so the page does not wait forever.
    if (list)
        _userTemplates = *list;
    _loadingUserTemplates = false;
    Q_EMIT changed();
}

QCoro::Task<void> QuickDeployController::_saveAsTemplate(DeployTemplate t)
{
    // A save is not started while the list is being read again after a lost reply, as it is not
    // yet known what the account holds.
    if (rereadingTemplates())
        co_return;
    if (const std::optional<QString> invalid = t.validate()) {
        _snack(*invalid, QuickDeploySnackTone::error);
        co_return;
    }
    if (!_handoffs.promptName)
        co_return;
    const QPointer<QuickDeployController> self(this);
    const auto prompt = _handoffs.promptName;
    const std::optional<QString> name = co_await prompt(t.name);
    if (!self || !name)
        co_return;
    // The first attempt never overwrites; a name already taken is settled in _persistTemplate().
    co_await _persistTemplate(std::move(t), *name, false);
}

// Saves, and if the name is taken asks and calls itself once more with overwriting allowed. A lost
// reply leads to a reread instead of a success or error message.
QCoro::Task<void> QuickDeployController::_persistTemplate(
    DeployTemplate t, QString name, bool overwrite)
{
    const QPointer<QuickDeployController> self(this);
    auto templates = _services.templates;
    // C++ does not allow co_await inside a catch handler, so the handlers only note what happened
    // and the waiting steps follow after the try block.
    bool nameInUse = false;
    std::optional<QString> unknown;
    try {
        co_await templates->saveTemplate(
            name, overwrite, TemplatesRepositoryImpl::buildTemplateObject(t));
    } catch (const NameInUseException&) {
        nameInUse = true;
    } catch (const TemplateException& failure) {
        if (self)
            _snack(failure.text(), QuickDeploySnackTone::error);
        co_return;
    } catch (const OutcomeUnknownException& lost) {
        unknown = lost.text();
    }
    if (!self)
        co_return;
    if (unknown) {
        co_await _rereadTemplatesAfter(*unknown);
        co_return;
    }
    const QString trimmed = name.trimmed();
    if (!nameInUse) {
        _snack(QStringLiteral("Template \"%1\" saved").arg(trimmed), QuickDeploySnackTone::success);
        co_await _loadUserTemplates();
        co_return;
    }
    if (!_handoffs.confirm)
        co_return;
    const auto confirm = _handoffs.confirm;
    QString title = QStringLiteral("Name in use");
    QString message
        = QStringLiteral("A template named \"%1\" already exists. Overwrite it?").arg(trimmed);
    QString label = QStringLiteral("Overwrite template");
    const bool yes = co_await confirm(std::move(title), std::move(message), std::move(label));
    if (!self || !yes)
        co_return;
    // Overwriting uses the trimmed name, the one the question showed.
    co_await _persistTemplate(std::move(t), trimmed, true);
}

QCoro::Task<void> QuickDeployController::_deleteTemplate(DeployTemplate t)
{
    // canDelete() also guarantees that the account name is present, which the removal below
    // dereferences.
    if (!canDelete(t) || !_handoffs.confirm || rereadingTemplates())
        co_return;
    const QPointer<QuickDeployController> self(this);
    const auto confirm = _handoffs.confirm;
    QString title = QStringLiteral("Delete template");
    QString message
        = QStringLiteral("Delete the template \"%1\"? This cannot be undone.").arg(t.name);
    QString label = QStringLiteral("Delete template");
    const bool yes = co_await confirm(std::move(title), std::move(message), std::move(label));
    if (!self || !yes)
        co_return;
    auto templates = _services.templates;
    std::optional<QString> unknown;
    try {
        // The account name identifies the template to the repository; the display name is used
        // only in the messages.
        co_await templates->removeTemplate(*t.accountName);
    } catch (const TemplateException& failure) {
        if (self)
            _snack(failure.text(), QuickDeploySnackTone::error);
        co_return;
    } catch (const OutcomeUnknownException& lost) {
        unknown = lost.text();
    }
    if (!self)
        co_return;
    if (unknown) {
        co_await _rereadTemplatesAfter(*unknown);
        co_return;
    }
    _snack(QStringLiteral("Template \"%1\" deleted").arg(t.name), QuickDeploySnackTone::success);
    co_await _loadUserTemplates();
}

// For a write whose reply was lost: warns, then fetches the list so the page shows what the
// account really holds.
QCoro::Task<void> QuickDeployController::_rereadTemplatesAfter(QString unknown)
{
    const QPointer<QuickDeployController> self(this);
    _snack(unknown, QuickDeploySnackTone::warning);
    // A count rather than a flag, since a save and a delete begun earlier can both end up here: it
    // goes to 2, and the first to finish leaves 1, so the state lasts until the second is done.
    ++_templateRereads;
    Q_EMIT changed();
    co_await _loadUserTemplates();
    if (!self)
        co_return;
    --_templateRereads;
    Q_EMIT changed();
}

void QuickDeployController::_copySecret(const QString& label, const QString& value)
{
    if (_handoffs.copySecret)
        _handoffs.copySecret(value);
    // The message names only the label; the secret itself goes to the hand-off alone.
    _snack(QStringLiteral("%1 copied").arg(label), QuickDeploySnackTone::success);
}
