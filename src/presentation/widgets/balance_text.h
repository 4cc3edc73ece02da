#pragma once

#include "presentation/widgets/chip_refresh.h"

#include <QCoroTask>
#include <QDateTime>

#include <optional>

class InfoChip;
class QLabel;

// The top bar's balances of the signed-in user: bitcoin, the service coin and USD, dimmed with a
// warning while they may be stale.
class BalanceText : public RefreshingChipRow {
    Q_OBJECT

public:
    explicit BalanceText(QWidget* parent = nullptr);
    explicit BalanceText(ChipRefreshOptions options, QWidget* parent = nullptr);

    // Drawn with the warning and at half opacity.
    bool isShownStale() const { return _shownStale; }
    qreal rowOpacity() const;

protected:
    void fetch() override;

private:
    QCoro::Task<void> _fetchBalances();
    bool _isStale() const;
    void _render();

    bool _shownStale = false;
    std::optional<double> _btc;
    std::optional<double> _mexal;
    std::optional<double> _usd;
    std::optional<QDateTime> _lastUpdate;
    InfoChip* _btcChip = nullptr;
    InfoChip* _mexalChip = nullptr;
    InfoChip* _usdChip = nullptr;
    QLabel* _staleMarker = nullptr;
};
