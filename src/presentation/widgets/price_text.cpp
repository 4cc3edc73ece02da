/*
 * Fetches two prices in a detached coroutine and shows them as chips. An answer passes through the
 * request check into the stored texts, then into the row, and redrawn is emitted last. A failed
 * fetch leaves the stored texts alone, so the last known prices stay, or "?" before any success.
 */
#include "presentation/widgets/price_text.h"

#include "core/utils/number_format.h"
#include "infrastructure/repositories/rent_repository_impl.h"
#include "platform/async.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/widgets/info_chip.h"

#include <QHBoxLayout>
#include <QPointer>

PriceText::PriceText(QWidget* parent)
    : PriceText(ChipRefreshOptions::fromRegistry(), parent)
{
}

PriceText::PriceText(ChipRefreshOptions options, QWidget* parent)
    : RefreshingChipRow(std::move(options), parent)
{
    setObjectName(QStringLiteral("PriceText"));
    _render();
}

void PriceText::fetch() { runDetached(_fetchPrices()); }

QCoro::Task<void> PriceText::_fetchPrices()
{
    const quint64 request = nextRequest();
    // The widget may be destroyed while the fetch is suspended, so members are touched after it
    // only once this pointer and the request number have been checked.
    QPointer<PriceText> self(this);
    auto rent = _options.rent;
    std::optional<Prices> prices;
    try {
        if (rent)
            prices = co_await rent->fetchPrices();
    } catch (const std::exception&) {
    }
    if (!self || !takeAnswer(request))
        co_return;
    _loading = false;
    if (prices) {
        _btcText = Format::dollars(prices->btc, 2);
        _mexalText = Format::dollars(prices->mexal, 5);
    }
    _render();
    Q_EMIT redrawn();
}

// Chips stay between polls; an unchanged price touches no widget.
void PriceText::_render()
{
    if (_loading) {
        // Repeated renders while loading must not stack up placeholder chips.
        if (_rowLayout->count() == 0)
            _rowLayout->addWidget(
                new InfoChip(QStringLiteral("activity"), QStringLiteral("Loading…")));
        return;
    }
    const QString btc = _btcText.value_or(QStringLiteral("?"));
    const QString mexal = _mexalText.value_or(QStringLiteral("?"));
    // Both chips are created together, so testing one covers both.
    if (_btcChip) {
        _btcChip->setValue(btc);
        _mexalChip->setValue(mexal);
        return;
    }
    clearRow();
    _btcChip = new InfoChip(
        QStringLiteral("bitcoin"), btc, QStringLiteral("BTC "), TavrinoColors::warning());
    _mexalChip = new InfoChip(
        QStringLiteral("coins"), mexal, QStringLiteral("MEXAL "), TavrinoColors::accent());
    _rowLayout->addWidget(_btcChip);
    _rowLayout->addWidget(_mexalChip);
}
