#pragma once

#include "domain/entities/hiveos_onboarding_entity.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class HiveosOnboardingRepositoryImpl;

// The onboarding form's checks; each gives the message shown under its field, or none.
namespace hiveos_form {

std::optional<QString> _validatePrice(const QString& text, const HiveosOnboardingLimits& limits);
std::optional<QString> _validateMrl(const QString& text, const HiveosOnboardingLimits& limits);
QString _trim(double value);
// "≈ 250.00000 MEXAL" for a valid, non-negative price when the MEXAL price is known.
std::optional<QString> mexalEquivalentHint(const QString& priceText, double mexalUsdPrice);

} // namespace hiveos_form

// The onboarding page's state: the load of the authorisation and the limits, and the token.
class HiveosOnboardingController : public QObject {
    Q_OBJECT

public:
    struct Form {
        QString price = QStringLiteral("5");
        QString mrl = QStringLiteral("300");
        bool keepParams = true;
        bool saveConfig = true;
        bool setStockOc = true;
        bool usdAutoprice = true;
    };
    struct FieldErrors {
        std::optional<QString> price;
        std::optional<QString> mrl;
        bool ok() const { return !price && !mrl; }
    };

    explicit HiveosOnboardingController(
        std::shared_ptr<HiveosOnboardingRepositoryImpl> repository, QObject* parent = nullptr);

    QCoro::Task<void> _load();
    // Validates the form; when it passes, a new token replaces the held one.
    FieldErrors _generate(const Form& form);

    bool loading() const { return _loading; }
    bool generating() const { return _generating; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& auth() const { return _auth; }
    const HiveosOnboardingLimits& limits() const { return _limits; }
    const std::optional<QString>& onboardingToken() const { return _onboardingToken; }

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<HiveosOnboardingRepositoryImpl> _repository;
    bool _loading = true;
    bool _generating = false;
    std::optional<QString> _error;
    std::optional<QString> _auth;
    HiveosOnboardingLimits _limits;
    std::optional<QString> _onboardingToken;
    int _generation = 0;
};
