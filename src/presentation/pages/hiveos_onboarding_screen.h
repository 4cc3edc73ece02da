#pragma once

#include "presentation/controllers/hiveos_onboarding_controller.h"
#include "presentation/widgets/pushed_page.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class ToggleSwitch;

// Builds the HiveOS onboarding token from a price, a rental length and four options, with the
// authorisation and limits fetched on opening; pushed by the settings page.
class HiveosOnboardingScreen : public PushedPage {
    Q_OBJECT

public:
    // Without a repository the page builds one over the registry's client when first shown.
    explicit HiveosOnboardingScreen(
        std::shared_ptr<HiveosOnboardingRepositoryImpl> repository = nullptr,
        QWidget* parent = nullptr);

    HiveosOnboardingController* controller() const { return _controller; }
    // "loading", "error" or "form".
    QString shownState() const;
    QString errorText() const;
    QPushButton* retryButton() const { return _retry; }
    QLineEdit* priceField() const { return _price; }
    QLineEdit* mrlField() const { return _mrl; }
    // The four switches: USD autopricing, keep mining parameters, save configuration, stock
    // overclock.
    QList<ToggleSwitch*> switches() const { return _switches; }
    QPushButton* generateButton() const { return _generate; }
    QPushButton* copyButton() const { return _copy; }
    std::optional<QString> mexalHint() const;
    std::optional<QString> priceError() const;
    std::optional<QString> mrlError() const;
    std::optional<QString> shownToken() const;

    void _generateToken();
    QCoro::Task<void> _copyToken();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _render();
    void _renderHint();
    QWidget* _buildForm();

    std::shared_ptr<HiveosOnboardingRepositoryImpl> _repository;
    HiveosOnboardingController* _controller = nullptr;
    bool _started = false;
    QStackedWidget* _stack;
    QLabel* _errorMessage;
    QPushButton* _retry;
    QLineEdit* _price = nullptr;
    QLabel* _hint = nullptr;
    QLabel* _priceError = nullptr;
    QLineEdit* _mrl = nullptr;
    QLabel* _mrlError = nullptr;
    QList<ToggleSwitch*> _switches;
    QPushButton* _generate = nullptr;
    QWidget* _tokenBox = nullptr;
    QTextEdit* _token = nullptr;
    QPushButton* _copy = nullptr;
};
