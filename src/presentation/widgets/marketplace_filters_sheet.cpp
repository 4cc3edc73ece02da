/*
 * Lets the user edit a private copy of a filter set and hands it back when Apply is pressed. Each
 * control factory ties a widget to one member of `_values` to read and one member of `Changes` to
 * write. An edit runs the widget's callback, which copies `_values` with that change and passes
 * the copy to `_update`; this stores it, runs `render` and emits `valuesChanged`. `render` then
 * pushes `_values` back into the widgets through the closures in `_renderers`. Header and sections
 * must be built before the first `render`, because it uses widgets they create.
 */
#include "presentation/widgets/marketplace_filters_sheet.h"

#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/divider.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace filters_detail;

namespace {
// Also the height of the clipped outline band in `paintEvent` and the distance its box reaches
// below the widget, so the three stay in step.
constexpr int cornerRadius = 20;
const QString numberHint = QStringLiteral("0...999999");

// As tall as its content, so the sheet takes the height it needs up to its cap, then scrolls.
class FullHeightScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // The stock hint of a scroll area is capped at a modest size, which would make the sheet
    // scroll long before it runs out of room. The bar's width is added so the content keeps its
    // preferred width beside it. With no widget set, the invalid `QSize()` gives a height of -1.
    QSize sizeHint() const override
    {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        return QSize(content.width() + verticalScrollBar()->sizeHint().width(), content.height());
    }
};

// The footer's own fill and top line, so it stays put above the scrolling sections.
class Footer : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), TavrinoColors::bar());
        // Painted after the fill, which would otherwise cover this one-pixel line.
        painter.fillRect(QRect(0, 0, width(), 1), TavrinoColors::white10());
    }
};

} // namespace

