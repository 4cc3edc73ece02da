/*
 * Draws the rounded filter pills and turns a choice made in one of them into a new set of filter
 * values. PillShell measures and paints; the single-select pill opens a popup list on a click, the
 * multi-select pill awaits a picker in a coroutine. buildInlineFilterPills makes the row from one
 * snapshot of the filters, and a choice travels through the pill's callback into copyWith and on
 * to onChanged. A pill does not change its own text or tint after a choice, so a new row has to be
 * built to show it.
 */
#include "presentation/widgets/inline_filter_pills.h"

#include "platform/async.h"
#include "platform/ui/text_fit.h"
#include "presentation/kit/focus_ring.h"
#include "presentation/kit/plain_text.h"
#include "presentation/kit/popup_list.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/widgets/multi_select_picker.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {
constexpr int paddingX = 10;
constexpr int paddingY = 5;
constexpr int glyphSize = 14;
constexpr int iconGap = 4;
constexpr int arrowSize = 16;
constexpr int menuOffset = 36;
// The open upper end of the ranges the pills store.
constexpr double openEnd = 100000;

// Uses the same limits as inlineRangeLabel, so a range pill is tinted exactly when it has a range
// text: 0 to 48 narrows, 0 to 100000 does not.
bool rangeNarrows(const std::optional<RangeValues2>& range)
{
    return range && (range->start > 0 || range->end < openEnd);
}

// Every server repeats a few dozen values: they are told apart by hash first, and only the
// distinct ones are sorted (by UTF-16 code unit, case-sensitively, as QString orders them).
QStringList sorted(const QSet<QString>& values)
{
    // QSet iterates in no fixed order, so without the sort the options could change places between
    // two builds of the same servers.
    QStringList list(values.cbegin(), values.cend());
    std::sort(list.begin(), list.end());
    return list;
}
} // namespace

