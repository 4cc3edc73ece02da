#pragma once

#include "domain/entities/deploy_template.h"
#include "domain/entities/marketplace_server.h"
#include "domain/entities/order_type.h"
#include "domain/entities/spot_market.h"
#include "platform/http_client.h"
#include "platform/json.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class DeployOrderRepository;
struct DeployOrder;
struct DeployOrderOutcome;
class TemplatesRepositoryImpl;

enum class QuickDeploySnackTone { success, warning, info, error };

// A refusal already put into words.
class DeployFailure : public AppException {
public:
    using AppException::AppException;
};

// Quick deploy of one server, apart from drawing it: the coin and order type, the spot bids,
// the account's templates and the deploy flow with its pending deploy. The page renders from
// the getters on changed(); dialogs, snack bars and closing go through the hand-offs.
class QuickDeployController : public QObject {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<DeployOrderRepository> orders;
        std::shared_ptr<TemplatesRepositoryImpl> templates;
        SecureByteSource bytes = systemByteSource();

        static Services fromRegistry();
    };

    // A hand-off that is not set does nothing (a question answers no).
    struct Handoffs {
        std::function<QCoro::Task<bool>(QString title, QString message, QString confirmLabel)>
            confirm;
        std::function<QCoro::Task<std::optional<QString>>(QString initialName)> promptName;
        // A snack bar of the page, 2 seconds.
        std::function<void(QString text, QuickDeploySnackTone tone)> snack;
        // A snack bar of the window, which outlives the page.
        std::function<void(QString text)> windowSnack;
        // Closes the page; true only after a completed order without passwords.
        std::function<void(std::optional<bool> result)> close;
        // Puts a generated password on the clipboard, to be taken off again after a while.
        std::function<void(QString secret)> copySecret;
    };

    static const QStringList& knownCoins();
    static QString currencyLabel(const QString& coin);
    static QString secretLabel(const QString& envKey);
    static bool isDefinitiveDeployError(const QString& code);
    static QString friendlyOrderError(const QString& code);
    static QString deploySignature(qint64 serverId, const QString& coin, const DeployTemplate& t);

    QuickDeployController(MarketplaceServer server, double mexalUsd, double btcUsd,
        OrderType orderType, std::optional<SpotMarket> spotMarket, Services services,
        QObject* parent = nullptr);
    ~QuickDeployController() override;

    void setHandoffs(Handoffs handoffs) { _handoffs = std::move(handoffs); }
    // Starts the creation-fee load and the templates load (the same call, sent twice).
    void start();

    // --- What the page shows
    const MarketplaceServer& server() const { return _server; }
    // Rented as listed, or taken by an order from this page.
    bool serverRented() const { return _server.rented() || _orderPlaced; }
    OrderType orderType() const { return _orderType; }
    const std::optional<SpotMarket>& spotMarket() const { return _spotMarket; }
    QStringList availableCurrencies() const;
    std::optional<QString> defaultCurrency() const;
    // The chosen coin, else the default.
    std::optional<QString> currencyInUse() const;
    const std::optional<QString>& selectedCurrency() const { return _selectedCurrency; }
    bool serverHasSpotPricing() const;
    double priceFor(const QString& coin) const;
    double usdPerDay() const;
    double spotMinBidFor(const QString& coin) const;
    double spotPriceFromMarketplaceData(const QString& coin) const;
    std::optional<double> spotCreationFee(const QString& coin) const;
    // The coin's bid text, made on first use from the minimum bid.
    QString spotTextFor(const QString& coin);
    std::optional<QString> spotError(const QString& coin) const
    {
        const auto it = _spotErrors.constFind(coin);
        return it == _spotErrors.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    std::optional<double> parsedSpotPrice(const QString& coin) const;

    const QList<DeployTemplate>& userTemplates() const { return _userTemplates; }
    bool loadingUserTemplates() const { return _loadingUserTemplates; }
    // A template write's reply was lost and the list is being read again: saving and deleting
    // wait for it.
    bool rereadingTemplates() const { return _templateRereads > 0; }
    bool deploying() const { return _deploying; }
    const std::optional<QString>& deployingTemplateId() const { return _deployingTemplateId; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& pendingMessage() const { return _pendingMessage; }
    const std::optional<TextPairs>& shownCredentials() const { return _shownCredentials; }
    const std::optional<QString>& pendingIdempotencyKey() const { return _pendingIdempotencyKey; }
    const TextPairs& pendingSecrets() const { return _pendingSecrets; }
    const QMap<QString, double>& priceOverrides() const { return _priceOverrides; }
    // Whether the account template can be deleted: its own name passes the name rule.
    static bool canDelete(const DeployTemplate& t);

    // --- What the user does
    void setOrderType(OrderType type);
    void setSelectedCurrency(const QString& coin);
    void setSpotText(const QString& coin, const QString& text);
    void clearError();
    void closeCredentials();
    bool validateSpotPrice(const QString& coin);

    QCoro::Task<void> _deploy(DeployTemplate deployTemplate);
    QCoro::Task<void> _loadCreationFees();
    QCoro::Task<void> _loadUserTemplates();
    QCoro::Task<void> _saveAsTemplate(DeployTemplate deployTemplate);
    QCoro::Task<void> _persistTemplate(DeployTemplate deployTemplate, QString name, bool overwrite);
    QCoro::Task<void> _deleteTemplate(DeployTemplate deployTemplate);
    void _copySecret(const QString& label, const QString& value);

Q_SIGNALS:
    void changed();

private:
    std::pair<TextPairs, TextPairs> _resolveEnvForDeploy(
        const DeployTemplate& t, const QString& coin);
    void _clearPendingDeploy();
    // The order the flow sends, for the pending environment; a bid makes it a spot order.
    DeployOrder _order(
        const DeployTemplate& t, const QString& coin, std::optional<double> spotBid) const;
    void _handleDeployOutcome(
        const DeployOrderOutcome& outcome, const DeployTemplate& t, const QString& coin);
    void _finishWithError(QString text);
    // Shows the text of a template write whose outcome is unknown and reads the list again.
    QCoro::Task<void> _rereadTemplatesAfter(QString unknown);
    void _snack(const QString& text, QuickDeploySnackTone tone);

    MarketplaceServer _server;
    double _mexalUsd;
    double _btcUsd;
    OrderType _orderType;
    std::optional<SpotMarket> _spotMarket;
    Services _services;
    Handoffs _handoffs;

    std::optional<QString> _selectedCurrency;
    QMap<QString, QString> _spotTexts;
    QMap<QString, QString> _spotErrors;
    QMap<QString, double> _spotCreationFees;
    QList<DeployTemplate> _userTemplates;
    bool _loadingUserTemplates = true;
    int _templateRereads = 0;

    bool _deploying = false;
    // An order of this page completed or awaits verification: the server is no longer free.
    bool _orderPlaced = false;
    std::optional<QString> _deployingTemplateId;
    std::optional<QString> _error;
    std::optional<QString> _pendingMessage;
    std::optional<TextPairs> _shownCredentials;
    std::optional<QString> _pendingIdempotencyKey;
    std::optional<QString> _pendingSignature;
    TextPairs _pendingEnv;
    TextPairs _pendingSecrets;
    QMap<QString, double> _priceOverrides;
};