// Unit, coin, rate and bounds are const members, so a sheet keeps them for life; showing other
// ones takes a new sheet.
MarketplaceFiltersSheet::MarketplaceFiltersSheet(MarketplaceFilterValues initial,
    FilterFieldBounds bounds, QString coinTicker, int coinDecimals, bool perHour, bool inUsd,
    double usdRate, QWidget* parent)
    : QWidget(parent)
    , _values(std::move(initial))
    , _bounds(std::move(bounds))
    , _coinTicker(std::move(coinTicker))
    , _coinDecimals(coinDecimals)
    , _perHour(perHour)
    , _inUsd(inUsd)
    , _usdRate(usdRate)
{
    setObjectName(QStringLiteral("marketplaceFiltersSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new SheetDragHandle(QSize(40, 4), 10, 6));
    layout->addWidget(buildHeader());
    layout->addWidget(divider());
    // The sections alone have a stretch factor, so they take the spare height while header and
    // footer keep their own.
    layout->addWidget(buildSections(), 1);
    layout->addWidget(buildFooter());
    // Must come last: `render` uses `_badge`, `_clearAll` and `_notice` without a null check, and
    // the builders above create them.
    render();
}

// With `_inUsd` and `_perHour` both set this gives "Price (USD/hr)" and the coin ticker is
// ignored.
QString MarketplaceFiltersSheet::priceLabel() const
{
    const QString ticker = _inUsd ? QStringLiteral("USD") : _coinTicker;
    const QString unit = _perHour ? QStringLiteral("hr") : QStringLiteral("day");
    return u"Price (" + ticker + u'/' + unit + u')';
}

// Both factors multiply. A stored price of 48 per day, shown per hour at a rate of 0.5, has a
// scale of 1/24 * 0.5 and reads 1.0. The operands are doubles because 1 / 24 in integers would be
// 0.
double MarketplaceFiltersSheet::priceScale() const
{
    return (_perHour ? 1.0 / 24.0 : 1.0) * (_inUsd ? _usdRate : 1.0);
}

// Follows the same `_inUsd` switch as `priceLabel` and `priceScale`; the three must agree or the
// price would be shown in one coin with the precision of the other.
int MarketplaceFiltersSheet::priceDecimals() const { return _inUsd ? 2 : _coinDecimals; }

QList<SheetSection*> MarketplaceFiltersSheet::sections() const
{
    // The search goes through all descendants, which it has to: the sections sit inside the scroll
    // area's content, not directly under the sheet.
    return findChildren<SheetSection*>();
}

QString MarketplaceFiltersSheet::badgeText() const
{
    // Asks `isHidden` rather than `isVisible`, since the latter is also false while the sheet
    // itself has not been shown yet.
    return _badge->isHidden() ? QString() : _badge->text();
}

// The one way `_values` changes after construction. The order matters: listeners of
// `valuesChanged` find both `values()` and the controls already up to date. Nothing compares old
// and new, so the signal also comes for an edit that leaves the set as it was.
void MarketplaceFiltersSheet::_update(MarketplaceFilterValues values)
{
    _values = std::move(values);
    render();
    Q_EMIT valuesChanged();
}

// Runs after each edit and refreshes all controls, including the one that was just edited. The
// setters called by the renderers must therefore not report back through the edit callbacks, or
// `_update` and `render` could call each other without end.
void MarketplaceFiltersSheet::render()
{
    const int active = _values.activeCount();
    _badge->setVisible(active > 0);
    // At zero the text becomes "0 active", but the badge is hidden then and `badgeText` returns an
    // empty string.
    _badge->setText(QString::number(active) + u" active");
    _clearAll->setEnabled(active >= 1);
    for (const auto& renderControl : _renderers)
        renderControl();
    _notice->setVisible(_values.hasServerIdLookup());
}

void MarketplaceFiltersSheet::apply()
{
    // Without an enclosing bottom sheet nothing happens. The set travels as a `QVariant` holding
    // `MarketplaceFilterValues`, the same type `showMarketplaceFiltersSheet` asks
    // `showBottomSheet` for, so the two must be changed together.
    if (BottomSheet* sheet = BottomSheet::of(this))
        sheet->closeWith(QVariant::fromValue(_values));
}

// Serves both the close button in the header and Cancel in the footer. Edits have so far touched
// nothing but `_values`, so leaving without a result is enough to drop them.
void MarketplaceFiltersSheet::cancel()
{
    if (BottomSheet* sheet = BottomSheet::of(this))
        sheet->dismiss();
}

// The widgets are created without a parent and adopted by `header` when the row takes them. The
// badge, "Clear all" and close pointers are kept as members for `render` and the accessors.
QWidget* MarketplaceFiltersSheet::buildHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 2, 8, 10);
    row->setSpacing(8);

    auto* glyph = new QLabel;
    glyph->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("sliders-horizontal"), TavrinoColors::accent(), 18, devicePixelRatioF()));
    row->addWidget(glyph);
    auto* title = new QLabel(QStringLiteral("Filters"));
    ThemeTextStyle::textCaption()
        .withColor(TavrinoColors::white())
        .withWeight(600)
        .withSize(15)
        .apply(title);
    row->addWidget(title);

    _badge = new QLabel;
    _badge->setObjectName(QStringLiteral("activeBadge"));
    // The two-string form of `arg` fills both markers in one pass, so text from the first colour
    // cannot be mistaken for a marker.
    _badge->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background-color: %2; border-radius: 8px;"
                       " padding: 2px 8px; min-height: 14px; font-size: 11px; font-weight: 600; }")
            .arg(TavrinoTheme::css(TavrinoColors::accent()),
                TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::accent(), 25))));
    row->addWidget(_badge, 0, Qt::AlignVCenter);
    // Pushes "Clear all" and the close button to the right edge. It also takes up the badge's room
    // when that is hidden, so the buttons do not move.
    row->addStretch(1);

    _clearAll = new QPushButton(QStringLiteral("Clear all"));
    _clearAll->setProperty("variant", QStringLiteral("text"));
    _clearAll->setCursor(Qt::PointingHandCursor);
    // Goes through `_update` like any edit: the controls follow at once, the sheet stays open, and
    // the page receives the defaults only after Apply.
    connect(_clearAll, &QPushButton::clicked, this,
        [this] { _update(MarketplaceFilterValues::defaults()); });
    row->addWidget(_clearAll);

    _close = new QToolButton;
    _close->setIcon(TavrinoIcons::icon(QStringLiteral("x"), TavrinoColors::white70(), 18));
    _close->setIconSize(QSize(18, 18));
    _close->setToolTip(QStringLiteral("Close"));
    _close->setCursor(Qt::PointingHandCursor);
    connect(_close, &QToolButton::clicked, this, &MarketplaceFiltersSheet::cancel);
    row->addWidget(_close);
    return header;
}

