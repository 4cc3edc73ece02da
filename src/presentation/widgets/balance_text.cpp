#include "presentation/widgets/balance_text.h"

BalanceText::BalanceText(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("BalanceText"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}
