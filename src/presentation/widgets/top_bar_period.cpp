/*
 * Turns a repeating timer's timeouts into ticks; the timer stays idle until start is called.
 */
#include "presentation/widgets/top_bar_period.h"

TopBarPeriod::TopBarPeriod(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent)
{
    _timer.setInterval(interval);
    connect(&_timer, &QTimer::timeout, this, &TopBarPeriod::tick);
}

void TopBarPeriod::start()
{
    if (!_timer.isActive())
        _timer.start();
}
