#pragma once

#include "domain/entities/host_server_config_entity.h"
#include "presentation/kit/snack_message.h"

#include <QCoroTask>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class ServerManagementRepository;
struct ServerConfigsRead;

// Texts of the server page and its cards.
namespace server_text {

// A whole number without a point; any other with `decimals` digits, trailing zeros and point cut.
// Never grouped, never in exponent form.
QString fmt(int decimals, double value);
// "No hardware detected yet", or equal names grouped in first-seen order ("2x RTX 4090, ...").
QString gpuLabel(const QStringList& gpus);
// "Not set up", "Online", "Offline", or empty when the card has no status to show.
QString statusLabel(const HostServerConfig& server);
// The parts of the summary line, joined by "  ·  ".
QString summaryLine(const HostServerConfig& server, bool loading);
QStringList chipLabels(const HostServerConfig& server);

enum class InfoTone { grey, rating, success, warning, error };
struct InfoChip {
    QString text;
    InfoTone tone = InfoTone::grey;
    bool operator==(const InfoChip&) const = default;
};
QList<InfoChip> infoChips(const HostServerConfig& server);

QString hostingInstallCommand();
// The token as one shell word: unchanged when it holds only safe signs, else single-quoted.
QString hostingInitCommand(const QString& token);

// The sentence for any failure of the page, its cards and their changes.
QString friendlyError(const std::exception_ptr& failure);
// The failure's code: a hosting exception's code, else its text form.
QString failureCode(const std::exception_ptr& failure);
// A hosting exception's code; empty for any other failure.
QString hostingCode(const std::exception_ptr& failure);

// What a page says after such a change: its sentence, then `shown` once what the page shows was
// read again, or a word to check first when that read failed too.
QString mayHaveNotice(const QString& sentence, bool reread, const QString& shown);
// `shown` of the server page: its cards are read again.
inline const QString serversShown = QStringLiteral("Your servers below are the service's latest.");

} // namespace server_text

// Input checks of the pricing, rental-length and background-job sheets. Each gives its value or
// the message the sheet shows.
namespace server_sheets {

// Trimmed, "," read as ".", then a plain decimal (no exponent, "inf", "nan" or empty).
std::optional<double> parseDecimal(const QString& text);

struct PricingResult {
    CoinPricing mexal;
    std::optional<CoinPricing> btc;
    std::optional<CoinPricing> usd;
    bool operator==(const PricingResult&) const = default;
};

struct PricingTexts {
    QString mexalOnDemand, mexalSpot, btcOnDemand, btcSpot, usdOnDemand, usdSpot;
    bool btcEnabled = false;
    bool usdEnabled = false;
};
// The opening texts of the price fields: the server's prices, empty where 0.
PricingTexts pricingTexts(const HostServerConfig& server);
std::variant<CoinPricing, QString> parseCoin(const QString& onDemand, const QString& spot,
    const PricingLimit& limit, const QString& label, int decimals);
std::variant<PricingResult, QString> parsePricing(
    const PricingTexts& texts, const MarketplaceLimits& limits);

QString mrlText(qint64 mrl);
QString mrlSubtitle(const MarketplaceLimits& limits);
std::variant<qint64, QString> parseMrl(const QString& text, const MarketplaceLimits& limits);

struct ImagePreset {
    QString key;
    QString label;
};
const QList<ImagePreset>& imagePresets();
inline const QString customPreset = QStringLiteral("custom");
inline const QString flightsheetImage = QStringLiteral("mexalhub/hive-use-flightsheet");

struct BackgroundJobResult {
    QString image;
    QString command;
    std::variant<qint64, bool> ocProfile;
    bool operator==(const BackgroundJobResult&) const = default;
};
struct BackgroundJobTexts {
    QString preset;
    QString customImage;
    QString command;
};
BackgroundJobTexts backgroundJobTexts(const HostServerConfig& server);
bool validImage(const QString& image);
std::variant<BackgroundJobResult, QString> parseBackgroundJob(
    const BackgroundJobTexts& texts, const HostServerConfig& server);

} // namespace server_sheets

Q_DECLARE_METATYPE(server_sheets::PricingResult)
Q_DECLARE_METATYPE(server_sheets::BackgroundJobResult)
Q_DECLARE_METATYPE(ServerVisibility)

