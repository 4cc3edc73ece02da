#include "dev_service.h"

void addMassRentRoutes(DevService& service, MassRentRoutesOptions options)
{
    // An order that answers at once leaves no time to watch a run's progress or cancel it.
    service.setReplyDelay(QStringLiteral("/webapi/create_order"), options.orderDelayMs);
    service.addNote(
        QStringLiteral("Orders answer after %1 ms (--order-delay)").arg(options.orderDelayMs));
}