PillShell::PillShell(QString icon, QString text, bool active, QWidget* parent)
    : QAbstractButton(parent)
    , _icon(std::move(icon))
    , _active(active)
{
    paintsOwnFocusRing(this);
    setPlainText(this, text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The size hint is the upper limit of the width: a row may squeeze the pill down to
    // minimumSizeHint but never stretches it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void PillShell::setActive(bool active)
{
    _active = active;
    // The active state changes the font weight and so the text width, but it is not part of the
    // cache check in sizeHint. The cached size has to be dropped by hand before the layout asks
    // again.
    _sizeHint = QSize();
    updateGeometry();
    update();
}

QColor PillShell::textColor() const
{
    return _active ? TavrinoColors::accent() : TavrinoColors::white40();
}

QColor PillShell::fillColor() const
{
    return _active ? TavrinoColors::accentAt(25) : TavrinoColors::white5();
}

QColor PillShell::borderColor() const
{
    return _active ? TavrinoColors::accentAt(80) : TavrinoColors::white10();
}

QFont PillShell::textFont() const
{
    QFont result = font();
    result.setPixelSize(11);
    result.setWeight(_active ? QFont::DemiBold : QFont::Normal);
    return result;
}

// Measures the text with the painted font and caches the result until text() or font() changes.
// The fixed parts take 10 + 14 + 4 + 2 + 16 + 10 = 56 pixels, so a text 40 pixels wide, spare
// pixel included, gives a pill 96 wide.
QSize PillShell::sizeHint() const
{
    if (_sizeHint.isValid() && text() == _measuredText && font() == _measuredFont)
        return _sizeHint;
    const QFont measured = textFont();
    const QFontMetrics metrics(measured);
    const int content = std::max({ glyphSize, arrowSize, metrics.height() });
    // Rounded up with a pixel to spare, so the painted text is never cut by rounding.
    const int textWidth
        = int(std::ceil(QFontMetricsF(measured).horizontalAdvance(plainTextOf(this)))) + 1;
    _sizeHint = QSize(paddingX + glyphSize + iconGap + textWidth + 2 + arrowSize + paddingX,
        content + 2 * paddingY);
    _measuredText = text();
    _measuredFont = font();
    // A cut made for the old text or weight must not outlive the new measurement, even when the
    // room stays the same. No room computed for a normal pill is -1, so the next narrow paint cuts
    // afresh.
    _cut = { -1, {} };
    return _sizeHint;
}

QSize PillShell::minimumSizeHint() const
{
    const QSize full = sizeHint();
    const int chrome = paddingX + glyphSize + iconGap + 2 + arrowSize + paddingX;
    const int ellipsis = QFontMetrics(textFont()).horizontalAdvance(QStringLiteral("…"));
    // A text narrower than the ellipsis keeps its own width, so the minimum never exceeds the size
    // hint.
    return QSize(chrome + std::min(full.width() - chrome, ellipsis), full.height());
}

QRect PillShell::textBox() const
{
    const int left = paddingX + glyphSize + iconGap;
    // Takes off the same 56 pixels that sizeHint adds; the two sums must change together, or a
    // pill at its full size would cut its text.
    return QRect(left, 0, width() - left - 2 - arrowSize - paddingX, height());
}

// Calls sizeHint before looking at the cached cut, because a changed text or font resets that cut
// there. Below the full width the elided text is kept per room width, so repeated paints at one
// width do not elide again.
QString PillShell::shownText() const
{
    // As wide as it asks: the measured text fits whole.
    if (width() >= sizeHint().width())
        return plainTextOf(this);
    const int room = textBox().width();
    if (_cut.first != room)
        _cut = { room, text_fit::elidedLine(QFontMetrics(textFont()), plainTextOf(this), room) };
    return _cut.second;
}

void PillShell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);
    // Half a pixel inwards on each side keeps the one-pixel outline within the widget instead of
    // being clipped at its edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(borderColor(), 1));
    painter.setBrush(fillColor());
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    if (showsFocusRing(this))
        paintFocusRing(&painter, box, box.height() / 2);

    const qreal middle = height() / 2.0;
    TavrinoIcons::paint(&painter, QRectF(paddingX, middle - glyphSize / 2.0, glyphSize, glyphSize),
        _icon, QBrush(textColor()));
    const QFont font = textFont();
    painter.setFont(font);
    painter.setPen(textColor());
    painter.drawText(textBox(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
    TavrinoIcons::paint(&painter,
        QRectF(width() - paddingX - arrowSize, middle - arrowSize / 2.0, arrowSize, arrowSize),
        QStringLiteral("chevron-down"), QBrush(TavrinoColors::white40()));
}

void PillShell::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractButton::changeEvent(event);
}

InlineSingleSelectPillBase::InlineSingleSelectPillBase(QString icon, QString label,
    QString shownText, bool active, QStringList optionLabels, int currentIndex, bool enabled,
    QWidget* parent)
    : PillShell(std::move(icon), std::move(shownText), active, parent)
    , _label(std::move(label))
    , _optionLabels(std::move(optionLabels))
    , _currentIndex(currentIndex)
{
    setEnabled(enabled);
    // The menu is opened from a lambda at click time, when the derived class is complete and its
    // choose override can be reached.
    connect(this, &QAbstractButton::clicked, this, [this] { openMenu(); });
}

PopupList* InlineSingleSelectPillBase::openMenu()
{
    PopupListOptions options;
    options.offsetY = menuOffset;
    PopupList* menu = PopupList::open(this, _optionLabels, _currentIndex, options);
    connect(menu, &PopupList::chosen, this, [this](int index) { choose(index); });
    return menu;
}

// The base class is built first, so label and selected are still whole when shownText and the
// active flag read them; only afterwards are they moved into the members.
InlineMultiSelectPill::InlineMultiSelectPill(QString icon, QString label, QStringList options,
    QStringList selected, std::function<void(QStringList)> onChanged, bool upperCase, bool enabled,
    QWidget* parent)
    : PillShell(std::move(icon), shownText(label, selected), !selected.isEmpty(), parent)
    , _label(std::move(label))
    , _options(std::move(options))
    , _selected(std::move(selected))
    , _onChanged(std::move(onChanged))
    , _upperCase(upperCase)
{
    setEnabled(enabled);
    connect(this, &QAbstractButton::clicked, this, [this] { runDetached(pick()); });
}

QString InlineMultiSelectPill::shownText(const QString& label, const QStringList& selected)
{
    return selected.isEmpty() ? label : label + u": " + QString::number(selected.size());
}

// Waits for the picker without blocking. The pill can be destroyed in the meantime, so the guard
// is tested before any member is read again. An empty optional ends the task without a callback,
// while an empty list is a real answer and is handed on.
QCoro::Task<> InlineMultiSelectPill::pick()
{
    QPointer<InlineMultiSelectPill> self(this);
    const std::optional<QStringList> chosen
        = co_await showMultiSelectPicker(this, _label, _options, _selected, _upperCase);
    if (!self || !chosen)
        co_return;
    // The action may replace this pill; nothing of it is touched afterwards.
    const std::function<void(QStringList)> action = _onChanged;
    action(*chosen);
}

// The zeros are chopped only from a text that has a decimal point, which stops the loop before the
// whole digits: 1.5 goes from "1.50" to "1.5", and 9.999 from "10.00" over "10." to "10".
QString trimRangeNumber(double value)
{
    if (value == std::round(value))
        return QString::number(value, 'f', 0);
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    // A tiny negative number rounds to "-0".
    return text == u"-0" ? QStringLiteral("0") : text;
}

// The unit stands before the plus sign: 8 to 100000 with " GB" gives "VRAM: 8 GB+", and 2 to
// 100000 with no unit gives "GPUs: 2+". Without a value, the single-select pill falls back to its
// own label rule.
std::optional<QString> inlineRangeLabel(
    const QString& prefix, const std::optional<RangeValues2>& range, const QString& unit)
{
    if (!range)
        return std::nullopt;
    const bool lower = range->start > 0;
    const bool upper = range->end < openEnd;
    if (lower && upper)
        return prefix + u": " + trimRangeNumber(range->start) + u'-' + trimRangeNumber(range->end)
            + unit;
    if (lower)
        return prefix + u": " + trimRangeNumber(range->start) + unit + u'+';
    if (upper)
        return prefix + u": \u2264" + trimRangeNumber(range->end) + unit;
    return std::nullopt;
}

QStringList gpuModelOptions(const std::vector<MarketplaceServer>& servers)
{
    QSet<QString> models;
    for (const MarketplaceServer& server : servers) {
        for (const QString& model : server.gpuModels())
            models.insert(model);
    }
    return sorted(models);
}

QStringList countryOptions(const std::vector<MarketplaceServer>& servers)
{
    QSet<QString> codes;
    for (const MarketplaceServer& server : servers) {
        const QString& code = server.country();
        if (!code.isEmpty() && code != u"??")
            codes.insert(code);
    }
    return sorted(codes);
}

// Builds the pills without a parent, so the caller takes them over and has to place or delete
// them.
QList<QWidget*> buildInlineFilterPills(const MarketplaceFilterValues& filters, bool serversLoaded,
    const QStringList& gpuModels, const QStringList& countries,
    std::function<void(MarketplaceFilterValues)> onChanged)
{
    using Changes = MarketplaceFilterValues::Changes;
    using Pill = InlineSingleSelectPill<double>;
    // Holds copies of the filters and the callback, since the pills outlive this call. Each choice
    // starts from that same snapshot: a second choice in an old row would not contain the first
    // one.
    const auto change
        = [filters, onChanged](const Changes& changes) { onChanged(filters.copyWith(changes)); };

    auto* gpu = new InlineMultiSelectPill(
        QStringLiteral("microchip"), QStringLiteral("GPU"), gpuModels, filters.gpuModels,
        [change](QStringList set) {
            Changes changes;
            changes.gpuModels = std::move(set);
            change(changes);
        },
        false, serversLoaded && !gpuModels.isEmpty());

    // The menu knows only the lower end, while the stored range may have an upper one. A range of
    // 0 to 48 selects the "Any" row by its value 0, so the tint and the text "VRAM: ≤48 GB" are
    // passed in rather than derived from the value.
    auto* vram = new Pill(
        QStringLiteral("memory-stick"), QStringLiteral("VRAM"),
        filters.gpuVram ? filters.gpuVram->start : 0, 0,
        {
            { 0, QStringLiteral("Any") },
            { 8, QStringLiteral("8 GB") },
            { 12, QStringLiteral("12 GB") },
            { 16, QStringLiteral("16 GB") },
            { 24, QStringLiteral("24 GB") },
            { 48, QStringLiteral("48 GB") },
            { 80, QStringLiteral("80 GB") },
        },
        [change](double value) {
            Changes changes;
            // Choosing 24 stores 24 to 100000, which reads back as "VRAM: 24 GB+"; "Any" is 0 and
            // asks for the range to be cleared instead of storing one that narrows nothing.
            if (value > 0)
                changes.gpuVram = RangeValues2 { value, openEnd };
            else
                changes.clearGpuVram = true;
            change(changes);
        },
        serversLoaded, rangeNarrows(filters.gpuVram),
        inlineRangeLabel(QStringLiteral("VRAM"), filters.gpuVram, QStringLiteral(" GB")));

    auto* gpuCount = new Pill(
        QStringLiteral("circuit-board"), QStringLiteral("GPUs"),
        filters.gpuCount ? filters.gpuCount->start : 0, 0,
        {
            { 0, QStringLiteral("Any") },
            { 1, QStringLiteral("1+") },
            { 2, QStringLiteral("2+") },
            { 4, QStringLiteral("4+") },
            { 8, QStringLiteral("8+") },
        },
        [change](double value) {
            Changes changes;
            if (value > 0)
                changes.gpuCount = RangeValues2 { value, openEnd };
            else
                changes.clearGpuCount = true;
            change(changes);
        },
        serversLoaded, rangeNarrows(filters.gpuCount),
        inlineRangeLabel(QStringLiteral("GPUs"), filters.gpuCount, QString()));

    // A single number needs no range text, so the tint and text come from the value: 90 shows
    // "Reliability: 90%". A value outside the list, such as 85, still tints the pill but shows the
    // bare label and marks no row.
    auto* reliability = new Pill(
        QStringLiteral("badge-check"), QStringLiteral("Reliability"), filters.minReliability, 0,
        {
            { 0, QStringLiteral("Any") },
            { 40, QStringLiteral("40%") },
            { 50, QStringLiteral("50%") },
            { 80, QStringLiteral("80%") },
            { 90, QStringLiteral("90%") },
            { 95, QStringLiteral("95%") },
        },
        [change](double value) {
            Changes changes;
            // Zero is itself the no-filter value here, so "Any" is stored like the other choices,
            // with no clear flag.
            changes.minReliability = value;
            change(changes);
        },
        serversLoaded);

    auto* country = new InlineMultiSelectPill(
        QStringLiteral("globe"), QStringLiteral("Country"), countries, filters.countries,
        [change](QStringList set) {
            Changes changes;
            changes.countries = std::move(set);
            change(changes);
        },
        true, serversLoaded && !countries.isEmpty());

    gpu->setObjectName(QStringLiteral("gpuModelsPill"));
    vram->setObjectName(QStringLiteral("gpuVramPill"));
    gpuCount->setObjectName(QStringLiteral("gpuCountPill"));
    reliability->setObjectName(QStringLiteral("minReliabilityPill"));
    country->setObjectName(QStringLiteral("countriesPill"));
    return { gpu, vram, gpuCount, reliability, country };
}
