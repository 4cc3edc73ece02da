/*
 * Checks the price and rental length typed into the onboarding form and turns a form that passes
 * into an onboarding token. The limits that the checks use and the authorisation that goes into
 * the token both come from the load, so a successful _load belongs before _generate. Each change
 * of the state is followed by changed(), from which a view can read it again.
 */
#include "presentation/controllers/hiveos_onboarding_controller.h"

#include "core/utils/number_format.h"
#include "infrastructure/repositories/hiveos_onboarding_repository_impl.h"

#include <QPointer>

#include <cmath>

namespace hiveos_form {

QString _trim(double value) { return hiveosNumberText(value); }

std::optional<QString> _validatePrice(const QString& text, const HiveosOnboardingLimits& limits)
{
    const std::optional<double> price = json::parseDecimalNumber(QStringView(text).trimmed());
    // NaN compares false with both limits, so the range check below would let it through.
    if (!price || std::isnan(*price))
        return QStringLiteral("Enter a valid amount in USD.");
    if (*price < limits.minPriceUsd || *price > limits.maxPriceUsd)
        return QStringLiteral("Price must be between ") + _trim(limits.minPriceUsd)
            + QStringLiteral(" and ") + _trim(limits.maxPriceUsd) + QStringLiteral(" $.");
    return std::nullopt;
}

std::optional<QString> _validateMrl(const QString& text, const HiveosOnboardingLimits& limits)
{
    const std::optional<qint64> hours = json::parseDecimalInteger(QStringView(text).trimmed());
    if (!hours)
        return QStringLiteral("Enter a whole number of hours.");
    if (*hours < limits.minMrl || *hours > limits.maxMrl)
        return QStringLiteral("Max rental length must be between ") + QString::number(limits.minMrl)
            + QStringLiteral(" and ") + QString::number(limits.maxMrl) + QStringLiteral(" hours.");
    return std::nullopt;
}

std::optional<QString> mexalEquivalentHint(const QString& priceText, double mexalUsdPrice)
{
    // The negated comparison turns away NaN as well as zero and negative prices, none of which can
    // serve as the divisor below.
    if (!(mexalUsdPrice > 0))
        return std::nullopt;
    const std::optional<double> price = json::parseDecimalNumber(QStringView(priceText).trimmed());
    if (!price || !std::isfinite(*price) || *price < 0)
        return std::nullopt;
    // A price of 5 with MEXAL at 0.02 gives 5 / 0.02 = 250, shown with five decimals.
    return QStringLiteral("≈ ") + Format::fixed(*price / mexalUsdPrice, 5)
        + QStringLiteral(" MEXAL");
}

} // namespace hiveos_form

HiveosOnboardingController::HiveosOnboardingController(
    std::shared_ptr<HiveosOnboardingRepositoryImpl> repository, QObject* parent)
    : QObject(parent)
    , _repository(std::move(repository))
{
}

QCoro::Task<void> HiveosOnboardingController::_load()
{
    // A newer load raises the member further, which tells this one after its awaits that it is
    // outdated.
    const int generation = ++_generation;
    _loading = true;
    _error.reset();
    Q_EMIT changed();
    QPointer<HiveosOnboardingController> self(this);
    // The local copy keeps the repository alive across the awaits even if the controller is
    // destroyed meanwhile.
    auto repository = _repository;
    std::optional<QString> failure;
    QString auth;
    HiveosOnboardingLimits limits;
    try {
        // Both replies wait in locals, so a failure of the second leaves the held authorisation
        // and limits as they were.
        auth = co_await repository->fetchOnboardingAuth();
        limits = co_await repository->fetchLimits();
    } catch (const HiveosOnboardingException& error) {
        failure = error.message();
    }
    // The order matters: _generation may only be read once self shows that the controller still
    // exists.
    if (!self || generation != _generation)
        co_return;
    _loading = false;
    if (failure) {
        _error = failure;
    } else {
        _auth = auth;
        _limits = limits;
    }
    Q_EMIT changed();
}

HiveosOnboardingController::FieldErrors HiveosOnboardingController::_generate(const Form& form)
{
    FieldErrors errors { hiveos_form::_validatePrice(form.price, _limits),
        hiveos_form::_validateMrl(form.mrl, _limits) };
    if (!errors.ok())
        return errors;
    _generating = true;
    Q_EMIT changed();
    // Dereferencing without a check is allowed because _validatePrice has just parsed the same
    // trimmed text; the rental length below relies on _validateMrl in the same way.
    const double price = *json::parseDecimalNumber(QStringView(form.price).trimmed());
    HiveosOnboardingConfig config;
    config.auth = _auth;
    config.keepParams = form.keepParams;
    config.saveConfig = form.saveConfig;
    config.setStockOc = form.setStockOc;
    config.mrl = *json::parseDecimalInteger(QStringView(form.mrl).trimmed());
    config.usdAutoprice = form.usdAutoprice;
    config.onDemand = price;
    config.spot = price;
    _onboardingToken = config.toOnboardingToken();
    _generating = false;
    Q_EMIT changed();
    return errors;
}
