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

void PriceText::_render()
{
    clearRow();
    if (_loading) {
        _rowLayout->addWidget(new InfoChip(QStringLiteral("activity"), QStringLiteral("Loading…")));
        return;
    }
    _rowLayout->addWidget(new InfoChip(QStringLiteral("bitcoin"),
        _btcText.value_or(QStringLiteral("?")), QStringLiteral("BTC "), TavrinoColors::warning()));
    _rowLayout->addWidget(
        new InfoChip(QStringLiteral("coins"), _mexalText.value_or(QStringLiteral("?")),
            QStringLiteral("MEXAL "), TavrinoColors::accent()));
}
