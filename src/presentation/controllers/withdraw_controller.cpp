/*
 * Drives a withdrawal from the typed fields to the service's answer. start() picks the fee, asset
 * and network, loading the network for USD, or for MEXAL when the inputs carry no valid id; the
 * setters then change the fields and emit changed(). submit() has _check validate the fields and
 * build the request, sends it, and passes the outcome to _finish, which picks the signals and
 * where the text goes. Amounts are typed with the fee included, while the limits and the request
 * use the net after the fee. Dismissing does not cancel a request in flight; its result is still
 * reported.
 */
#include "presentation/controllers/withdraw_controller.h"

#include "core/services/service_locator.h"
#include "core/utils/number_format.h"
#include "core/validators/withdraw_address.h"
#include "domain/entities/coin_vocabulary.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/repositories/rent_repository_impl.h"
#include "platform/async.h"
#include "platform/http_client.h"

#include <QPointer>

#include <cmath>

namespace {

// Compares with the ASCII digits because QChar::isDigit would also accept digits of other scripts.
// Spaces are not skipped here; _check trims the code first.
bool isSixDigits(const QString& code)
{
    if (code.size() != 6)
        return false;
    for (const QChar c : code) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// The sign of amount - bound with the bound taken as the service sent it; none for NaN.
std::optional<int> compareWithBound(const ExactDecimal& amount, double bound)
{
    // With no result the callers' tests fail, so a NaN limit refuses the amount instead of letting
    // it through.
    if (std::isnan(bound))
        return std::nullopt;
    if (const auto exact = ExactDecimal::fromDouble(bound))
        return amount.compare(*exact);
    // A bound without an exact decimal form, such as infinity, is decided by its sign: an amount
    // counts as below a positive bound and above any other.
    return bound > 0 ? -1 : 1;
}

// An exact amount rounded once to `decimals`, with its ticker; the double's own rounding when the
// units do not fit.
QString amountText(
    const std::optional<ExactDecimal>& exact, double value, int decimals, const QString& ticker)
{
    const auto units = exact ? exact->roundedUnits(decimals) : std::nullopt;
    return (units ? unitsText(*units, decimals) : Format::fixed(value, decimals)) + u' ' + ticker;
}

// A missing or non-numeric unit counts as 0, so formatCooldown can work with a partial reply.
qint64 cooldownUnit(const json::Object& result, const char* key)
{
    const json::Value* value = json::find(result, json::key(key));
    return value ? json::truncatedNumber(*value).value_or(0) : 0;
}

} // namespace

WithdrawController::Services WithdrawController::Services::fromRegistry()
{
    ServiceRegistry& registry = ServiceRegistry::instance();
    return { registry.find<RentRepository>(), registry.find<MarketplaceRepository>() };
}

WithdrawController::WithdrawController(
    WithdrawDialogInputs inputs, Services services, QObject* parent)
    : QObject(parent)
    , _inputs(std::move(inputs))
    , _services(std::move(services))
{
}

void WithdrawController::start()
{
    _effectiveFee = _inputs.withdrawalFee;
    if (!_inputs.acceptedTokens.isEmpty())
        _selectedAsset = _inputs.acceptedTokens.first();
    if (_inputs.coinKey == CoinKey::usd) {
        runDetached(_loadNetworks());
    } else if (_inputs.coinKey == CoinKey::mexal) {
        // An id below 1 is treated like a missing one and the network is looked up. With a valid
        // id nothing is loaded, and the MEXAL fee only fills in when the inputs gave no
        // withdrawalFee.
        if (_inputs.mexalNetworkId && *_inputs.mexalNetworkId >= 1) {
            _selectedNetworkId = _inputs.mexalNetworkId;
            if (!_effectiveFee && _inputs.mexalWithdrawalFee)
                _effectiveFee = _inputs.mexalWithdrawalFee;
        } else {
            runDetached(_loadMexalNetwork());
        }
    }
    Q_EMIT changed();
}

void WithdrawController::dismiss()
{
    _dismissed = true;
    // With a request in flight settled() is held back; _finish emits it after the outcome has been
    // passed to _notice.
    if (!_submitting)
        Q_EMIT settled();
}

void WithdrawController::awaitBalance()
{
    _awaitingBalance = true;
    Q_EMIT changed();
}

void WithdrawController::setBalance(double balance)
{
    _inputs.balance = balance;
    _awaitingBalance = false;
    Q_EMIT changed();
}

void WithdrawController::setAmount(const QString& text)
{
    _amount = text;
    Q_EMIT changed();
}

void WithdrawController::selectNetwork(qint64 id)
{
    _selectedNetworkId = id;
    Q_EMIT changed();
}

void WithdrawController::selectAsset(const QString& asset)
{
    const QStringList entries = assetEntries();
    // first() is valid here because assetEntries() falls back to two fixed tokens when the
    // accepted list is empty.
    _selectedAsset = asset.isEmpty() ? entries.first() : asset;
    Q_EMIT changed();
}

QList<WithdrawNetworkEntry> WithdrawController::networkEntries() const
{
    QList<WithdrawNetworkEntry> entries;
    for (const json::Object& network : _usdNetworks) {
        // A network without a readable id is still listed, under id 0; for an EVM coin _check then
        // refuses that choice, as it wants an id above 0.
        const qint64 id = usdNetworkId(network).value_or(0);
        const auto name = json::getString(network, "network");
        const QString label = name ? *name : u"Network " + QString::number(id);
        entries.append({ networkLabelWithStandard(label, id), id });
    }
    return entries;
}

QStringList WithdrawController::assetEntries() const
{
    if (!_inputs.acceptedTokens.isEmpty())
        return _inputs.acceptedTokens;
    return { QStringLiteral("USDT"), QStringLiteral("USDC") };
}

QString WithdrawController::availableText() const
{
    return u"Available: " + Format::balance(_inputs.balance, displayDecimals(_inputs.ticker)) + u' '
        + _inputs.ticker;
}

QString WithdrawController::addressHint() const
{
    if (_inputs.coinKey == CoinKey::bitcoin)
        return QStringLiteral("bc1... or 1...");
    if (const auto standard = tokenStandardFor(_selectedNetworkId))
        return u"0x... (" + *standard + u" address)";
    return QStringLiteral("0x...");
}

// Shown only while there is no breakdown to carry the fee: once the typed amount yields
// breakdownRows(), this line gives way to them. A zero fee shows nothing.
std::optional<QString> WithdrawController::feeLine() const
{
    if (breakdownRows() || _fee() <= 0)
        return std::nullopt;
    return u"Network fee: "
        + amountText(ExactDecimal::fromDouble(_fee()), _fee(), displayDecimals(_inputs.ticker),
            _inputs.ticker);
}

std::optional<WithdrawBreakdownRows> WithdrawController::breakdownRows() const
{
    const auto breakdown = WithdrawBreakdown::fromAmount(_amount, _fee());
    const auto amount = TypedAmount::parse(_amount);
    if (!breakdown || !amount)
        return std::nullopt;
    // "You send" is the body's "amount", cut toward zero again should fewer decimals show.
    const int decimals = displayDecimals(_inputs.ticker);
    const int scale = coinLimits(_inputs.coinKey, _inputs.limits).decimals;
    // The net is taken at the coin's own scale, as _check does, and only then cut to the shown
    // decimals. At scale 8 with 2 shown, 123987654 units read 1.23, not 1.24, so the row never
    // promises more than is sent.
    const auto net = amount->netUnits(breakdown->fee, scale);
    const auto shownNet
        = net ? ExactDecimal::fromUnits(*net, scale).truncatedUnits(decimals) : std::nullopt;
    // The floating-point figure steps in only when the exact units could not be formed.
    const QString send
        = shownNet ? unitsText(*shownNet, decimals) : Format::balance(breakdown->receive, decimals);
    return WithdrawBreakdownRows { send + u' ' + _inputs.ticker,
        amountText(
            ExactDecimal::fromDouble(breakdown->fee), breakdown->fee, decimals, _inputs.ticker),
        amountText(amount->value(), breakdown->total, decimals, _inputs.ticker) };
}

// The built-in values are decimals, minimum and maximum, with a general set for other coins. The
// service may replace either bound on its own, but never the decimals: for USD, a service minimum
// of 25 with no maximum gives 2, 25 and 50000.
WithdrawCoinLimits WithdrawController::coinLimits(
    const QString& coinKey, const std::optional<CoinWithdrawLimits>& service)
{
    WithdrawCoinLimits limits { 8, 0, 1000000000 };
    if (coinKey == CoinKey::bitcoin)
        limits = { 8, 0.0001, 0.1 };
    else if (coinKey == CoinKey::mexal)
        limits = { 5, 200, 30000 };
    else if (coinKey == CoinKey::usd)
        limits = { 2, 10, 50000 };
    if (service) {
        limits.minimum = service->withdrawalMin.value_or(limits.minimum);
        limits.maximum = service->withdrawalMax.value_or(limits.maximum);
    }
    return limits;
}

int WithdrawController::displayDecimals(const QString& ticker)
{
    if (ticker == u"BTC")
        return 8;
    if (ticker == u"MEXAL")
        return 5;
    return 2;
}

// Drops trailing zeros: 0.0001 at 8 decimals goes from 0.00010000 to 0.0001, and 200 at 5 decimals
// from 200.00000 to 200.
QString WithdrawController::formatLimit(double value, int decimals)
{
    QString text = Format::fixed(value, decimals);
    // Without a decimal point the zeros are part of the number, so chopping would turn 50000 into
    // 5; with an exponent they belong to the power of ten.
    if (!text.contains(u'.') || text.contains(u'e'))
        return text;
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// Shows at most two units, starting at the largest one above 0: 1 day, 0 hours and 30 minutes give
// "1d 0h", and the minutes are dropped. With no unit above 0 there is no text, and the caller uses
// its general sentence.
std::optional<QString> WithdrawController::formatCooldown(const json::Value* result)
{
    if (!result || !result->is_object())
        return std::nullopt;
    const json::Object& units = result->get_object();
    const qint64 days = cooldownUnit(units, "days");
    const qint64 hours = cooldownUnit(units, "hours");
    const qint64 minutes = cooldownUnit(units, "minutes");
    if (days > 0)
        return QString::number(days) + u"d " + QString::number(hours) + u'h';
    if (hours > 0)
        return QString::number(hours) + u"h " + QString::number(minutes) + u'm';
    if (minutes > 0)
        return QString::number(minutes) + u'm';
    return std::nullopt;
}

// Turns the service's error code into a sentence for the user. Limit and waiting-time codes quote
// the figure found in details and fall back to a sentence without it; an unknown code is shown as
// it came.
QString WithdrawController::mapWithdrawError(
    const QString& code, const json::Object& details, const QString& ticker, int decimals)
{
    // Gives nothing for a missing or non-numeric field, which selects the sentence without a
    // figure.
    const auto limitText = [&](const char* key) -> std::optional<QString> {
        const json::Value* value = json::find(details, json::key(key));
        const auto number = value ? json::number(*value) : std::nullopt;
        if (!number)
            return std::nullopt;
        return formatLimit(*number, decimals) + u' ' + ticker;
    };
    if (code == u"incomplete_data")
        return QStringLiteral("Missing required field.");
    if (code == u"invalid_coin")
        return QStringLiteral("Unsupported coin.");
    if (code == u"invalid_address")
        return QStringLiteral("Invalid destination address.");
    if (code == u"insufficient_balance")
        return QStringLiteral("Insufficient balance (including network fee).");
    if (code == u"invalid_mfa_code" || code == u"invalid-authenticator" || code == u"invalid_2fa")
        return QStringLiteral("Invalid 2FA code.");
    if (code == u"missed_2fa")
        return QStringLiteral("Enable 2FA in account settings to withdraw.");
    if (code == u"rate_limited" || code == u"too_many_requests")
        return QStringLiteral("Too many requests. Try again later.");
    if (code == u"invalid_evm_network_id")
        return QStringLiteral("Invalid network.");
    if (code == u"evm_network_id_required")
        return QStringLiteral("Select a network.");
    if (code == u"maintenance")
        return QStringLiteral("Withdrawals temporarily disabled. Try later.");
    if (code == u"new_account") {
        if (const auto cooldown = formatCooldown(json::find(details, "result")))
            return u"Account too new. Wait " + *cooldown + u" before withdrawing.";
        return QStringLiteral("Withdrawals locked for new accounts.");
    }
    if (code == u"amount_too_low") {
        if (const auto limit = limitText("min_withdraw_amount"))
            return u"Minimum withdrawal is " + *limit + u'.';
        return QStringLiteral("Amount below minimum withdrawal.");
    }
    if (code == u"amount_too_high") {
        if (const auto limit = limitText("max_withdraw_amount"))
            return u"Maximum withdrawal is " + *limit + u'.';
        return QStringLiteral("Amount above maximum withdrawal.");
    }
    if (code == u"amount_too_high_per_day") {
        if (const auto limit = limitText("max_withdraw_per_day"))
            return u"Daily withdrawal limit is " + *limit + u'.';
        return QStringLiteral("Daily withdrawal limit reached.");
    }
    if (code == u"invalid_amount")
        return QStringLiteral("Invalid amount.");
    return u"Withdrawal failed (" + code + u").";
}

// Returns the first failure's text, or nothing when all checks pass; only then is request filled.
// The order of the checks decides which message the user sees when several fields are wrong.
std::optional<QString> WithdrawController::_check(WithdrawRequest& request) const
{
    const QString& ticker = _inputs.ticker;
    const QString address = _address.trimmed();
    const QString code = _code.trimmed();
    const WithdrawCoinLimits limits = coinLimits(_inputs.coinKey, _inputs.limits);
    const int scale = limits.decimals;
    const double fee = _fee();

    if (!validateWithdrawAddress(_inputs.coinKey, address))
        return u"Invalid " + ticker + u" address";
    const auto amount = TypedAmount::parse(_amount);
    if (!amount || amount->isZero())
        return QStringLiteral("Enter a positive amount");
    // The typed amount includes the fee, so it has to be larger for anything to be left to send.
    // An amount equal to the fee is refused too.
    if (amount->compare(fee) <= 0)
        return u"Amount must exceed the network fee (" + formatLimit(fee, scale) + u' ' + ticker
            + u')';
    // None only for a net beyond 64-bit units: far above any maximum. The bounds are compared
    // as the service sent them, never rounded to the coin's decimals first.
    const auto net = amount->netUnits(fee, scale);
    // The empty decimal merely stands in when there is no net; both tests below look at net as
    // well, so it never decides the result.
    const ExactDecimal sent = net ? ExactDecimal::fromUnits(*net, scale) : ExactDecimal();
    const auto overMinimum = compareWithBound(sent, limits.minimum);
    // The limit applies to what is left after the fee: with a minimum of 10 and a fee of 1, typing
    // 10.5 leaves 9.5 and is refused, while 11 leaves exactly 10 and passes. A missing net is left
    // for the maximum check.
    if (net && !(overMinimum && *overMinimum >= 0))
        return u"Minimum withdrawal is " + formatLimit(limits.minimum, scale) + u' ' + ticker
            + u" (after fee)";
    const auto overMaximum = compareWithBound(sent, limits.maximum);
    // A net too large for its units ends here with the maximum message. Past this point net holds
    // a value, which the request below relies on.
    if (!net || !(overMaximum && *overMaximum <= 0))
        return u"Maximum withdrawal is " + formatLimit(limits.maximum, scale) + u' ' + ticker
            + u" (after fee)";
    // Extra digits are refused rather than cut off: 12.345 USD fails at scale 2. This counts typed
    // digits, not the value.
    if (amount->fractionDigits() > scale)
        return u"Max " + QString::number(scale) + u" decimal places for " + ticker;
    // The balance as the service gave it: rounding it to the coin's decimals could round it up.
    if (amount->compare(_inputs.balance) > 0)
        return QStringLiteral("Amount exceeds balance");
    if (!isSixDigits(code))
        return QStringLiteral("2FA code must be 6 digits");
    const bool evm = isEvmCoin(_inputs.coinKey);
    if (evm && !(_selectedNetworkId && *_selectedNetworkId > 0))
        return QStringLiteral("Select a network");

    request = WithdrawRequest {};
    request.coin = _inputs.coinKey;
    // The request carries the net, not the typed figure: 100 typed with a fee of 1 sends 99.
    request.amount = unitsText(*net, scale);
    request.address = address;
    request.mfaCode = code;
    if (evm)
        request.evmNetworkId = *_selectedNetworkId;
    // The token choice is sent for USD alone; for other coins the field keeps its default.
    if (_inputs.coinKey == CoinKey::usd)
        request.asset = _selectedAsset;
    return std::nullopt;
}

QCoro::Task<void> WithdrawController::submit()
{
    if (!canSubmit() || _dismissed)
        co_return;
    WithdrawRequest request;
    if (auto failure = _check(request)) {
        _error = std::move(failure);
        Q_EMIT changed();
        co_return;
    }
    // Set before the request is awaited, so that a dismiss() in the meantime leaves settled() to
    // _finish.
    _submitting = true;
    _error.reset();
    Q_EMIT changed();

    QPointer<WithdrawController> self(this);
    auto rent = _services.rent;
    QString text;
    bool success = false;
    bool unknown = false;
    try {
        // A refusal by the service arrives as a normal reply with ok false, whereas the handlers
        // below deal with exceptions.
        const WithdrawReply reply = co_await rent->withdraw(std::move(request));
        success = reply.ok;
        text = success ? QStringLiteral("Withdrawal requested")
                       : mapWithdrawError(reply.errorCode, reply.details, _inputs.ticker,
                           coinLimits(_inputs.coinKey, _inputs.limits).decimals);
    } catch (const HttpError& error) {
        // The service takes no key that would make a second withdrawal safe: once the request
        // may have reached it, only the history tells whether the coins left.
        unknown = !error.response() && error.mayHaveReachedService();
        // Retrying is suggested only when an HTTP response came back or the request cannot have
        // reached the service.
        text = unknown ? QStringLiteral("The withdrawal may have gone through. Check your "
                                        "transaction history before trying again.")
                       : QStringLiteral("Network error. Please try again.");
    } catch (...) {
        text = QStringLiteral("Network error. Please try again.");
    }
    if (!self)
        co_return;
    // An unknown outcome counts as moved but not as success: fundsMayHaveMoved() is emitted, yet
    // the text is shown as an error.
    _finish(text, success, success || unknown);
}

// Ends a submission. Possible movement of funds is signalled first, whatever follows. After a
// dismissal the text goes to _notice and settled() closes the sequence; otherwise success emits
// succeeded(), and a failure stays in _error so the user can correct the fields and submit again.
void WithdrawController::_finish(const QString& text, bool success, bool moved)
{
    _submitting = false;
    if (moved)
        Q_EMIT fundsMayHaveMoved();
    if (_dismissed) {
        // _notice is optional; without it the text is dropped, but the signals are still emitted.
        if (_notice)
            _notice(text, success);
        Q_EMIT settled();
        return;
    }
    if (success) {
        if (_notice)
            _notice(text, true);
        Q_EMIT succeeded();
        return;
    }
    _error = text;
    Q_EMIT changed();
}

QCoro::Task<void> WithdrawController::_loadNetworks()
{
    _networkLoading = true;
    Q_EMIT changed();
    QPointer<WithdrawController> self(this);
    auto marketplace = _services.marketplace;
    QList<json::Object> networks;
    if (marketplace)
        networks = co_await marketplace->fetchUsdNetworks();
    // The object may have been destroyed or dismissed during the fetch; in both cases the reply is
    // dropped and no state changes.
    if (!self || _dismissed)
        co_return;
    _usdNetworks = std::move(networks);
    // The first network is preselected, replacing any earlier choice. An empty list, also the
    // result of having no marketplace service, clears the selection.
    _selectedNetworkId = _usdNetworks.isEmpty() ? std::nullopt : usdNetworkId(_usdNetworks.first());
    _networkLoading = false;
    Q_EMIT changed();
}

// Looks up the MEXAL network and fee when start() got no usable id. A failed fetch is swallowed
// and handled like a missing service: token stays empty, the selection and fee keep their values,
// and loading still ends.
QCoro::Task<void> WithdrawController::_loadMexalNetwork()
{
    _networkLoading = true;
    Q_EMIT changed();
    QPointer<WithdrawController> self(this);
    auto rent = _services.rent;
    std::optional<MexalTokenInfo> token;
    try {
        if (rent)
            token = co_await rent->fetchMexalToken();
    } catch (...) {
    }
    if (!self || _dismissed)
        co_return;
    if (token) {
        _selectedNetworkId = token->networkId;
        _effectiveFee = token->withdrawalFee;
    }
    _networkLoading = false;
    Q_EMIT changed();
}
