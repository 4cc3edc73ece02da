/*
 * Declares a form that holds widgets and one controller, with the withdrawal's state kept in the
 * controller. The static open function builds the form, puts it in an overlay and starts the
 * controller; constructing the form directly does not start it. The accessors hand out the form's
 * own widgets.
 */
#pragma once

#include "presentation/controllers/withdraw_controller.h"

#include <QWidget>

class OverlayDialog;
class ProgressRing;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The withdraw dialog's widgets over its controller: fields, breakdown, network and asset menus,
// error line and buttons. While a withdrawal is in flight nothing closes it.
class WithdrawDialog : public QWidget {
    Q_OBJECT

public:
    // Opens the dialog over the window of `owner`.
    static OverlayDialog* open(QWidget* owner, WithdrawDialogInputs inputs,
        WithdrawController::Services services = WithdrawController::Services::fromRegistry());

    WithdrawDialog(WithdrawDialogInputs inputs, WithdrawController::Services services,
        QWidget* parent = nullptr);
    // During a submission the controller is moved out first and lives on until the withdrawal
    // settles.
    ~WithdrawDialog() override;

    WithdrawController* controller() const { return _controller; }
    QLineEdit* addressField() const { return _address; }
    QLineEdit* amountField() const { return _amount; }
    QLineEdit* codeField() const { return _code; }
    QPushButton* withdrawButton() const { return _withdraw; }
    QPushButton* cancelButton() const { return _cancel; }
    QToolButton* closeButton() const { return _close; }
    QComboBox* networkMenu() const { return _networks; }
    QComboBox* assetMenu() const { return _assets; }
    // Empty while the error line is hidden.
    QString errorText() const;

private:
    void render();
    void renderBreakdown();
    void renderNetworks();
    void leave();

    // Created as a child of the dialog, which owns it unless the destructor hands it over.
    WithdrawController* _controller;
    QLineEdit* _address;
    QLineEdit* _amount;
    QLineEdit* _code;
    QLabel* _available;
    QLabel* _feeLine;
    QFrame* _breakdown;
    QLabel* _send;
    QLabel* _fee;
    QLabel* _total;
    QLabel* _error;
    ProgressRing* _networkRing;
    QLabel* _networkMissing;
    QWidget* _networkMenus;
    QComboBox* _networks;
    QComboBox* _assets;
    QPushButton* _cancel;
    QPushButton* _withdraw;
    ProgressRing* _withdrawRing;
    QToolButton* _close;
    // True only while renderNetworks refills the menus, so their signals are not taken for the
    // user's choice.
    bool _renderingMenus = false;
};
