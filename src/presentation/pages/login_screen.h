#pragma once

#include "presentation/controllers/auth_screen/auth_screen_bloc_state.h"
#include "presentation/pages/login_bridges.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class AuthScreenBloc;
class QAction;
class ButtonPrimary;
class Navigator;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The sign-in page: e-mail and password after a captcha solved in the browser, or an outside
// identity through the browser. Requests go to the sign-in holder; its states lead on to "/" or
// to "/mfa".
class LoginScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int entranceMs = 800;
    static constexpr int maxCardWidth = 420;
    static constexpr std::chrono::milliseconds defaultSlowSignInAfter = std::chrono::seconds(30);

    // Without a navigator the page uses the one it is shown in; empty factories take the
    // desktop bridges.
    LoginScreen(AuthScreenBloc& bloc, Navigator* navigator = nullptr,
        RecaptchaFactory recaptchaFactory = {}, OAuthFactory oauthFactory = {},
        QWidget* parent = nullptr);
    ~LoginScreen() override;

    // How long a browser sign-in runs before the page offers to cancel it.
    void setSlowSignInAfter(std::chrono::milliseconds delay) { _slowAfter = delay; }

    static QString slowSignInMessage();
    static QString browserOpenFailedMessage();
    static QString keyringNoticeMessage();
    // "Email is required", "Enter a valid email", or empty for a valid address. Not trimmed.
    static QString validateEmail(const QString& email);
    static QString mapRecaptchaError(const QString& code);
    static QString mapOAuthError(const QString& code, OAuthProvider provider);

    QLineEdit* emailField() const { return _email; }
    QLineEdit* passwordField() const { return _password; }
    QAction* passwordToggle() const { return _passwordToggle; }
    ButtonPrimary* signInButton() const { return _signIn; }
    QAbstractButton* oauthButton(OAuthProvider provider) const;
    QPushButton* cancelButton() const { return _cancel; }
    QWidget* slowBanner() const { return _slowBanner; }
    QWidget* keyringNotice() const { return _keyringNotice; }
    // Says that the last sign-out left the saved session in the system keyring.
    void showKeyringNotice();
    QPushButton* forgotPasswordLink() const { return _forgot; }
    QPushButton* signUpLink() const { return _signUp; }
    QWidget* card() const { return _card; }
    // The e-mail field's validation message; empty when none is shown.
    QString emailError() const;

    bool isCaptchaPending() const { return _captchaPending; }
    std::optional<OAuthProvider> activeIdentity() const { return _activeIdentity; }
    bool isSlow() const { return _slow; }
    bool isBusy() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildCard(QWidget* parent);
    QWidget* buildEmailField();
    QWidget* buildPasswordField();
    QWidget* buildInFlightSection();
    QWidget* buildOAuthButtons();
    QWidget* buildFooter();
    void playEntrance();
    void fitCard();
    void fitMark();
    void render();
    void onStateChanged(const AuthState& state);
    Navigator* navigator() const;

    bool _validateForm();
    void _handleLogin();
    QCoro::Task<void> _completeLogin(
        std::shared_ptr<RecaptchaBridge> bridge, QString email, QString password);
    void _handleOAuthSignIn(OAuthProvider provider);
    QCoro::Task<void> _completeOAuthSignIn(
        std::shared_ptr<OAuthBridge> bridge, OAuthProvider provider);
    void _cancelInFlight();
    void _startOAuthWatchdog();
    void _stopOAuthWatchdog();
    void _openExternalLink(const QString& path);
    QCoro::Task<void> _launchLink(QString url);

    QPointer<AuthScreenBloc> _bloc;
    QPointer<Navigator> _navigator;
    RecaptchaFactory _recaptchaFactory;
    OAuthFactory _oauthFactory;
    std::chrono::milliseconds _slowAfter = defaultSlowSignInAfter;

    bool _passwordHidden = true;
    bool _captchaPending = false;
    std::optional<OAuthProvider> _activeIdentity;
    std::shared_ptr<RecaptchaBridge> _activeCaptcha;
    std::shared_ptr<OAuthBridge> _activeOAuth;
    QTimer* _watchdog;
    bool _slow = false;
    bool _shownOnce = false;

    QWidget* _scrollPage = nullptr;
    QWidget* _card = nullptr;
    QLineEdit* _email = nullptr;
    QLabel* _emailError = nullptr;
    QLineEdit* _password = nullptr;
    QAction* _passwordToggle = nullptr;
    ButtonPrimary* _signIn = nullptr;
    QWidget* _inFlight = nullptr;
    QWidget* _slowBanner = nullptr;
    QWidget* _mark = nullptr;
    QWidget* _keyringNotice = nullptr;
    QPushButton* _cancel = nullptr;
    QList<QAbstractButton*> _oauthButtons;
    QPushButton* _forgot = nullptr;
    QPushButton* _signUp = nullptr;
};
