/*
 * Shows three amounts as chips in one row and dims the row once the last successful answer is too
 * old. fetch() starts a detached coroutine that stores the amounts and their time, and _render()
 * then brings the chips, the warning marker and the opacity in line with those fields. A failed
 * fetch goes through _render() as well, which is how old amounts come to be marked.
 */
#include "presentation/widgets/balance_text.h"

#include "core/utils/number_format.h"
#include "infrastructure/repositories/rent_repository_impl.h"
#include "platform/async.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/widgets/info_chip.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace {
// Two minutes, or about four polls at one every 30 seconds, so a single failed poll does not dim
// the row.
constexpr qint64 staleAfterMs = 120 * 1000;

// The question mark keeps an amount that was never received apart from a balance of zero.
QString balanceOrUnknown(std::optional<double> value, int decimals)
{
    return value ? Format::balance(*value, decimals) : QStringLiteral("?");
}
} // namespace

BalanceText::BalanceText(QWidget* parent)
    : BalanceText(ChipRefreshOptions::fromRegistry(), parent)
{
}

BalanceText::BalanceText(ChipRefreshOptions options, QWidget* parent)
    : RefreshingChipRow(std::move(options), parent)
{
    setObjectName(QStringLiteral("BalanceText"));
    // Installed before the first _render(), which reads it. The casts here and in rowOpacity()
    // rely on the row keeping this type of effect.
    _row->setGraphicsEffect(new QGraphicsOpacityEffect(_row));
    _render();
}

qreal BalanceText::rowOpacity() const
{
    return static_cast<QGraphicsOpacityEffect*>(_row->graphicsEffect())->opacity();
}

void BalanceText::fetch() { runDetached(_fetchBalances()); }

QCoro::Task<void> BalanceText::_fetchBalances()
{
    const quint64 request = nextRequest();
    // The widget may be destroyed during the await, so self is tested before any member is
    // touched.
    QPointer<BalanceText> self(this);
    auto rent = _options.rent;
    std::optional<Balances> balances;
    try {
        if (rent)
            balances = co_await rent->fetchBalances();
    } catch (const std::exception&) {
    }
    if (!self || !takeAnswer(request))
        co_return;
    // Cleared on failure too, so a failed first fetch replaces the placeholder with question marks
    // and the stale warning.
    _loading = false;
    if (balances) {
        _btc = balances->btc;
        _mexal = balances->mexal;
        _usd = balances->usd;
        _lastUpdate = _options.clock();
    }
    _render();
    Q_EMIT redrawn();
}

bool BalanceText::_isStale() const
{
    // No successful answer yet counts as stale. The limit itself does not: 120000 ms is still
    // fresh, 120001 ms is stale.
    return !_lastUpdate || _lastUpdate->msecsTo(_options.clock()) > staleAfterMs;
}

// A poll answers every 30 seconds, mostly with the same amounts: the chips stay and only a changed
// value is set, so an unchanged answer neither relayouts nor repaints the top bar.
void BalanceText::_render()
{
    auto* effect = static_cast<QGraphicsOpacityEffect*>(_row->graphicsEffect());
    if (_loading) {
        if (_rowLayout->count() == 0)
            _rowLayout->addWidget(
                new InfoChip(QStringLiteral("wallet"), QStringLiteral("Loading…")));
        _shownStale = false;
        effect->setOpacity(1.0);
        return;
    }
    // The chips are null until the first render after loading, which clears the placeholder and
    // makes them once.
    if (!_btcChip) {
        clearRow();
        _btcChip = new InfoChip(QStringLiteral("bitcoin"), balanceOrUnknown(_btc, 8), std::nullopt,
            TavrinoColors::warning());
        _mexalChip = new InfoChip(QStringLiteral("coins"), balanceOrUnknown(_mexal, 5),
            std::nullopt, TavrinoColors::accent());
        _usdChip = new InfoChip(QStringLiteral("dollar-sign"), balanceOrUnknown(_usd, 2),
            std::nullopt, TavrinoColors::success());
        _rowLayout->addWidget(_btcChip);
        _rowLayout->addWidget(_mexalChip);
        _rowLayout->addWidget(_usdChip);
    } else {
        _btcChip->setValue(balanceOrUnknown(_btc, 8));
        _mexalChip->setValue(balanceOrUnknown(_mexal, 5));
        _usdChip->setValue(balanceOrUnknown(_usd, 2));
    }
    _shownStale = _isStale();
    if (_shownStale && !_staleMarker) {
        _staleMarker = new QLabel;
        _staleMarker->setObjectName(QStringLiteral("balanceStaleMarker"));
        _staleMarker->setPixmap(TavrinoIcons::pixmap(
            QStringLiteral("triangle-alert"), TavrinoColors::warning(), 14, devicePixelRatioF()));
        _staleMarker->setToolTip(QStringLiteral("Balance may be stale"));
        _rowLayout->addWidget(_staleMarker);
    } else if (!_shownStale && _staleMarker) {
        _rowLayout->removeWidget(_staleMarker);
        // deleteLater() acts only back in the event loop, so the marker is hidden at once; the
        // null pointer lets the next stale render make a new one.
        _staleMarker->hide();
        _staleMarker->deleteLater();
        _staleMarker = nullptr;
    }
    const qreal opacity = _shownStale ? 0.5 : 1.0;
    // Both values are exact in binary, so comparing them directly works.
    if (effect->opacity() != opacity)
        effect->setOpacity(opacity);
}