QWidget* MarketplaceFiltersSheet::buildFooter()
{
    auto* footer = new Footer;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 12, 16, 16);
    row->setSpacing(12);
    _cancel = new QPushButton(QStringLiteral("Cancel"));
    _cancel->setProperty("variant", QStringLiteral("outlined"));
    _apply = new QPushButton(QStringLiteral("Apply"));
    for (QPushButton* button : { _cancel, _apply }) {
        button->setCursor(Qt::PointingHandCursor);
        // An expanding width together with the equal stretch below lets the two buttons share the
        // row evenly, whatever the length of their texts.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(button, 1);
    }
    connect(_cancel, &QPushButton::clicked, this, &MarketplaceFiltersSheet::cancel);
    connect(_apply, &QPushButton::clicked, this, &MarketplaceFiltersSheet::apply);
    return footer;
}

// A braced list is evaluated left to right, so the controls are created, and their renderers
// stored, in the order written. Each entry names its field several times: as a string for lookup,
// as the member to read and as the change to write. A mismatched pair of the same type still
// compiles, and the control would then show one field while editing another.
QWidget* MarketplaceFiltersSheet::buildSections()
{
    using V = MarketplaceFilterValues;
    using C = MarketplaceFilterValues::Changes;
    const FilterFieldBounds& b = _bounds;

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(24);

    // Only the price passes decimals and a scale; the other ranges use the defaults of 0 decimals
    // and scale 1. GPU count and CPU cores start at 1, the remaining ones with a written lower end
    // at 0.
    column->addWidget(new SheetSection(QStringLiteral("Range"),
        {
            rangeControl(QStringLiteral("priceRange"), priceLabel(), 0, b.maxPrice, &V::priceRange,
                &C::priceRange, &C::clearPriceRange, priceDecimals(), priceScale()),
            rangeControl(QStringLiteral("gpuVram"), QStringLiteral("GPU VRAM (GB)"), 0,
                b.maxGpuVram, &V::gpuVram, &C::gpuVram, &C::clearGpuVram),
            rangeControl(QStringLiteral("gpuCount"), QStringLiteral("GPU count"), 1, b.maxGpuCount,
                &V::gpuCount, &C::gpuCount, &C::clearGpuCount),
            rangeControl(QStringLiteral("cpuCores"), QStringLiteral("CPU cores"), 1, b.maxCpuCores,
                &V::cpuCores, &C::cpuCores, &C::clearCpuCores),
            rangeControl(QStringLiteral("ram"), QStringLiteral("Machine RAM (GB)"), 0, b.maxRam,
                &V::ram, &C::ram, &C::clearRam),
            rangeControl(QStringLiteral("diskSize"), QStringLiteral("Disk size (GB)"), 0,
                b.maxDiskSize, &V::diskSize, &C::diskSize, &C::clearDiskSize),
            rangeControl(QStringLiteral("diskSpeed"), QStringLiteral("Disk speed (MB/s)"), 0,
                b.maxDiskSpeed, &V::diskSpeed, &C::diskSpeed, &C::clearDiskSpeed),
            rangeControl(QStringLiteral("netDown"), QStringLiteral("Download (Mbps)"), 0,
                b.maxNetDown, &V::netDown, &C::netDown, &C::clearNetDown),
            rangeControl(QStringLiteral("netUp"), QStringLiteral("Upload (Mbps)"), 0, b.maxNetUp,
                &V::netUp, &C::netUp, &C::clearNetUp),
            rentalLengthControl(),
        }));

    // Reliability and rating have fixed tops of 100 and 5, the latter with one decimal; only the
    // ratings count takes its top from the bounds.
    column->addWidget(new SheetSection(QStringLiteral("Quality"),
        {
            sliderControl(QStringLiteral("minReliability"), QStringLiteral("Min reliability"),
                QStringLiteral("%"), 100, 0, &V::minReliability, &C::minReliability),
            sliderControl(QStringLiteral("minRating"), QStringLiteral("Min rating"), std::nullopt,
                5, 1, &V::minRating, &C::minRating),
            sliderControl(QStringLiteral("minRatingCount"), QStringLiteral("Min ratings count"),
                std::nullopt, b.maxRatingCount, 0, &V::minRatingCount, &C::minRatingCount),
        }));

    const QString any = QStringLiteral("Any");
    // The stored value that stands for no filter differs by field: "all" for CUDA, "any" for PCIe
    // and disk, "both" for the market type. The label next to it is display text, so equal labels
    // do not make these values interchangeable. The market type has a fixed option list, and its
    // map turns "efficient" into "Power efficient" for display.
    column->addWidget(new SheetSection(QStringLiteral("Hardware"),
        {
            multiControl(QStringLiteral("gpuModels"), QStringLiteral("GPU model"), b.gpuModels,
                &V::gpuModels, &C::gpuModels),
            multiControl(QStringLiteral("cpuTypes"), QStringLiteral("CPU type"), b.cpuTypes,
                &V::cpuTypes, &C::cpuTypes),
            multiControl(QStringLiteral("countries"), QStringLiteral("Country"), b.countries,
                &V::countries, &C::countries),
            singleControl(QStringLiteral("cuda"), QStringLiteral("CUDA (min)"),
                QStringLiteral("all"), any, b.cudaVersions, std::nullopt, &V::cuda, &C::cuda),
            singleControl(QStringLiteral("pcieWidth"), QStringLiteral("PCIe width"),
                QStringLiteral("any"), any, b.pcieWidths, std::nullopt, &V::pcieWidth,
                &C::pcieWidth),
            singleControl(QStringLiteral("pcieVersion"), QStringLiteral("PCIe version"),
                QStringLiteral("any"), any, b.pcieVersions, std::nullopt, &V::pcieVersion,
                &C::pcieVersion),
            singleControl(QStringLiteral("diskType"), QStringLiteral("Disk type"),
                QStringLiteral("any"), any, b.diskTypes, std::nullopt, &V::diskType, &C::diskType),
            singleControl(QStringLiteral("marketType"), QStringLiteral("Market type"),
                QStringLiteral("both"), QStringLiteral("Both"),
                { QStringLiteral("mainline"), QStringLiteral("efficient") },
                QMap<QString, QString> {
                    { QStringLiteral("mainline"), QStringLiteral("Mainline") },
                    { QStringLiteral("efficient"), QStringLiteral("Power efficient") },
                },
                &V::marketType, &C::marketType),
        }));

    // Created ahead of the list so that one pointer can be both placed in the section and kept for
    // `render`, which shows it only while the set has a server ID lookup.
    _notice = new ServerIdNotice;
    column->addWidget(new SheetSection(QStringLiteral("Lookup"),
        {
            textControl(QStringLiteral("serverId"), QStringLiteral("Server ID"), &V::serverId,
                &C::serverId),
            _notice,
        }));

    column->addWidget(new SheetSection(QStringLiteral("Options"),
        {
            toggleControl(QStringLiteral("realtimePriceOnly"),
                QStringLiteral("Real-time price only"), &V::realtimePriceOnly,
                &C::realtimePriceOnly),
            toggleControl(QStringLiteral("showMixedGpu"), QStringLiteral("Show mixed-GPU servers"),
                &V::showMixedGpu, &C::showMixedGpu),
            toggleControl(QStringLiteral("showOnlyMyServers"),
                QStringLiteral("Show only my servers"), &V::showOnlyMyServers,
                &C::showOnlyMyServers),
            textControl(
                QStringLiteral("hostId"), QStringLiteral("Host ID"), &V::hostId, &C::hostId),
        }));
    // Takes the height left over when the view is taller than the sections, which then stay packed
    // at the top.
    column->addStretch(1);

    _scroll = new FullHeightScrollArea;
    useThinScrollBars(_scroll);
    // Lets the content follow the viewport's width; otherwise it would stay at its own size
    // however wide the sheet is.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    // Comes after the content has its layout, as a scroll area needs that in place when it takes
    // the widget. The area owns `content` from here on.
    _scroll->setWidget(content);
    return _scroll;
}

