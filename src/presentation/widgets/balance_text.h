#pragma once

#include <QWidget>

// The top bar's chip with the balances of the signed-in user; empty until its view is built.
class BalanceText : public QWidget {
    Q_OBJECT

public:
    explicit BalanceText(QWidget* parent = nullptr);
};
