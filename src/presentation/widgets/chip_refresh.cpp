/*
 * Polls for a row of chips: the first show fetches once and starts the ticking, and each tick,
 * from the shared period or the row's own timer, calls the subclass's fetch(). Numbers from
 * nextRequest() let takeAnswer() turn away an answer that a later request has overtaken. Nothing
 * here stops the ticking when the row is hidden.
 */
#include "presentation/widgets/chip_refresh.h"

#include "infrastructure/repositories/rent_repository_impl.h"
#include "platform/service_registry.h"
#include "presentation/widgets/info_chip.h"
#include "presentation/widgets/top_bar_period.h"

#include <QHBoxLayout>
#include <QTimer>

ChipRefreshOptions ChipRefreshOptions::fromRegistry()
{
    ChipRefreshOptions options;
    options.rent = ServiceRegistry::instance().find<RentRepository>();
    return options;
}

RefreshingChipRow::RefreshingChipRow(ChipRefreshOptions options, QWidget* parent)
    : QWidget(parent)
    , _options(std::move(options))
    , _row(new QWidget(this))
    , _rowLayout(new QHBoxLayout(_row))
    , _timer(new QTimer(this))
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_row);
    _rowLayout->setContentsMargins(0, 0, 0, 0);
    _rowLayout->setSpacing(8);
    _timer->setInterval(_options.interval);
    connect(_timer, &QTimer::timeout, this, [this] { fetch(); });
    if (_options.period)
        connect(_options.period, &TopBarPeriod::tick, this, [this] { fetch(); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RefreshingChipRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    fetch();
    // The fetch above covers the wait for the first tick. A period destroyed by now reads as null,
    // and the row's own timer takes over.
    if (_options.period)
        _options.period->start();
    else
        _timer->start();
}

bool RefreshingChipRow::takeAnswer(quint64 request)
{
    // With requests 1 and 2 under way and 2 back first, _answered is 2 and 1 is refused. The same
    // number may pass twice.
    if (request < _answered)
        return false;
    _answered = request;
    return true;
}

void RefreshingChipRow::clearRow()
{
    while (QLayoutItem* item = _rowLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater() waits for the event loop, so hide() takes the old chip off the screen
            // at once.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QStringList RefreshingChipRow::chipValues() const
{
    QStringList values;
    for (int i = 0; i < _rowLayout->count(); ++i) {
        if (const auto* chip = qobject_cast<const InfoChip*>(_rowLayout->itemAt(i)->widget()))
            values.append(chip->value());
    }
    return values;
}