// An unset member of `Changes` means "leave this field alone", so it cannot also mean "remove the
// range". That is why an empty report sets the separate flag: for the price, a range goes into
// `priceRange`, while none sets `clearPriceRange` to true. `lower` and `upper` are in the stored
// unit.
RangeFilter* MarketplaceFiltersSheet::rangeControl(const QString& field, const QString& label,
    double lower, double upper, std::optional<RangeValues2> MarketplaceFilterValues::*member,
    std::optional<RangeValues2> MarketplaceFilterValues::Changes::*change,
    bool MarketplaceFilterValues::Changes::*clear, int decimals, double scale)
{
    auto* control = new RangeFilter(label, lower, upper, _values.*member, decimals, scale,
        [this, change, clear](std::optional<RangeValues2> range) {
            MarketplaceFilterValues::Changes changes;
            if (range)
                changes.*change = *range;
            else
                changes.*clear = true;
            _update(_values.copyWith(changes));
        });
    // This name is what `control<T>(field)` searches for, so it has to be unique among the
    // controls of one type.
    control->setObjectName(field);
    // The closure keeps a raw pointer and is never taken out of `_renderers`, so a control must
    // live as long as the sheet is rendered. The same holds for the other factories.
    _renderers.push_back([this, control, member] { control->setCurrent(_values.*member); });
    return control;
}

