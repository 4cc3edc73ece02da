/*
 * Rents servers one by one with a single container configuration and coin, and holds the dialog
 * state behind it. _startRenting checks the input with _resolveConfig, freezes configuration, coin
 * and key source in a shared RunContext, and hands runMassRent callbacks for price, order,
 * cancellation and progress. Each order goes through placeOrder to the repository. The cancel and
 * progress callbacks reach the controller through a QPointer, so cancel() only sets a flag read
 * between servers, and a destroyed controller counts as cancelled. summary turns the final tally
 * into one line of text and a colour.
 */
#include "presentation/controllers/mass_rent_controller.h"

#include "domain/entities/coin_vocabulary.h"
#include "infrastructure/repositories/marketplace_repository_impl.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cmath>

namespace {

QString failureLine(qint64 serverId, const QString& message)
{
    return QStringLiteral("#") + QString::number(serverId) + QStringLiteral(": ") + message;
}

} // namespace

// The parameters are taken by value so that they live in the coroutine frame while an order is
// awaited. Each server adds one to exactly one counter, so after a full run the four counters add
// up to servers.size(); an empty list gives zeros.
QCoro::Task<MassRentTally> runMassRent(MassRentOne rentOne, std::function<bool()> isCancelled,
    std::function<void()> onProgress, std::function<double(const MarketplaceServer&)> priceFor,
    std::vector<MarketplaceServer> servers)
{
    MassRentTally tally;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const qint64 serverId = servers[i].id();
        // The loop goes on after a cancel only to count the rest. With 5 servers and a cancel
        // during the third order, that order still finishes and cancelled ends at 2.
        if (isCancelled()) {
            ++tally.cancelled;
            continue;
        }
        const double price = priceFor(servers[i]);
        // isfinite is needed for NaN, for which price <= 0 is false, and for infinity; neither may
        // reach an order.
        if (!std::isfinite(price) || price <= 0) {
            ++tally.failed;
            tally.errors.append(failureLine(serverId, QStringLiteral("invalid price")));
            onProgress();
            continue;
        }
        QCoro::Task<MassRentOutcome> attempt = rentOne(servers[i], price);
        MassRentOutcome outcome = co_await std::move(attempt);
        // A pending order counts as rented.
        if (outcome.status == MassRentStatus::success || outcome.status == MassRentStatus::pending)
            ++tally.rented;
        else if (outcome.status == MassRentStatus::unknown)
            ++tally.unknown;
        else {
            ++tally.failed;
            const QString message = outcome.message.value_or(QStringLiteral("failed"));
            tally.errors.append(failureLine(serverId, message));
        }
        onProgress();
    }
    co_return tally;
}

// --- MassRentCoinInfo

MassRentCoinInfo MassRentCoinInfo::of(MassRentCoin coin)
{
    // usd leaves the switch for the last return, which also gives a result should coin hold a
    // value outside the enum.
    switch (coin) {
    case MassRentCoin::mexal:
        return { QStringLiteral("MEXAL"), CoinKey::mexal };
    case MassRentCoin::btc:
        return { QStringLiteral("BTC"), CoinKey::bitcoin };
    case MassRentCoin::usd:
        break;
    }
    return { QStringLiteral("USD"), CoinKey::usd };
}

double MassRentCoinInfo::rawPerDay(MassRentCoin coin, const MarketplaceServer& server)
{
    switch (coin) {
    case MassRentCoin::mexal:
        return server.onDemandMexal();
    case MassRentCoin::btc:
        return server.onDemandBtc();
    case MassRentCoin::usd:
        break;
    }
    return server.onDemandUsd();
}

bool MassRentCoinInfo::accepts(MassRentCoin coin, const MarketplaceServer& server)
{
    return server.allowedCoins().contains(of(coin).key);
}

// --- MassRentController

MassRentController::MassRentController(std::shared_ptr<MarketplaceRepository> repository,
    std::vector<MarketplaceServer> servers, NewKey newKey, QObject* parent)
    : QObject(parent)
    , _repository(std::move(repository))
    , _servers(std::move(servers))
    , _newKey(newKey ? std::move(newKey) : NewKey(&MassRentController::_newIdempotencyKey))
{
}

MassRentController::~MassRentController() = default;

