#pragma once

#include "domain/entities/wallet_entity.h"

#include <QCoroTask>
#include <QObject>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class MarketplaceRepository;
class RentRepository;
struct WithdrawRequest;

// What the wallet card hands the withdraw dialog.
struct WithdrawDialogInputs {
    QString coinKey;
    QString ticker;
    QRgb colour = 0xFFFFFFFF;
    double balance = 0;
    std::optional<double> withdrawalFee;
    std::optional<qint64> mexalNetworkId;
    std::optional<double> mexalWithdrawalFee;
    std::optional<CoinWithdrawLimits> limits;
    QStringList acceptedTokens;
};

// Decimals and bounds of the amount that leaves for the address.
struct WithdrawCoinLimits {
    int decimals = 8;
    double minimum = 0;
    double maximum = 0;
};

// One entry of the network menu.
struct WithdrawNetworkEntry {
    QString label;
    qint64 id = 0;
};

// The three rows of the fee breakdown, each a value with its ticker.
struct WithdrawBreakdownRows {
    QString send;
    QString fee;
    QString total;
};

// The withdraw dialog without its widgets: inputs, network loads, the fee breakdown, the local
// checks, the request and the refusal texts. The dialog renders from the getters on `changed`.
class WithdrawController : public QObject {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<RentRepository> rent;
        std::shared_ptr<MarketplaceRepository> marketplace;

        static Services fromRegistry();
    };

    // The outcome of a withdrawal as a snack: its text and whether it succeeded.
    using OutcomeNotice = std::function<void(const QString& text, bool success)>;

    WithdrawController(WithdrawDialogInputs inputs, Services services, QObject* parent = nullptr);

    // Where the success snack goes, and any outcome of a withdrawal still in flight when the
    // dialog went away. It must outlive the dialog (the window's snack bars).
    void setOutcomeNotice(OutcomeNotice notice) { _notice = std::move(notice); }

    // The dialog is shown: the effective fee, the asset and the coin's network load.
    void start();
    // The dialog went away. Late network loads are dropped; a withdrawal in flight still reports
    // through the outcome notice, then `settled` follows.
    void dismiss();
    // While a withdrawal is in flight the dialog stays (no scrim, Esc, close or Cancel).
    bool canDismiss() const { return !_submitting; }
    // Whoever re-reads the balances after `fundsMayHaveMoved` holds the next withdrawal until
    // `setBalance` brings the figure read.
    void awaitBalance();
    void setBalance(double balance);
    bool isAwaitingBalance() const { return _awaitingBalance; }
    // Withdraw can be pressed: nothing in flight and no balance awaited.
    bool canSubmit() const { return !_submitting && !_awaitingBalance; }

    void setAddress(const QString& text) { _address = text; }
    void setAmount(const QString& text);
    void setCode(const QString& text) { _code = text; }
    void selectNetwork(qint64 id);
    // An empty choice falls back to the first entry.
    void selectAsset(const QString& asset);

    const WithdrawDialogInputs& inputs() const { return _inputs; }
    bool isSubmitting() const { return _submitting; }
    std::optional<QString> error() const { return _error; }
    bool isNetworkLoading() const { return _networkLoading; }
    const QList<json::Object>& usdNetworks() const { return _usdNetworks; }
    std::optional<qint64> selectedNetworkId() const { return _selectedNetworkId; }
    QString selectedAsset() const { return _selectedAsset; }
    std::optional<double> effectiveFee() const { return _effectiveFee; }

    QList<WithdrawNetworkEntry> networkEntries() const;
    QStringList assetEntries() const;
    QString availableText() const;
    QString addressHint() const;
    // "Network fee: …" when there is no breakdown and a fee above 0.
    std::optional<QString> feeLine() const;
    std::optional<WithdrawBreakdownRows> breakdownRows() const;

    // Checks the inputs and sends the withdrawal.
    QCoro::Task<void> submit();

    static WithdrawCoinLimits coinLimits(
        const QString& coinKey, const std::optional<CoinWithdrawLimits>& service);
    static int displayDecimals(const QString& ticker);
    // The value with `decimals` digits, trailing zeros and then a trailing point removed.
    static QString formatLimit(double value, int decimals);
    // "2d 5h", "3h 10m", "7m" from the refusal's "result"; none without a non-zero unit.
    static std::optional<QString> formatCooldown(const json::Value* result);
    static QString mapWithdrawError(
        const QString& code, const json::Object& details, const QString& ticker, int decimals);

Q_SIGNALS:
    void changed();
    // The service took the withdrawal: the dialog closes.
    void succeeded();
    // The withdrawal was taken or its reply was lost: the balance shown may no longer hold.
    void fundsMayHaveMoved();
    // Dismissed and nothing left in flight.
    void settled();

private:
    QCoro::Task<void> _loadNetworks();
    QCoro::Task<void> _loadMexalNetwork();
    // The first failing check's text, or none; on success the request to send.
    std::optional<QString> _check(WithdrawRequest& request) const;
    void _finish(const QString& text, bool success, bool moved);
    double _fee() const { return _effectiveFee.value_or(0); }

    WithdrawDialogInputs _inputs;
    Services _services;
    OutcomeNotice _notice;
    QString _address;
    QString _amount;
    QString _code;
    bool _submitting = false;
    bool _awaitingBalance = false;
    bool _dismissed = false;
    std::optional<QString> _error;
    QList<json::Object> _usdNetworks;
    std::optional<qint64> _selectedNetworkId;
    QString _selectedAsset = QStringLiteral("USDT");
    bool _networkLoading = false;
    std::optional<double> _effectiveFee;
};
