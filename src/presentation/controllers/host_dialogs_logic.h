#pragma once

#include "domain/entities/host_server_config_entity.h"
#include "domain/entities/oc_profile_entity.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <exception>
#include <optional>
#include <variant>

// The add-server dialog's checks and texts.
namespace add_server {

inline constexpr int maxPollAttempts = 20;

struct NameCheck {
    QString name; // trimmed
    QString error; // the message shown under the field; empty when the name may be sent
};
NameCheck checkName(const QString& text);
QString mapError(const std::exception_ptr& failure);
// The token of the first row named exactly `name`; an empty token is no token.
std::optional<QString> tokenFor(const QList<HostServerConfig>& servers, const QString& name);

} // namespace add_server

// The overclock dialog's texts and the profile editor's forms, checks and profile building.
namespace oc_editor {

inline constexpr int maxProfiles = 10;
inline constexpr int maxGpuForms = 24;

// Half of a bound, rounded toward +infinity and toward -infinity.
qint64 ceilHalf(qint64 value);
qint64 floorHalf(qint64 value);
// "ceil(first/2) … floor(second/2)" for offsets, the bounds as they are for the power limit;
// empty with fewer than two values.
QString offsetHint(const QList<qint64>& bounds);
QString powerHint(const QList<qint64>& bounds);

struct GpuValidationResult {
    std::optional<OcGpuSetting> setting;
    QString error;
};

// The five texts of one GPU's form.
struct GpuFormState {
    OcGpuRange range;
    QString core;
    QString mem;
    QString pl;
    QString coreLock;
    QString memLock;

    // From the source profile's setting for this GPU, else empty but for a default power limit.
    static GpuFormState from(const OcGpuRange& range, const std::optional<OcProfile>& source);
    GpuValidationResult validate() const;
    // The five texts of `other`, whatever the ranges.
    void copyFrom(const GpuFormState& other);
};

// One form per range, for the first 24 ranges only.
QList<GpuFormState> initialForms(
    const QList<OcGpuRange>& ranges, const std::optional<OcProfile>& source);

struct PriceTexts {
    QString mexal;
    QString usd;
    QString btc;
};
// The edited profile's prices; empty for a new profile and in stock mode.
PriceTexts initialPrices(const std::optional<OcProfile>& existing, bool editStock);
// Trimmed, "," read as ".", a plain decimal.
std::optional<double> parsePrice(const QString& text);

// The profile to save (without id), or the message shown under the GPU cards.
std::variant<OcProfile, QString> buildProfile(
    const QList<GpuFormState>& forms, const PriceTexts& prices, bool editStock);

QString ocError(const std::exception_ptr& failure);

// The dialog's texts.
QString serverTitle(const HostServerConfig& server);
QString countText(int profiles);
QString priceLine(const OcProfile& profile);
QString gpuLine(const OcGpuSetting& setting);
enum class DriverTone { success, warning, error, unknown };
struct DriverLine {
    QString status;
    QString detail;
    DriverTone tone = DriverTone::unknown;
};
DriverLine driverLine(const OcState& oc);

} // namespace oc_editor

// The balance-lock sheet's formats, amount rule and error table.
namespace mfp_sheet {

QString fmtMexal(double amount);
QString fmtUsd(double amount);
QString fmtDate(const std::optional<QDateTime>& date);
// Digits only, read as a whole number of at least 1 that fits 64 bits.
std::optional<qint64> parseAmount(const QString& text);
QString errorMessage(const std::exception_ptr& failure);

QString tierValue(qint64 balance, double capacity);
QString maxFairPrice(double usd);
// In floating point: three 64-bit tiers may not fit one integer.
double totalLocked(const MfpLockState& lock);
QString feeReduction(double percent);

} // namespace mfp_sheet