// A null repository leads to the same state as an empty answer: no selection and manual mode.
// Otherwise the first template is selected.
QCoro::Task<void> MassRentController::_loadTemplates()
{
    QPointer<MassRentController> self(this);
    // The answer goes into a local first, since the controller may be destroyed during the await
    // and members may be touched only after the check of self.
    QList<DeployTemplateData> templates;
    if (_repository)
        templates = co_await _repository->fetchDeployTemplates();
    if (!self)
        co_return;
    _savedTemplates = std::move(templates);
    _selectedTemplate = _savedTemplates.isEmpty() ? -1 : 0;
    _loadingTemplates = false;
    if (_savedTemplates.isEmpty())
        _mode = MassRentMode::manual;
    Q_EMIT changed();
}

std::vector<MarketplaceServer> MassRentController::eligible(MassRentCoin coin) const
{
    std::vector<MarketplaceServer> list;
    for (const MarketplaceServer& server : _servers) {
        if (!server.rented() && MassRentCoinInfo::accepts(coin, server))
            list.push_back(server);
    }
    return list;
}

void MassRentController::setMode(MassRentMode mode)
{
    _mode = mode;
    Q_EMIT changed();
}

void MassRentController::setCoin(MassRentCoin coin)
{
    _coin = coin;
    Q_EMIT changed();
}

void MassRentController::selectTemplate(int index)
{
    if (index < 0 || index >= _savedTemplates.size())
        return;
    _selectedTemplate = index;
    Q_EMIT changed();
}

void MassRentController::setManualFields(
    QString image, QString ports, QString envKey, QString envValue, QString command)
{
    _image = std::move(image);
    _ports = std::move(ports);
    _envKey = std::move(envKey);
    _envValue = std::move(envValue);
    _command = std::move(command);
}

// An order already being placed is not interrupted; the flag takes effect before the next server.
// Without a run, or on a second call, nothing happens.
void MassRentController::cancel()
{
    if (!_running || _cancelRequested)
        return;
    _cancelRequested = true;
    Q_EMIT changed();
}

// Returns the message to show, and nullopt when the input is complete. An image of blanks counts
// as missing, since _buildConfig trims it.
std::optional<QString> MassRentController::_resolveConfig() const
{
    if (_mode == MassRentMode::savedTemplate) {
        if (_selectedTemplate < 0 || _selectedTemplate >= _savedTemplates.size())
            return QStringLiteral("Select a template");
        if (_savedTemplates.at(_selectedTemplate).image.trimmed().isEmpty())
            return QStringLiteral("Selected template has no image");
        return std::nullopt;
    }
    if (_image.trimmed().isEmpty())
        return QStringLiteral("Docker image is required");
    return std::nullopt;
}

// Call only after _resolveConfig has returned nullopt: at() needs a valid _selectedTemplate, and
// no check is made here.
MassRentConfig MassRentController::_buildConfig() const
{
    MassRentConfig config;
    if (_mode == MassRentMode::savedTemplate) {
        const DeployTemplateData& chosen = _savedTemplates.at(_selectedTemplate);
        config.image = chosen.image.trimmed();
        config.ports = chosen.ports;
        config.env = chosen.env;
        config.command = chosen.command;
        return config;
    }
    config.image = _image.trimmed();
    config.ports = _parsePorts(_ports);
    // A value typed without a key is dropped.
    if (const QString key = _envKey.trimmed(); !key.isEmpty())
        config.env.append({ key, _envValue.trimmed() });
    config.command = _command.trimmed();
    return config;
}

namespace {

struct RunContext {
    std::shared_ptr<MarketplaceRepository> repository;
    MassRentCoin coin;
    MassRentConfig config;
    MassRentController::NewKey newKey;
};

// The coroutine frame owns its share of the context and its copy of the server while the order is
// under way. A null repository gives a failure outcome, which the run counts like any other.
QCoro::Task<MassRentOutcome> placeOrder(
    std::shared_ptr<RunContext> context, MarketplaceServer server, double price)
{
    if (!context->repository)
        co_return MassRentOutcome::failure(QStringLiteral("Could not place order"));
    DeployOrder order;
    order.serverId = server.id();
    order.currency = MassRentCoinInfo::of(context->coin).key;
    order.image = context->config.image;
    order.ports = context->config.ports;
    order.env = context->config.env;
    order.command = context->config.command;
    order.requiredPrice = price;
    // Asked for once per order, so that servers of the same run do not share a key.
    order.idempotencyKey = context->newKey();
    QCoro::Task<MassRentOutcome> placing
        = context->repository->createOnDemandOrder(std::move(order));
    MassRentOutcome outcome = co_await std::move(placing);
    co_return outcome;
}

} // namespace

