#include "presentation/widgets/price_text.h"

PriceText::PriceText(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PriceText"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}