// How the actions sheet ended; `unknown` when the reply to its change was lost.
enum class ServerActionOutcome { none, changed, removed, unknown };
struct ServerActionEnd {
    ServerActionOutcome outcome = ServerActionOutcome::none;
    // With `unknown`: what may have happened.
    QString mayHave;
};
Q_DECLARE_METATYPE(ServerActionEnd)

class ServerManagementController;

// One card's server: its own copy of the row, the detail read with its counter, and the change
// run. Opens nothing itself; the card widget gives it the progress dialog and the snack bar.
class ServerCardController : public QObject {
    Q_OBJECT

public:
    using Change = std::function<QCoro::Task<void>(
        ServerManagementRepository& repo, const HostServerConfig& server)>;
    struct HandOffs {
        std::function<void()> openProgress;
        std::function<void()> closeProgress;
        std::function<void(const QString& text, SnackBarKind kind)> snack;
    };

    ServerCardController(HostServerConfig server, ServerManagementController* page);

    const HostServerConfig& server() const { return _server; }
    bool loading() const { return _loading; }
    int detailRequest() const { return _detailRequest; }
    const MarketplaceLimits& limits() const;
    std::shared_ptr<ServerManagementRepository> repo() const;

    void setHandOffs(HandOffs handOffs) { _handOffs = std::move(handOffs); }

    // A reloaded list row: taken unless the card holds its detail or is reading it.
    void takeRow(const HostServerConfig& row);

    // The server with its detail; nothing on failure or when a newer read has started.
    QCoro::Task<std::optional<HostServerConfig>> ensureDetail(bool force = false);
    // Runs one change under the progress dialog; true on success. When its reply was lost, the
    // dialog stays up until the list and the card are read again.
    QCoro::Task<bool> runAndReport(Change change, QString successText);
    QCoro::Task<void> reidentifyAndRefresh();
    // After a change made elsewhere whose reply was lost: reads the list and the card again under
    // the progress dialog, then says `mayHave` and whether what shows is the service's latest.
    QCoro::Task<void> settleLostReply(QString mayHave);

    // What the sheets gave back.
    QCoro::Task<void> applyVisibility(std::optional<ServerVisibility> chosen);
    QCoro::Task<void> applyMrl(std::optional<qint64> hours);
    QCoro::Task<void> applyPricing(std::optional<server_sheets::PricingResult> result);
    QCoro::Task<void> applyBackgroundJob(std::optional<server_sheets::BackgroundJobResult> result);
    void applyRefreshResult(std::optional<bool> result);
    void applyActionOutcome(ServerActionOutcome outcome, QString mayHave = {});

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<std::optional<HostServerConfig>> _readDetail(bool silent);
    // The list, handed to the page, then this card's detail when it holds one; false when a read
    // failed.
    QCoro::Task<bool> _reread();
    // With the progress dialog open: reads again, closes it and says what may have happened.
    QCoro::Task<void> _settle(QString mayHave);
    void _notifyPage();
    void _snack(const QString& text, SnackBarKind kind);

    QPointer<ServerManagementController> _page;
    HostServerConfig _server;
    bool _loading = false;
    int _detailRequest = 0;
    HandOffs _handOffs;
};

// The server page's state: the full load (limits, then list), the silent reload and one card
// controller per listed server, kept by id.
class ServerManagementController : public QObject {
    Q_OBJECT

public:
    explicit ServerManagementController(
        std::shared_ptr<ServerManagementRepository> repo, QObject* parent = nullptr);

    QCoro::Task<void> load();
    // The list alone, kept on screen; failures are ignored.
    QCoro::Task<void> refreshSingle();
    // A list read elsewhere, taken as the silent reload takes its own.
    void takeList(ServerConfigsRead read);

    bool loading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const QList<HostServerConfig>& servers() const { return _servers; }
    // Rows of the last list read left out as unreadable; the page says so.
    int skippedServers() const { return _skippedServers; }
    const MarketplaceLimits& limits() const { return _limits; }
    const std::shared_ptr<ServerManagementRepository>& repo() const { return _repo; }
    // The cards in list order.
    QList<ServerCardController*> cards() const;
    ServerCardController* card(qint64 serverId) const;

Q_SIGNALS:
    void changed();

private:
    void _dropCards();
    void _syncCards();

    std::shared_ptr<ServerManagementRepository> _repo;
    bool _loading = true;
    std::optional<QString> _error;
    QList<HostServerConfig> _servers;
    int _skippedServers = 0;
    MarketplaceLimits _limits = defaultMarketplaceLimits;
    QList<QPointer<ServerCardController>> _cards;
    int _generation = 0;
};
