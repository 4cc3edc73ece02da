#pragma once

#include "presentation/controllers/quick_deploy_controller.h"

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <optional>

class ChipButton;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// Rents one server with a template: the server and its price, on demand or spot, the coin, the
// spot bid, the outcome banners and the template cards. Renders QuickDeployController.
class QuickDeployScreen : public QWidget {
    Q_OBJECT

public:
    QuickDeployScreen(MarketplaceServer server, double mexalUsd, double btcUsd, OrderType orderType,
        std::optional<SpotMarket> spotMarket,
        QuickDeployController::Services services = QuickDeployController::Services::fromRegistry(),
        QWidget* parent = nullptr);

    // Pushes the page on the navigator of `context` and waits until it closes: true only after a
    // completed order without passwords.
    static QCoro::Task<bool> open(QWidget* context, MarketplaceServer server, double mexalUsd,
        double btcUsd, OrderType orderType, std::optional<SpotMarket> spotMarket = std::nullopt);

    QuickDeployController* controller() const { return _controller; }

private:
    void buildPage();
    QWidget* buildServerCard();
    QWidget* buildPickers();
    QWidget* buildSpotField();
    QWidget* buildBanners();
    void render();
    void renderPickers();
    void renderSpotField();
    void renderBanners();
    void renderTemplates();
    QWidget* templateCard(const DeployTemplate& t, bool builtIn, double shownOpacity);
    void showSnack(const QString& text, QuickDeploySnackTone tone);
    void close(std::optional<bool> result);
    QCoro::Task<std::optional<QString>> promptTemplateName(QString initialName);

    QuickDeployController* _controller;
    QLabel* _gpuName = nullptr;
    QLabel* _serverLine = nullptr;
    QLabel* _coinPrice = nullptr;
    QLabel* _usdPrice = nullptr;
    ChipButton* _onDemandChip = nullptr;
    ChipButton* _spotChip = nullptr;
    QLabel* _spotUnavailable = nullptr;
    QWidget* _coinRow = nullptr;
    QMap<QString, ChipButton*> _coinChips;
    QWidget* _spotField = nullptr;
    QLabel* _spotFee = nullptr;
    QLineEdit* _spotEdit = nullptr;
    QLabel* _spotSuffix = nullptr;
    QLabel* _spotError = nullptr;
    QString _spotCoin; // the coin whose bid the field shows
    QWidget* _errorBanner = nullptr;
    QLabel* _errorText = nullptr;
    QWidget* _pendingBanner = nullptr;
    QLabel* _pendingText = nullptr;
    QWidget* _credentialsBanner = nullptr;
    QVBoxLayout* _credentialTiles = nullptr;
    std::optional<TextPairs> _renderedCredentials;
    QVBoxLayout* _templatesColumn = nullptr;
    QPointer<QWidget> _templatesList;
    bool _closing = false;
};