RangeFilter* MarketplaceFiltersSheet::rentalLengthControl()
{
    // The rental length is never off: its whole span stands for the default 6 to 3000 hours.
    const RangeValues2 span = MarketplaceFilterValues::defaults().maxRentalLength;
    auto* control = new RangeFilter(QStringLiteral("Max rental length (hours)"), span.start,
        span.end, _values.maxRentalLength, 0, 1, [this, span](std::optional<RangeValues2> range) {
            MarketplaceFilterValues::Changes changes;
            // An empty report, which `rangeControl` turns into a clear flag, is stored here as the
            // full span: with defaults of 6 to 3000 it writes 6 to 3000.
            changes.maxRentalLength = range.value_or(span);
            _update(_values.copyWith(changes));
        });
    control->setObjectName(QStringLiteral("maxRentalLength"));
    _renderers.push_back([this, control] { control->setCurrent(_values.maxRentalLength); });
    return control;
}

// The field is a plain number without an off state, so each report is written as it comes and no
// clear flag is needed.
SliderFilter* MarketplaceFiltersSheet::sliderControl(const QString& field, const QString& label,
    std::optional<QString> suffix, double upper, int decimals,
    double MarketplaceFilterValues::*member,
    std::optional<double> MarketplaceFilterValues::Changes::*change)
{
    auto* control = new SliderFilter(
        label, std::move(suffix), upper, decimals, _values.*member, [this, change](double value) {
            MarketplaceFilterValues::Changes changes;
            changes.*change = value;
            _update(_values.copyWith(changes));
        });
    control->setObjectName(field);
    _renderers.push_back([this, control, member] { control->setCurrent(_values.*member); });
    return control;
}

// The callback delivers the whole selection, not the option that was toggled. An empty list still
// fills the optional in `Changes`, so unticking the last option empties the field instead of
// counting as no change.
MultiSelectFilter* MarketplaceFiltersSheet::multiControl(const QString& field, const QString& label,
    const QStringList& options, QStringList MarketplaceFilterValues::*member,
    std::optional<QStringList> MarketplaceFilterValues::Changes::*change)
{
    auto* control
        = new MultiSelectFilter(label, options, _values.*member, [this, change](QStringList set) {
              MarketplaceFilterValues::Changes changes;
              changes.*change = std::move(set);
              _update(_values.copyWith(changes));
          });
    control->setObjectName(field);
    _renderers.push_back([this, control, member] { control->setSelected(_values.*member); });
    return control;
}