QCoro::Task<std::optional<MassRentTally>> MassRentController::_startRenting()
{
    if (_running)
        co_return std::nullopt;
    if (std::optional<QString> missing = _resolveConfig()) {
        _formError = std::move(missing);
        Q_EMIT changed();
        co_return std::nullopt;
    }
    // From here the run works on copies: a later setCoin, setMode or edit of the form changes
    // nothing in the orders still to come.
    auto context = std::make_shared<RunContext>();
    context->repository = _repository;
    context->coin = _coin;
    context->config = _buildConfig();
    context->newKey = _newKey;
    std::vector<MarketplaceServer> runList = eligible(_coin);
    _formError.reset();
    // Set before the run is awaited, so that a second call meets the guard at the top.
    _running = true;
    _cancelRequested = false;
    _doneCount = 0;
    _totalCount = int(runList.size());
    Q_EMIT changed();

    const MassRentCoin coin = _coin;
    // The lambda is no coroutine itself: it returns placeOrder's task, whose frame has its own
    // share of context, so the task does not depend on the closure.
    MassRentOne rentOne
        = [context](MarketplaceServer server, double price) -> QCoro::Task<MassRentOutcome> {
        return placeOrder(context, std::move(server), price);
    };
    const QPointer<MassRentController> self(this);
    std::function<bool()> isCancelled = [self] { return !self || self->_cancelRequested; };
    std::function<void()> onProgress = [self] {
        if (!self)
            return;
        // Cancelled servers do not get here, so after a cancel _doneCount can end below
        // _totalCount, such as 3 of 5.
        ++self->_doneCount;
        Q_EMIT self->progressed();
    };
    std::function<double(const MarketplaceServer&)> priceFor
        = [coin](const MarketplaceServer& server) {
              return MassRentCoinInfo::rawPerDay(coin, server);
          };
    // Arguments built first: temporaries inside an awaited expression are not safe with g++ 12.
    QCoro::Task<MassRentTally> run = runMassRent(std::move(rentOne), std::move(isCancelled),
        std::move(onProgress), std::move(priceFor), std::move(runList));
    const MassRentTally tally = co_await std::move(run);
    co_return tally;
}

// A port appears once and its last mention wins. For "8080:udp, 22 8080", put appends 8080 with
// udp and 22 with tcp, then finds 8080 again and overwrites its protocol in place, giving 8080 tcp
// and 22 tcp in that order.
TextPairs MassRentController::_parsePorts(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    TextPairs ports;
    const auto put = [&ports](const QString& port, const QString& protocol) {
        for (auto& entry : ports) {
            if (entry.first == port) {
                entry.second = protocol;
                return;
            }
        }
        ports.append({ port, protocol });
    };
    for (const QString& raw : text.split(separators)) {
        const QString piece = raw.trimmed();
        // Text that is empty, or starts or ends with a separator, yields an empty piece.
        if (piece.isEmpty())
            continue;
        const QStringList parts = piece.split(QLatin1Char(':'));
        if (parts.size() == 2)
            put(parts.at(0).trimmed(), parts.at(1).trimmed());
        else
            put(piece, QStringLiteral("tcp"));
    }
    return ports;
}

QString MassRentController::_newIdempotencyKey()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator* random = QRandomGenerator::system();
    for (char& byte : bytes)
        byte = char(random->bounded(256));
    return QString::fromLatin1(bytes.toHex());
}

// Apart from rented, zero counts are left out, and only the first error is quoted. With selected
// 5, attempted 4, rented 3 and failed 1 the text is "3 rented, 1 skipped (coin not accepted), 1
// failed (#7: invalid price)" in amber. Cancelled or skipped servers alone keep it green.
MassRentSummary MassRentController::summary(const MassRentTally& tally, int selected, int attempted)
{
    QString text = QString::number(tally.rented) + QStringLiteral(" rented");
    if (attempted < selected)
        text += QStringLiteral(", %1 skipped (coin not accepted)").arg(selected - attempted);
    if (tally.cancelled > 0)
        text += QStringLiteral(", %1 cancelled").arg(tally.cancelled);
    if (tally.failed > 0) {
        text += QStringLiteral(", %1 failed").arg(tally.failed);
        if (!tally.errors.isEmpty())
            text += QStringLiteral(" (") + tally.errors.first() + QStringLiteral(")");
    }
    if (tally.unknown > 0)
        text += QStringLiteral(", %1 unknown — check My Orders").arg(tally.unknown);
    const bool amber = tally.failed > 0 || tally.unknown > 0;
    return { text, amber ? QColor(0xFF, 0xB0, 0x20) : QColor(0x46, 0xCA, 0x93) };
}
