/*
 * Turns what the user types in the add-server, overclock and balance-lock dialogs into checked
 * values, and server data and failures into display texts. The functions hold no state between
 * calls: input comes in as text, and a refusal goes back as a message or an empty optional. In the
 * overclock editor, initialForms fills one form per GPU, validate checks a single form, and
 * buildProfile joins the checked forms and the prices into a profile. The error tables translate a
 * failure code into a sentence and end in a general text for codes they don't list.
 */
#include "presentation/controllers/host_dialogs_logic.h"

#include "core/utils/number_format.h"
#include "infrastructure/repositories/servers_repository_impl.h"
#include "platform/json.h"
#include "presentation/controllers/server_management_controller.h"

#include <QRegularExpression>

#include <limits>

namespace add_server {

NameCheck checkName(const QString& text)
{
    // The pattern is compiled once and shared by later calls. It runs on the trimmed name, so a
    // trailing line break, which $ alone would tolerate, is already gone.
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z 0-9_-]+$"));
    const QString name = text.trimmed();
    if (name.isEmpty())
        return { name, u"Enter a server name"_qs };
    if (!pattern.match(name).hasMatch())
        return { name, u"Only letters, numbers, spaces, \"-\" and \"_\" allowed"_qs };
    // The trimmed name goes back in the refusals too, so a caller reads the same form of it in
    // each case.
    return { name, {} };
}

QString mapError(const std::exception_ptr& failure)
{
    const QString code = server_text::failureCode(failure);
    if (code == u"limited")
        return QStringLiteral("Server limit reached for your account");
    if (code == u"other_server_already_has_this_name")
        return QStringLiteral("You already have a server with this name");
    if (code == u"not_authenticated")
        return QStringLiteral("Please sign in again");
    if (code == u"network_error")
        return QStringLiteral("Network error, please try again");
    return QStringLiteral("Request failed");
}

