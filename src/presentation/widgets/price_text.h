#pragma once

#include <QWidget>

// The top bar's chip with the coin prices; empty until its view is built.
class PriceText : public QWidget {
    Q_OBJECT

public:
    explicit PriceText(QWidget* parent = nullptr);
};