// The field is a plain string, so "no filter" has to be a string too; choosing it is stored like
// any other option.
SingleSelectFilter* MarketplaceFiltersSheet::singleControl(const QString& field,
    const QString& label, const QString& noFilterValue, const QString& noFilterLabel,
    const QStringList& options, std::optional<QMap<QString, QString>> optionLabels,
    QString MarketplaceFilterValues::*member,
    std::optional<QString> MarketplaceFilterValues::Changes::*change)
{
    auto* control = new SingleSelectFilter(label, noFilterValue, noFilterLabel, options,
        std::move(optionLabels), _values.*member, [this, change](QString value) {
            MarketplaceFilterValues::Changes changes;
            changes.*change = std::move(value);
            _update(_values.copyWith(changes));
        });
    control->setObjectName(field);
    _renderers.push_back([this, control, member] { control->setCurrent(_values.*member); });
    return control;
}

// The text is stored as the control reports it, with no parsing here. After each report `render`
// hands the same text back to the field being typed in, so `setCurrent` has to cope with text that
// is already there.
TextInputFilter* MarketplaceFiltersSheet::textControl(const QString& field, const QString& label,
    QString MarketplaceFilterValues::*member,
    std::optional<QString> MarketplaceFilterValues::Changes::*change)
{
    auto* control
        = new TextInputFilter(label, numberHint, _values.*member, [this, change](QString text) {
              MarketplaceFilterValues::Changes changes;
              changes.*change = std::move(text);
              _update(_values.copyWith(changes));
          });
    control->setObjectName(field);
    _renderers.push_back([this, control, member] { control->setCurrent(_values.*member); });
    return control;
}

ToggleFilter* MarketplaceFiltersSheet::toggleControl(const QString& field, const QString& label,
    bool MarketplaceFilterValues::*member,
    std::optional<bool> MarketplaceFilterValues::Changes::*change)
{
    auto* control = new ToggleFilter(label, _values.*member, [this, change](bool on) {
        MarketplaceFilterValues::Changes changes;
        // A false still fills the optional, so switching off is a change of its own and differs
        // from leaving the field alone.
        changes.*change = on;
        _update(_values.copyWith(changes));
    });
    control->setObjectName(field);
    _renderers.push_back([this, control, member] { control->setCurrent(_values.*member); });
    return control;
}

void MarketplaceFiltersSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Rounded top corners only: the rounded box reaches below the bottom edge.
    QPainterPath path;
    // The half-pixel inset centres the one-pixel outline on whole pixels. For a widget 300 high
    // the box ends at 320, so its lower curves lie between 300 and 320, out of sight.
    path.addRoundedRect(
        QRectF(rect()).adjusted(0.5, 0.5, -0.5, cornerRadius), cornerRadius, cornerRadius);
    painter.fillPath(path, TavrinoColors::bar());
    // Set after the fill, which must cover the whole sheet. It keeps the outline to the top 20
    // pixels, so no lines run down the sides.
    painter.setClipRect(QRect(0, 0, width(), cornerRadius));
    painter.setPen(QPen(TavrinoColors::white10(), 1));
    painter.drawPath(path);
}

QCoro::Task<std::optional<MarketplaceFilterValues>> showMarketplaceFiltersSheet(
    FilterFieldBounds bounds, QWidget* context, QString coinTicker, bool perHour,
    MarketplaceFilterValues current, int coinDecimals, double usdRate, bool inUsd)
{
    BottomSheetOptions options;
    options.maxHeightFraction = 0.88;
    // The sheet paints its own rounded shape; an opaque background behind it would fill the
    // corners.
    options.background = Qt::transparent;
    // The constructor takes these arguments in another order than this function. Since int, bool
    // and double convert into one another silently, a swapped pair would still compile.
    return showBottomSheet<MarketplaceFilterValues>(context,
        new MarketplaceFiltersSheet(std::move(current), std::move(bounds), std::move(coinTicker),
            coinDecimals, perHour, inUsd, usdRate),
        std::move(options));
}