std::optional<QString> tokenFor(const QList<HostServerConfig>& servers, const QString& name)
{
    for (const HostServerConfig& server : servers) {
        if (server.name != name)
            continue;
        // The first row with the name decides: if its token is missing or empty the answer is
        // none, and later rows with the same name aren't consulted.
        if (server.initToken && !server.initToken->isEmpty())
            return server.initToken;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace add_server

namespace oc_editor {

namespace {

    // "[+-]?digits" fitting 64 bits, after trimming; the empty text counts as 0.
    std::optional<qint64> wholeOrZero(const QString& text)
    {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            return 0;
        // None here means text that isn't a whole number or doesn't fit 64 bits, which the caller
        // must keep apart from the 0 of an empty field.
        return json::parseDecimalInteger(QStringView(trimmed));
    }

    // Whether twice `offset` lies outside [first, second], without overflowing.
    bool doubledOutside(qint64 offset, qint64 first, qint64 second)
    {
        // Offsets from least to most can be doubled within 64 bits, so the multiplication below is
        // reached only when it can't overflow.
        constexpr qint64 most = std::numeric_limits<qint64>::max() / 2;
        constexpr qint64 least = std::numeric_limits<qint64>::min() / 2;
        if (offset > most)
            return true; // twice it is above any 64-bit bound
        if (offset < least)
            return true;
        return offset * 2 < first || offset * 2 > second;
    }

    // Returns the message, or an empty text when the field is acceptable, and hands the number
    // back through lock. An empty field leaves lock untouched, which means no lock. On an error
    // lock may already hold the refused number, so the caller must drop it.
    QString lockError(const QString& text, const QString& name, std::optional<qint64>& lock)
    {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            return {};
        lock = json::parseDecimalInteger(QStringView(trimmed));
        if (!lock || *lock < 1 || *lock > 31999)
            return name + u" lock must be 1…31999.";
        return {};
    }

} // namespace

// Integer division cuts toward zero, so only positive odd values need the extra 1: 5 gives 2 + 1 =
// 3, while -5 gives -2.
qint64 ceilHalf(qint64 value) { return value / 2 + (value % 2 != 0 && value > 0 ? 1 : 0); }

// The mirror case, where only negative odd values need correcting: -5 gives -2 - 1 = -3, while 5
// gives 2.
qint64 floorHalf(qint64 value) { return value / 2 - (value % 2 != 0 && value < 0 ? 1 : 0); }

QString offsetHint(const QList<qint64>& bounds)
{
    if (bounds.size() < 2)
        return {};
    // Rounding inward keeps both shown ends valid once doubled: bounds -401 and 601 give "-200 …
    // 300", which double to -400 and 600.
    return QString::number(ceilHalf(bounds[0])) + u" … " + QString::number(floorHalf(bounds[1]));
}

QString powerHint(const QList<qint64>& bounds)
{
    if (bounds.size() < 2)
        return {};
    return QString::number(bounds[0]) + u" … " + QString::number(bounds[1]);
}

// Takes the texts from the first setting whose index equals that of the range. Without a source or
// a matching setting, only the power limit may be filled in.
GpuFormState GpuFormState::from(const OcGpuRange& range, const std::optional<OcProfile>& source)
{
    GpuFormState form;
    form.range = range;
    if (source) {
        for (const OcGpuSetting& setting : source->gpus) {
            if (setting.index != range.index)
                continue;
            form.core = QString::number(setting.core);
            form.mem = QString::number(setting.mem);
            form.pl = QString::number(setting.pl);
            if (setting.coreLock)
                form.coreLock = QString::number(*setting.coreLock);
            if (setting.memLock)
                form.memLock = QString::number(*setting.memLock);
            // Returning here keeps the default power limit below from replacing the profile's own
            // value.
            return form;
        }
    }
    if (range.defaultPowerLimit >= 1)
        form.pl = QString::number(range.defaultPowerLimit);
    return form;
}

// Checks the fields in a fixed order and stops at the first failure, so the result holds either a
// complete setting or one message.
GpuValidationResult GpuFormState::validate() const
{
    const std::optional<qint64> coreValue = wholeOrZero(core);
    const std::optional<qint64> memValue = wholeOrZero(mem);
    const std::optional<qint64> plValue = wholeOrZero(pl);
    if (!coreValue || !memValue || !plValue)
        return { std::nullopt, u"enter whole numbers."_qs };
    auto offsetError
        = [](const QString& name, qint64 offset, const QList<qint64>& bounds) -> QString {
        // The bounds apply to twice the typed offset: with -401 and 601, 300 passes as 600 and 301
        // fails as 602. With fewer than two bounds there is nothing to compare against and the
        // offset is accepted.
        if (bounds.size() < 2 || !doubledOutside(offset, bounds[0], bounds[1]))
            return QString();
        return name + u" must be " + QString::number(ceilHalf(bounds[0])) + u"…"
            + QString::number(floorHalf(bounds[1])) + u".";
    };
    if (QString error = offsetError(u"core"_qs, *coreValue, range.core); !error.isEmpty())
        return { std::nullopt, error };
    if (QString error = offsetError(u"mem"_qs, *memValue, range.mem); !error.isEmpty())
        return { std::nullopt, error };
    const QList<qint64>& power = range.powerLimits;
    // The power limit is compared as typed, without doubling. An empty field counts as 0 and is
    // therefore refused when the lower bound is above 0.
    if (power.size() >= 2 && (*plValue < power[0] || *plValue > power[1]))
        return { std::nullopt,
            u"power limit must be " + QString::number(power[0]) + u"…" + QString::number(power[1])
                + u"W." };
    // Both locks start as none, and the two lockError calls below fill them in place.
    OcGpuSetting setting { range.index, *coreValue, *memValue, *plValue, std::nullopt,
        std::nullopt };
    if (QString error = lockError(coreLock, u"core"_qs, setting.coreLock); !error.isEmpty())
        return { std::nullopt, error };
    if (QString error = lockError(memLock, u"mem"_qs, setting.memLock); !error.isEmpty())
        return { std::nullopt, error };
    return { setting, {} };
}

// The range stays that of this form, so the copied texts are checked against this GPU's own bounds
// and saved under its own index at the next validate.
void GpuFormState::copyFrom(const GpuFormState& other)
{
    core = other.core;
    mem = other.mem;
    pl = other.pl;
    coreLock = other.coreLock;
    memLock = other.memLock;
}

QList<GpuFormState> initialForms(
    const QList<OcGpuRange>& ranges, const std::optional<OcProfile>& source)
{
    QList<GpuFormState> forms;
    for (const OcGpuRange& range : ranges.mid(0, maxGpuForms))
        forms.append(GpuFormState::from(range, source));
    return forms;
}

PriceTexts initialPrices(const std::optional<OcProfile>& existing, bool editStock)
{
    if (!existing || editStock)
        return {};
    return { server_text::fmt(2, existing->mexalPrice), server_text::fmt(2, existing->usdPrice),
        server_text::fmt(8, existing->btcPrice) };
}

std::optional<double> parsePrice(const QString& text) { return server_sheets::parseDecimal(text); }

std::variant<OcProfile, QString> buildProfile(
    const QList<GpuFormState>& forms, const PriceTexts& prices, bool editStock)
{
    OcProfile profile;
    for (const GpuFormState& form : forms) {
        const GpuValidationResult result = form.validate();
        // The first GPU that fails ends the build, and its index is put in front of the message,
        // as in "GPU 0: enter whole numbers."
        if (!result.setting)
            return u"GPU " + QString::number(form.range.index) + u": " + result.error;
        profile.gpus.append(*result.setting);
    }
    if (forms.isEmpty())
        return u"No GPUs available to configure."_qs;
    // In stock mode the price texts are ignored, even unreadable ones, and the profile keeps the
    // prices it was constructed with.
    if (!editStock) {
        const std::optional<double> mexal = parsePrice(prices.mexal);
        const std::optional<double> usd = parsePrice(prices.usd);
        const std::optional<double> btc = parsePrice(prices.btc);
        if (!mexal || !usd || !btc)
            return u"MEXAL, USD and BTC prices are all required (use 0 to disable)."_qs;
        // Zero passes, since it is the way to disable a currency.
        if (*mexal < 0 || *usd < 0 || *btc < 0)
            return u"Prices cannot be negative."_qs;
        profile.mexalPrice = *mexal;
        profile.usdPrice = *usd;
        profile.btcPrice = *btc;
    }
    return profile;
}

QString ocError(const std::exception_ptr& failure)
{
    const QString code = server_text::failureCode(failure);
    if (code == u"maximum_10_profiles")
        return QStringLiteral("You can keep at most 10 profiles.");
    if (code == u"invalid_input")
        return QStringLiteral("Some values are outside the allowed range.");
    if (code == u"no_server" || code == u"no_servers")
        return QStringLiteral("Server not found.");
    if (code == u"database_error")
        return QStringLiteral("Could not save, please try again.");
    if (code == u"not_authenticated")
        return QStringLiteral("Please sign in again.");
    if (code == u"network_error")
        return QStringLiteral("Network error, please try again.");
    return QStringLiteral("Request failed");
}

QString serverTitle(const HostServerConfig& server)
{
    const QString shown = server.displayName();
    // A server with id 42 and an empty display name is titled "#42".
    return shown.isEmpty() ? u"#" + QString::number(server.id) : shown;
}

QString countText(int profiles) { return QString::number(profiles) + u"/" + QString::number(10); }

QString priceLine(const OcProfile& profile)
{
    return u"MEXAL " + server_text::fmt(2, profile.mexalPrice) + u"  ·  USD $"
        + server_text::fmt(2, profile.usdPrice) + u"  ·  BTC "
        + server_text::fmt(8, profile.btcPrice);
}

QString gpuLine(const OcGpuSetting& setting)
{
    QStringList parts { u"core " + QString::number(setting.core),
        u"mem " + QString::number(setting.mem), u"pl " + QString::number(setting.pl) + u"W" };
    if (setting.coreLock)
        parts.append(u"clk " + QString::number(*setting.coreLock));
    if (setting.memLock)
        parts.append(u"mclk " + QString::number(*setting.memLock));
    return u"GPU " + QString::number(setting.index) + u":  " + parts.join(u"  ");
}

DriverLine driverLine(const OcState& oc)
{
    DriverLine line;
    if (oc.driverStatus == u"up_to_date")
        line = { u"Driver up to date"_qs, {}, DriverTone::success };
    else if (oc.driverStatus == u"update_available")
        line = { u"Driver update available"_qs, {}, DriverTone::warning };
    else if (oc.driverStatus == u"outdated")
        line = { u"Driver outdated"_qs, {}, DriverTone::error };
    else
        line = { u"Driver status unknown"_qs, {}, DriverTone::unknown };
    QStringList parts;
    if (!oc.driverVersion.isEmpty())
        parts.append(oc.driverVersion);
    // The latest version is added only when it differs from the installed one, so an up-to-date
    // driver doesn't show the same number twice.
    if (!oc.driverLatest.isEmpty() && oc.driverLatest != oc.driverVersion)
        parts.append(u"latest " + oc.driverLatest);
    line.detail = parts.join(u" · ");
    return line;
}

} // namespace oc_editor

namespace mfp_sheet {

QString fmtMexal(double amount) { return Format::trimmed(amount, 3); }

QString fmtUsd(double amount) { return Format::dollars(amount, 2); }

QString fmtDate(const std::optional<QDateTime>& date)
{
    if (!date)
        return QStringLiteral("—");
    return Format::dateTime(date->toLocalTime(), u"MMM d, yyyy · HH:mm");
}

std::optional<qint64> parseAmount(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The parser below also takes a leading sign, so the digits are checked first; "+5" is refused
    // here.
    for (const QChar c : trimmed) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const std::optional<qint64> amount = json::parseDecimalInteger(QStringView(trimmed));
    // A number too large for 64 bits arrives as none and is refused together with 0.
    if (!amount || *amount < 1)
        return std::nullopt;
    return amount;
}

QString errorMessage(const std::exception_ptr& failure)
{
    const QString code = server_text::hostingCode(failure);
    if (code == u"not_enough_balance")
        return QStringLiteral("Not enough MEXAL balance");
    if (code == u"invalid_amount")
        return QStringLiteral("Invalid amount");
    if (code == u"mfp_not_exist")
        return QStringLiteral("Server has no max fair price yet");
    if (code == u"lock_period_still_active")
        return QStringLiteral("Lock is younger than 24h");
    if (code == u"transaction_timeout")
        return QStringLiteral("Lock is taking longer than expected, check back shortly");
    return QStringLiteral("Request failed");
}

QString tierValue(qint64 balance, double capacity)
{
    // A capacity of zero or less leaves out the "/ capacity" part and shows the balance alone.
    if (capacity > 0)
        return fmtMexal(double(balance)) + u" / " + fmtMexal(capacity) + u" MEXAL";
    return fmtMexal(double(balance)) + u" MEXAL";
}

// Zero, negative and NaN values all fail the comparison and read as not set.
QString maxFairPrice(double usd) { return usd > 0 ? fmtUsd(usd) : u"Not set yet"_qs; }

double totalLocked(const MfpLockState& lock)
{
    // Each tier is converted before the addition, so the integers are never summed. Above 2^53 the
    // result may be rounded.
    return double(lock.lockBalanceFirst) + double(lock.lockBalanceSecond)
        + double(lock.lockBalanceThird);
}

// The value is expected in percent, not as a fraction: 15 gives "15%".
QString feeReduction(double percent) { return Format::fixed(percent, 0) + u"%"; }

} // namespace mfp_sheet
