#pragma once

#include "presentation/controllers/auth_screen/auth_screen_bloc_state.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

class AuthScreenBloc;
class Navigator;
class PinField;
class ProgressRing;
class QLabel;
class QPushButton;

// Asks for the six-digit authenticator code after a sign-in that needs one. The code goes to the
// sign-in holder as soon as the sixth digit is in; success replaces the page by "/".
class TwoStepAuthScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int codeLength = 6;
    static constexpr int fadeInMs = 600;

    // `arguments` are the route's: a map whose "token" entry is the login token. Without a
    // navigator the page uses the one it is shown in.
    TwoStepAuthScreen(
        AuthScreenBloc& bloc, Navigator* navigator, QVariant arguments, QWidget* parent = nullptr);

    // The arguments of the push that opened the page.
    const QVariant& arguments() const { return _arguments; }
    // The login token from the route arguments; empty when they carry none.
    QString loginToken() const;

    static QString missingTokenMessage();

    PinField* codeField() const { return _code; }
    QPushButton* backButton() const { return _back; }
    // The text of the error box; empty while it is hidden.
    QString errorMessage() const;
    bool isVerifying() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildContent();
    void render(const AuthState& state);
    void onStateChanged(const AuthState& state);
    void onCodeChanged(const QString& code);
    void goBack();
    Navigator* navigator() const;
    void showError(const QString& message);

    QPointer<AuthScreenBloc> _bloc;
    QPointer<Navigator> _navigator;
    QVariant _arguments;
    bool _shownOnce = false;
    QWidget* _content = nullptr;
    QPushButton* _back = nullptr;
    PinField* _code = nullptr;
    QWidget* _errorBox = nullptr;
    QLabel* _errorLabel = nullptr;
    ProgressRing* _progress = nullptr;
    QWidget* _progressSlot = nullptr;
};
