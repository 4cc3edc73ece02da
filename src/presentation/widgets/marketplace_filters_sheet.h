#pragma once

#include "domain/entities/marketplace_filter_values.h"
#include "presentation/widgets/marketplace_filter_controls.h"

#include <QMetaType>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

Q_DECLARE_METATYPE(MarketplaceFilterValues)

// The marketplace filters sheet: a working copy of the page's filter set edited by five sections
// of controls, handed back only by "Apply". Option lists and slider maxima come from the bounds;
// the price control works in the stored unit (price per day in the display coin) and shows its
// texts in the page's price unit and coin.
class MarketplaceFiltersSheet : public QWidget {
    Q_OBJECT

public:
    MarketplaceFiltersSheet(MarketplaceFilterValues initial, FilterFieldBounds bounds,
        QString coinTicker, int coinDecimals, bool perHour, bool inUsd, double usdRate,
        QWidget* parent = nullptr);

    const MarketplaceFilterValues& values() const { return _values; }

    // "Price (" ticker "/" unit ")".
    QString priceLabel() const;
    // Factor from the stored price per day to the shown price.
    double priceScale() const;
    int priceDecimals() const;

    // A control by the name of the field it edits ("priceRange", "gpuModels", "serverId", ...).
    template <typename T> T* control(const QString& field) const { return findChild<T*>(field); }
    QList<filters_detail::SheetSection*> sections() const;
    // What the header's badge shows; empty while it is hidden.
    QString badgeText() const;
    QPushButton* clearAllButton() const { return _clearAll; }
    QToolButton* closeButton() const { return _close; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* applyButton() const { return _apply; }
    filters_detail::ServerIdNotice* serverIdNotice() const { return _notice; }
    QScrollArea* scrollArea() const { return _scroll; }

Q_SIGNALS:
    void valuesChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _update(MarketplaceFilterValues values);
    void render();
    void apply();
    void cancel();
    QWidget* buildHeader();
    QWidget* buildFooter();
    QWidget* buildSections();
    filters_detail::RangeFilter* rangeControl(const QString& field, const QString& label,
        double lower, double upper, std::optional<RangeValues2> MarketplaceFilterValues::*member,
        std::optional<RangeValues2> MarketplaceFilterValues::Changes::*change,
        bool MarketplaceFilterValues::Changes::*clear, int decimals = 0, double scale = 1);
    filters_detail::RangeFilter* rentalLengthControl();
    filters_detail::SliderFilter* sliderControl(const QString& field, const QString& label,
        std::optional<QString> suffix, double upper, int decimals,
        double MarketplaceFilterValues::*member,
        std::optional<double> MarketplaceFilterValues::Changes::*change);
    filters_detail::MultiSelectFilter* multiControl(const QString& field, const QString& label,
        const QStringList& options, QStringList MarketplaceFilterValues::*member,
        std::optional<QStringList> MarketplaceFilterValues::Changes::*change);
    filters_detail::SingleSelectFilter* singleControl(const QString& field, const QString& label,
        const QString& noFilterValue, const QString& noFilterLabel, const QStringList& options,
        std::optional<QMap<QString, QString>> optionLabels,
        QString MarketplaceFilterValues::*member,
        std::optional<QString> MarketplaceFilterValues::Changes::*change);
    filters_detail::TextInputFilter* textControl(const QString& field, const QString& label,
        QString MarketplaceFilterValues::*member,
        std::optional<QString> MarketplaceFilterValues::Changes::*change);
    filters_detail::ToggleFilter* toggleControl(const QString& field, const QString& label,
        bool MarketplaceFilterValues::*member,
        std::optional<bool> MarketplaceFilterValues::Changes::*change);

    MarketplaceFilterValues _values;
    const FilterFieldBounds _bounds;
    const QString _coinTicker;
    const int _coinDecimals;
    const bool _perHour;
    const bool _inUsd;
    const double _usdRate;
    // One per control: redraws it from `_values`.
    std::vector<std::function<void()>> _renderers;
    QLabel* _badge = nullptr;
    QPushButton* _clearAll = nullptr;
    QToolButton* _close = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _apply = nullptr;
    filters_detail::ServerIdNotice* _notice = nullptr;
    QScrollArea* _scroll = nullptr;
};

// Opens the filters sheet over `context`'s window; resolves to the applied filter set, or to
// nothing when the sheet was left without "Apply".
QCoro::Task<std::optional<MarketplaceFilterValues>> showMarketplaceFiltersSheet(
    FilterFieldBounds bounds, QWidget* context, QString coinTicker, bool perHour,
    MarketplaceFilterValues current, int coinDecimals, double usdRate, bool inUsd);
