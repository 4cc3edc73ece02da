#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class AppLockService;
class PinField;
class QLabel;
class QStackedWidget;

// Stands in place of the whole window while the app lock is engaged. Filling the four boxes
// checks the passcode; `onUnlocked` runs after a correct one.
class LockScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int fadeInMs = 600;

    // Takes the AppLockService from the service registry.
    explicit LockScreen(std::function<void()> onUnlocked, QWidget* parent = nullptr);

    static QString wrongPasscodeMessage();
    static QString checkFailedMessage();

    PinField* passcodeField() const { return _field; }
    bool isChecking() const { return _checking; }
    // The error the banner shows; empty when none.
    QString errorMessage() const { return _errorMessage; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildContent();
    void submit(const QString& code);
    QCoro::Task<void> _verify(QString code);
    void setChecking(bool checking);
    void setErrorMessage(const QString& message);

    std::function<void()> _onUnlocked;
    std::shared_ptr<AppLockService> _lock;
    bool _checking = false;
    QString _errorMessage;
    bool _shownOnce = false;
    QWidget* _content = nullptr;
    PinField* _field = nullptr;
    QWidget* _errorBanner = nullptr;
    QLabel* _errorLabel = nullptr;
    QStackedWidget* _footer = nullptr;
};
