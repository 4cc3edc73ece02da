/*
 * Declares a chip row that keeps its last fetched prices as text and updates its two chips in
 * place.
 */
#pragma once

#include "presentation/widgets/chip_refresh.h"

#include <QCoroTask>

#include <optional>

class InfoChip;

// The top bar's USD prices of bitcoin and the service coin.
class PriceText : public RefreshingChipRow {
    Q_OBJECT

public:
    explicit PriceText(QWidget* parent = nullptr);
    explicit PriceText(ChipRefreshOptions options, QWidget* parent = nullptr);

protected:
    void fetch() override;

private:
    QCoro::Task<void> _fetchPrices();
    void _render();

    // Both stay empty until a fetch first succeeds; a later failure does not reset them.
    std::optional<QString> _btcText;
    std::optional<QString> _mexalText;
    InfoChip* _btcChip = nullptr;
    InfoChip* _mexalChip = nullptr;
};
