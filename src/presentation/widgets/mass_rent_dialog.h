#pragma once

#include "presentation/controllers/mass_rent_controller.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class ChipButton;
class MarketplaceRepository;
class OverlayDialog;
class ProgressRing;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// Orders many servers with one configuration: the coin, a saved template or a manual form, then a
// run with progress and Cancel. Renders MassRentController.
class MassRentDialog : public QWidget {
    Q_OBJECT

public:
    MassRentDialog(std::shared_ptr<MarketplaceRepository> repository,
        std::vector<MarketplaceServer> servers, MassRentController::NewKey newKey = {},
        QWidget* parent = nullptr);

    MassRentController* controller() const { return _controller; }
    QPushButton* rentButton() const { return _rent; }
    QPushButton* cancelButton() const { return _cancel; }
    QToolButton* closeButton() const { return _close; }
    QLabel* formErrorLabel() const { return _formError; }
    QLabel* countLine() const { return _countLine; }
    QLabel* progressLabel() const { return _progressLabel; }
    QProgressBar* progressBar() const { return _progress; }
    QLineEdit* imageField() const { return _image; }
    QLineEdit* portsField() const { return _ports; }
    QLineEdit* envKeyField() const { return _envKey; }
    QLineEdit* envValueField() const { return _envValue; }
    QLineEdit* commandField() const { return _command; }
    ChipButton* coinButton(MassRentCoin coin) const { return _coinButtons.at(int(coin)); }
    ChipButton* modeButton(MassRentMode mode) const { return _modeButtons.at(int(mode)); }

    // Runs `_startRenting`; when the run ends, closes the dialog with its result and shows the
    // summary on the window's snack bars.
    QCoro::Task<void> rent();

private:
    void build();
    void render();
    void renderTemplates();
    void renderProgress();
    void syncFields();

    MassRentController* _controller;
    QList<ChipButton*> _coinButtons;
    QList<ChipButton*> _modeButtons;
    QLabel* _title = nullptr;
    QToolButton* _close = nullptr;
    QStackedWidget* _stack = nullptr;
    QLabel* _countLine = nullptr;
    QWidget* _templatePicker = nullptr;
    QVBoxLayout* _templateRows = nullptr;
    QWidget* _manualForm = nullptr;
    QLineEdit* _image = nullptr;
    QLineEdit* _ports = nullptr;
    QLineEdit* _envKey = nullptr;
    QLineEdit* _envValue = nullptr;
    QLineEdit* _command = nullptr;
    QLabel* _formError = nullptr;
    QPushButton* _rent = nullptr;
    QLabel* _progressLabel = nullptr;
    QProgressBar* _progress = nullptr;
    QPushButton* _cancel = nullptr;
    int _shownTemplates = -1; // the template count the rows were built for
};

// Shows the dialog over the window of `context`; a tap outside does not close it. Resolves to the
// result once a run has ended, or to none when it was closed with its close icon.
QCoro::Task<std::optional<MassRentResult>> showMassRentDialog(QWidget* context,
    std::shared_ptr<MarketplaceRepository> repository, std::vector<MarketplaceServer> servers,
    MassRentController::NewKey newKey = {});

// The Market tab's hand-off: the number of servers that may now be rented (rented, or with an
// unknown outcome), so the tab reloads when any may be; none when closed without a run.
QCoro::Task<std::optional<int>> openMassRentFromMarket(QWidget* context,
    std::shared_ptr<MarketplaceRepository> repository, std::vector<MarketplaceServer> servers);
