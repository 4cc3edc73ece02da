#include "presentation/widgets/server_card_delegate.h"

#include "core/utils/display_text.h"
#include "core/utils/number_format.h"
#include "platform/ui/text_fit.h"
#include "presentation/controllers/country_flag.h"
#include "presentation/kit/banded_paint.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/theme_text_style.h"

#include <QAbstractItemView>
#include <QEasingCurve>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {
constexpr int padding = 14;
constexpr int cornerRadius = 12;
constexpr int tileSize = 34;
constexpr int checkSize = 20;
constexpr int leadGap = 12;
constexpr int markerIconSize = 18;
constexpr int markerBox = 26;
constexpr int markersWidth = 4 * markerBox;
constexpr int columnGap = 8;
constexpr int lineGap = 2;
constexpr int chipsTopGap = 10;
constexpr int chipHeight = 22;
constexpr int chipPadding = 8;
constexpr int chipIconSize = 12;
constexpr int chipIconGap = 4;
constexpr int chipSpacing = 6;
constexpr int chipRunSpacing = 4;
// A display's frame at 60 Hz: painting more often paints frames that are never shown.
constexpr int frameMs = 17;
// Pictures kept before those of cards out of view are dropped.
constexpr qsizetype maxPictures = 16;
// Chip texts whose widths are kept.
constexpr qsizetype maxChipTexts = 4096;
// Pictures of cards out of view kept for a scroll back before their images go to new ones.
constexpr int maxPicturesOutOfView = 4;
// Cards come in a few heights; a resize brings new ones.
constexpr std::size_t maxFrames = 16;
// Blank cards are opaque copies of a whole card, a megabyte each at a common width: a few heights
// in view, with and without the rented frame.
constexpr std::size_t maxBlanks = 4;

// The curve of the entrance: a cubic ease-out, (0, 0) (0.58, 1) to (1, 1).
const QEasingCurve& easeOut()
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve;
}
} // namespace

struct ServerCardDelegate::Layout {
    QRectF card;
    QRectF topRow;
    QRectF lead;
    QRectF middle;
    std::array<QRectF, 4> markers;
    bool showMarkers = false;
    QRectF price;
    QRectF chips;
};

ServerCardDelegate::ServerCardDelegate(QAbstractItemView* view, Clock clock)
    : ServerEntryDelegate(view)
    , _view(view)
    , _clock(std::move(clock))
    , _nameFont(ThemeTextStyle::textCaption().withWeight(600).font())
    , _smallFont(ThemeTextStyle::textSmall().withSize(11).font())
    , _priceFont(ThemeTextStyle::textMono().withSize(13).withWeight(700).font())
    , _nameMetrics(_nameFont)
    , _smallMetrics(_smallFont)
    , _priceMetrics(_priceFont)
{
    _elapsed.start();
    _frameTimer.setTimerType(Qt::PreciseTimer);
    _frameTimer.setInterval(frameMs);
    connect(&_frameTimer, &QTimer::timeout, this, &ServerCardDelegate::onFrame);
    if (_view)
        _view->installEventFilter(this);
}

qint64 ServerCardDelegate::now() const { return _clock ? _clock() : _elapsed.elapsed(); }

// ---- texts

FlagLine ServerCardDelegate::idLineParts(const MarketplaceServer& server)
{
    return { QLatin1Char('#') + QString::number(server.id()) + QStringLiteral(" · "),
        countryFlag(server.country()),
        QLatin1Char(' ') + server.countryDisplay().toUpper() + QStringLiteral(" · ")
            + QString::number(server.gpuRam()) + QStringLiteral("GB VRAM") };
}

std::optional<QString> ServerCardDelegate::cpuLine(const MarketplaceServer& server)
{
    const QString& cpu = server.cpuNameDisplay();
    if (cpu.isEmpty() || cpu == u"Unknown CPU")
        return std::nullopt;
    if (server.cpuCores() >= 1)
        return cpu + QStringLiteral(" · ") + QString::number(server.cpuCores())
            + QStringLiteral(" cores");
    return cpu;
}

std::vector<SpecChip> ServerCardDelegate::specChips(const MarketplaceServer& server)
{
    std::vector<SpecChip> chips;
    chips.push_back({ QStringLiteral("cpu"),
        QString::number(server.gpuCount()) + QStringLiteral("x GPU"), std::nullopt });
    chips.push_back({ QStringLiteral("database"),
        Format::fixed(server.ramGb(), 0) + QStringLiteral("GB RAM"), std::nullopt });
    chips.push_back({ QStringLiteral("hard-drive"),
        server.diskSpeed() >= 1 ? server.diskDisplay() + QStringLiteral(" · ")
                + QString::number(server.diskSpeed()) + QStringLiteral(" MB/s")
                                : server.diskDisplay(),
        std::nullopt });
    if (server.netDown() > 0)
        chips.push_back({ QStringLiteral("arrow-up-down"),
            Format::fixed(server.netDown(), 0) + QStringLiteral("↓ ")
                + Format::fixed(server.netUp(), 0) + QStringLiteral("↑ Mb/s"),
            std::nullopt });
    if (server.cudaVersion() && !server.cudaVersion()->isEmpty())
        chips.push_back({ QStringLiteral("zap"),
            QStringLiteral("CUDA ") + display_text::shown(*server.cudaVersion()), std::nullopt });
    if (server.pcieVersion() > 0) {
        QString text = QStringLiteral("PCIe ") + QString::number(server.pcieVersion())
            + QStringLiteral(".0");
        if (server.pcieWidth() >= 1)
            text += QStringLiteral(" x") + QString::number(server.pcieWidth());
        chips.push_back({ QStringLiteral("cable"), text, std::nullopt });
    }
    if (server.mrl() > 0)
        chips.push_back({ QStringLiteral("clock"),
            QStringLiteral("MRL ") + server.maxRentalFormatted(), std::nullopt });
    if (server.ratingCount() && *server.ratingCount() > 0) {
        const QString average
            = server.ratingAvg() ? Format::fixed(*server.ratingAvg(), 2) : QStringLiteral("-");
        chips.push_back({ QStringLiteral("star-filled"),
            average + QStringLiteral(" (") + QString::number(*server.ratingCount())
                + QLatin1Char(')'),
            TavrinoColors::accent() });
    }
    if (server.reliability()) {
        chips.push_back({ QStringLiteral("badge-check"),
            Format::fixed(*server.reliability() * 100, 0) + QLatin1Char('%'),
            isHighReliability(server) ? std::optional<QColor>(TavrinoColors::success())
                                      : std::nullopt });
    }
    if (server.rented())
        chips.push_back(
            { QStringLiteral("lock"), QStringLiteral("Rented"), TavrinoColors::warning() });
    return chips;
}

// ---- measuring

const ServerCardDelegate::Measured& ServerCardDelegate::measured(
    const MarketplaceServer& server) const
{
    auto found = _measured.find(server.id());
    if (found != _measured.end())
        return *found;
    Measured m;
    m.chips = specChips(server);
    m.chipWidths.reserve(m.chips.size());
    m.chipTextWidths.reserve(m.chips.size());
    for (const SpecChip& chip : m.chips) {
        const qreal textWidth = chipTextWidth(chip.text);
        m.chipTextWidths.push_back(textWidth);
        m.chipWidths.push_back(
            std::ceil(chipPadding + chipIconSize + chipIconGap + textWidth + chipPadding));
    }
    m.cpuLine = cpuLine(server);
    m.idLine = idLineParts(server);
    const qreal nameLine = std::ceil(_nameMetrics.height());
    const qreal smallLine = std::ceil(_smallMetrics.height());
    qreal middle = nameLine + lineGap + smallLine;
    if (m.cpuLine)
        middle += lineGap + smallLine;
    const qreal price = std::ceil(_priceMetrics.height()) + lineGap + smallLine;
    m.topRowHeight = std::max({ qreal(tileSize), middle, price });
    m.look = qHashMulti(0, server.gpuNameDisplay(), server.rented(), m.idLine.before, m.idLine.flag,
        m.idLine.after, m.cpuLine.has_value(), m.cpuLine.value_or(QString()));
    for (const SpecChip& chip : m.chips) {
        m.look = qHashMulti(m.look, chip.icon, chip.text, chip.color.has_value(),
            chip.color ? chip.color->rgba() : 0U);
    }
    return *_measured.insert(server.id(), std::move(m));
}

qreal ServerCardDelegate::chipTextWidth(const QString& text) const
{
    // Most chips say what many servers share (a GPU count, a PCIe link, a CUDA version).
    auto found = _chipTextWidths.constFind(text);
    if (found != _chipTextWidths.constEnd())
        return *found;
    if (_chipTextWidths.size() >= maxChipTexts)
        _chipTextWidths.clear();
    const qreal width = _smallMetrics.horizontalAdvance(text_fit::visibleStart(text, 4096));
    _chipTextWidths.insert(text, width);
    return width;
}

std::vector<QRectF> ServerCardDelegate::chipBoxes(const Measured& m, const QRectF& row) const
{
    std::vector<QRectF> boxes;
    boxes.reserve(m.chipWidths.size());
    qreal x = row.left();
    qreal y = row.top();
    for (const qreal chipWidth : m.chipWidths) {
        // A chip longer than its row (a disk named at length) gets the row and cuts its text.
        const qreal width = std::min(chipWidth, row.width());
        if (x > row.left() && x + width > row.right()) {
            x = row.left();
            y += chipHeight + chipRunSpacing;
        }
        boxes.emplace_back(x, y, width, chipHeight);
        x += width + chipSpacing;
    }
    return boxes;
}

std::vector<QRectF> ServerCardDelegate::chipRects(
    const MarketplaceServer& server, const QRectF& row) const
{
    return chipBoxes(measured(server), row);
}

int ServerCardDelegate::chipsHeight(const Measured& m, qreal width) const
{
    if (m.chips.empty())
        return 0;
    return int(std::lround(chipBoxes(m, QRectF(0, 0, width, 0)).back().bottom()));
}

int ServerCardDelegate::rowHeight(const MarketplaceServer& server, int width) const
{
    const Measured& m = measured(server);
    const qreal inner = width - 2 * padding;
    return int(std::ceil(padding + m.topRowHeight + chipsTopGap + chipsHeight(m, inner) + padding))
        + cardGap;
}

void ServerCardDelegate::setContentWidth(int width)
{
    if (width == _contentWidth)
        return;
    _contentWidth = width;
    _heights.clear();
}

void ServerCardDelegate::clearCaches()
{
    // Pictures stay: each is checked against what its row shows now, so that a refresh that
    // brings a card back unchanged does not paint it again.
    _measured.clear();
    _heights.clear();
}

QSize ServerCardDelegate::sizeHint(
    const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const MarketplaceServer* server = serverOf(index);
    if (!server)
        return QSize(0, spinnerRowHeight);
    const int width = _contentWidth > 0 ? _contentWidth : option.rect.width();
    if (width != _contentWidth)
        return QSize(0, rowHeight(*server, width));
    auto found = _heights.constFind(server->id());
    if (found == _heights.constEnd())
        found = _heights.insert(server->id(), rowHeight(*server, width));
    return QSize(0, *found);
}

// ---- layout

QRect ServerCardDelegate::entryRect(const QRect& itemRect) const
{
    // Cards span the list; the page gives it the edge its header and bars share.
    return QRect(itemRect.left(), itemRect.top(), itemRect.width(), itemRect.height() - cardGap);
}

ServerCardDelegate::Layout ServerCardDelegate::layoutOf(
    const QRect& itemRect, const ServerEntry& entry, const Measured& m) const
{
    Layout l;
    l.card = entryRect(itemRect);
    const QRectF inner = l.card.adjusted(padding, padding, -padding, -padding);
    l.topRow = QRectF(inner.left(), inner.top(), inner.width(), m.topRowHeight);
    const qreal top = l.topRow.top();
    const qreal height = l.topRow.height();

    const bool checkMark = entry.selectionMode || entry.comparisonMode;
    const qreal leadSize = checkMark ? checkSize : tileSize;
    l.lead = QRectF(inner.left(), top + (height - leadSize) / 2, leadSize, leadSize);
    qreal left = l.lead.right() + leadGap;
    qreal right = inner.right();

    const ServerPriceTexts* prices = entry.prices;
    qreal priceWidth = 0;
    if (prices) {
        priceWidth = _priceMetrics.horizontalAdvance(prices->label);
        if (prices->subtitle)
            priceWidth = std::max(priceWidth, _smallMetrics.horizontalAdvance(*prices->subtitle));
    }
    priceWidth = std::ceil(priceWidth);
    l.price = QRectF(right - priceWidth, top, priceWidth, height);
    right -= priceWidth + columnGap;

    l.showMarkers = !entry.selectionMode && !entry.comparisonMode;
    if (l.showMarkers) {
        qreal x = right - markersWidth;
        const qreal y = top + (height - markerBox) / 2;
        for (auto& box : l.markers) {
            box = QRectF(x, y, markerBox, markerBox);
            x += markerBox;
        }
        right -= markersWidth + columnGap;
    }
    l.middle = QRectF(left, top, std::max(0.0, right - left), height);
    l.chips = QRectF(inner.left(), l.topRow.bottom() + chipsTopGap, inner.width(),
        std::max(0.0, inner.bottom() - l.topRow.bottom() - chipsTopGap));
    return l;
}

QRect ServerCardDelegate::markerRect(
    const QRect& itemRect, const ServerEntry& entry, ServerMarker marker) const
{
    if (entry.selectionMode || entry.comparisonMode)
        return {};
    const Layout l = layoutOf(itemRect, entry, measured(*entry.server));
    return l.markers[static_cast<std::size_t>(marker)].toAlignedRect();
}

// ---- entrance

int ServerCardDelegate::entranceDelayMs(int row) { return std::clamp(row * 50, 0, 300); }

int ServerCardDelegate::entranceSettledMs()
{
    // The curve's tail changes less than a fade can show: its frames would repaint the same
    // pixels, each for a wake-up and a frame's work.
    static const int settled = [] {
        int ms = entranceMs;
        while (ms > 0 && fadeLevel(easeOut().valueForProgress(qreal(ms - 1) / entranceMs)) >= 256)
            --ms;
        return ms;
    }();
    return settled;
}

std::optional<qint64> ServerCardDelegate::entranceStart(int row) const
{
    auto found = _entranceStarts.constFind(row);
    if (found == _entranceStarts.constEnd())
        return std::nullopt;
    return found->at;
}

void ServerCardDelegate::restartEntrance()
{
    _entranceStarts.clear();
    _entering.clear();
    _inViewBefore.clear();
    _frameTimer.stop();
}

std::vector<int> ServerCardDelegate::rowsInView() const
{
    std::vector<int> rows;
    const QAbstractItemModel* model = _view ? _view->model() : nullptr;
    if (!model)
        return rows;
    const QRect visible = _view->viewport()->rect();
    const QModelIndex first = _view->indexAt(QPoint(visible.center().x(), visible.top()));
    for (int row = first.isValid() ? first.row() : 0; row < model->rowCount(); ++row) {
        const QRect rect = _view->visualRect(model->index(row, 0));
        if (rect.top() > visible.bottom())
            break;
        if (rect.intersects(visible))
            rows.push_back(row);
    }
    return rows;
}

void ServerCardDelegate::noteCardsInView()
{
    _inViewBefore.clear();
    // The servers are those the rows entered with: the model may already read the new list.
    for (const int row : rowsInView()) {
        const auto found = _entranceStarts.constFind(row);
        if (found != _entranceStarts.constEnd())
            _inViewBefore.insert(found->serverId, found->at);
    }
}

void ServerCardDelegate::restartEntranceForNewCards()
{
    const QHash<qint64, qint64> before = std::exchange(_inViewBefore, {});
    restartEntrance();
    const QAbstractItemModel* model = _view ? _view->model() : nullptr;
    if (before.isEmpty() || !model)
        return;
    const qint64 current = now();
    for (const int row : rowsInView()) {
        const MarketplaceServer* server = serverOf(model->index(row, 0));
        const auto found = server ? before.constFind(server->id()) : before.constEnd();
        if (found == before.constEnd())
            continue;
        _entranceStarts.insert(row, { *found, server->id() });
        // One caught mid-way goes on from where it was.
        if (current < *found + entranceSettledMs())
            _entering.insert(row, std::nullopt);
    }
    if (!_entering.isEmpty() && _view->isVisible())
        _frameTimer.start(frameMs);
}

std::pair<qreal, qreal> ServerCardDelegate::entranceOf(int row, qint64 serverId) const
{
    const qint64 current = now();
    auto found = _entranceStarts.find(row);
    if (found == _entranceStarts.end()) {
        found = _entranceStarts.insert(row, { current + entranceDelayMs(row), serverId });
        _entering.insert(row, std::nullopt);
        // At its start the card still shows nothing: its first frame is one frame later. A timer
        // asleep until a later start wakes for this one.
        const int firstFrame = entranceDelayMs(row) + frameMs;
        if ((!_frameTimer.isActive() || _frameTimer.remainingTime() > firstFrame)
            && (!_view || _view->isVisible()))
            _frameTimer.start(firstFrame);
    } else if (found->serverId != serverId) {
        // A refilter put another server in the row; it shows settled as the row is.
        found->serverId = serverId;
    }
    if (current - found->at >= entranceSettledMs())
        return { 1.0, 0.0 };
    const qreal t = std::clamp(qreal(current - found->at) / entranceMs, 0.0, 1.0);
    const qreal eased = easeOut().valueForProgress(t);
    return { eased, 0.05 * (1 - eased) };
}

void ServerCardDelegate::onFrame()
{
    const qint64 current = now();
    const QAbstractItemModel* model = _view ? _view->model() : nullptr;
    if (!model) {
        _entering.clear();
        _frameTimer.stop();
        return;
    }
    // Only cards that are moving repaint: a card waiting for its delay shows nothing yet, and
    // one whose entrance is over gets its settled frame and leaves.
    QRegion dirty;
    _frameRows.clear();
    const QRect visible = _view->viewport()->rect();
    qint64 nextStart = std::numeric_limits<qint64>::max();
    bool moving = false;
    const std::optional<QPoint> offset = scrollOffset();
    for (auto it = _entering.begin(); it != _entering.end();) {
        const qint64 start = _entranceStarts.value(it.key()).at;
        // A card at its very start shows nothing yet.
        if (current <= start) {
            nextStart = std::min(nextStart, start);
            ++it;
            continue;
        }
        std::optional<QRect>& painted = it.value();
        const QRect row = painted && offset ? painted->translated(-*offset)
                                            : _view->visualRect(model->index(it.key(), 0));
        if (!painted && offset)
            painted = row.translated(*offset);
        if (const QRect rect = row & visible; !rect.isEmpty()) {
            dirty += rect;
            _frameRows.emplace_back(it.key(), row);
        }
        if (current >= start + entranceSettledMs()) {
            it = _entering.erase(it);
        } else {
            moving = true;
            ++it;
        }
    }
    if (_entering.isEmpty()) {
        _frameTimer.stop();
    } else {
        // While every card waits for its delay, sleep until the first one's first frame. A
        // timer whose interval is set again is started again, so only a new one is set.
        const int interval = moving ? frameMs
                                    : int(std::clamp<qint64>(nextStart + frameMs - current, frameMs,
                                        entranceDelayMs(6) + frameMs));
        if (_frameTimer.interval() != interval)
            _frameTimer.setInterval(interval);
    }
    if (dirty.isEmpty())
        return;
    // Painted now rather than on the next turn of the event loop: a frame then costs one
    // wake-up instead of two.
    _frameRegion = dirty;
    _view->viewport()->repaint(dirty);
    _frameRows.clear();
    _frameRegion = QRegion();
    Q_EMIT entranceFrame(dirty);
}

bool ServerCardDelegate::paintEntranceRows(
    QImage& canvas, const QTransform& transform, const QRegion& clip) const
{
    // A frame only fades pictures already taken: no painter, no options, no region of rows
    // painted. A card at its end fades at full opacity, which copies its picture.
    const QAbstractItemModel* model = _view ? _view->model() : nullptr;
    if (!model || _frameRows.empty())
        return false;
    const QColor background = listBackground();
    for (const auto& [row, rect] : _frameRows) {
        const std::optional<ServerEntry> entry = entryOf(model->index(row, 0));
        if (!entry)
            return false;
        const auto [opacity, shift] = entranceOf(row, entry->server->id());
        if (opacity <= 0)
            return false;
        const QImage* picture = pictureOf(row, canvas.devicePixelRatio(), rect, *entry, true);
        if (!picture)
            return false;
        const int drop = int(std::round(shift * rect.height()));
        const QRectF target(
            entryRect(rect).topLeft() + QPoint(0, drop), picture->deviceIndependentSize());
        if (!fadeInto(canvas, transform, clip, target, *picture, picture->rect(), opacity,
                background, rect))
            return false;
    }
    return true;
}

std::optional<QPoint> ServerCardDelegate::scrollOffset() const
{
    if (!_view || _view->verticalScrollMode() != QAbstractItemView::ScrollPerPixel)
        return std::nullopt;
    const QScrollBar* across = _view->horizontalScrollBar();
    if (across->maximum() == across->minimum())
        return QPoint(0, _view->verticalScrollBar()->value());
    if (_view->horizontalScrollMode() != QAbstractItemView::ScrollPerPixel)
        return std::nullopt;
    return QPoint(across->value(), _view->verticalScrollBar()->value());
}

bool ServerCardDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _view) {
        if (event->type() == QEvent::Hide)
            _frameTimer.stop();
        else if (event->type() == QEvent::Show && !_entering.isEmpty())
            _frameTimer.start(frameMs);
    }
    return ServerEntryDelegate::eventFilter(watched, event);
}

// ---- painting

void ServerCardDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const std::optional<ServerEntry> found = entryOf(index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A view that leaves the background to its rows: each row fills what its card leaves bare,
    // so a frame of the entrance writes each pixel once.
    const bool ownBackground = _view && painter->device() == _view->viewport()
        && _view->viewport()->testAttribute(Qt::WA_OpaquePaintEvent);
    if (ownBackground)
        _rowsPainted += option.rect;
    const auto fillAround = [&](const QRect& covered) {
        if (!ownBackground)
            return;
        for (const QRect& part : QRegion(option.rect) - covered)
            fillRectInBands(*painter, part, listBackground());
    };
    if (!found) {
        fillAround({});
        paintSpinner(painter, option.rect);
        painter->restore();
        return;
    }
    const auto [opacity, shift] = entranceOf(index.row(), found->server->id());
    if (opacity < 1) {
        const auto entering = _entering.find(index.row());
        const std::optional<QPoint> offset = scrollOffset();
        if (entering != _entering.end() && offset && painter->device() == _view->viewport())
            *entering = option.rect.translated(*offset);
    }
    if (opacity <= 0) {
        fillAround({});
        painter->restore();
        return;
    }
    const int row = index.row();
    const QImage* picture
        = pictureOf(row, painter->device() ? painter->device()->devicePixelRatioF() : 1.0,
            option.rect, *found, opacity < 1);
    if (!picture) {
        fillAround({});
        paintCard(painter, option.rect, *found);
        painter->restore();
        return;
    }
    // An entering card fades as one layer. Its picture lands pixel for pixel, where the smooth
    // path would only make every frame's blend slower. The picture is opaque over the list's
    // background, so its fade is written over that colour rather than blended where it can be,
    // with what the card leaves bare of its row in the same pass.
    const int drop = int(std::round(shift * option.rect.height()));
    const QRectF target(
        entryRect(option.rect).topLeft() + QPoint(0, drop), picture->deviceIndependentSize());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (opacity >= 1) {
        fillAround(target.toRect());
        drawImageInBands(*painter, target.topLeft(), *picture);
    } else if (!drawFadedOver(*painter, target, *picture, picture->rect(), opacity,
                   listBackground(), ownBackground ? option.rect : QRect())) {
        fillAround({});
        painter->setOpacity(opacity);
        drawImageInBands(*painter, target.topLeft(), *picture);
    }
    painter->restore();
}

const QImage* ServerCardDelegate::pictureOf(
    int row, qreal ratio, const QRect& itemRect, const ServerEntry& entry, bool take) const
{
    const QRect card = entryRect(itemRect);
    PictureKey key { entry.server->id(), measured(*entry.server).look, card.size(), ratio,
        unsigned(entry.isFavorite) | unsigned(entry.isBlacklisted) << 1
            | unsigned(entry.isPinned) << 2 | unsigned(entry.hasNote) << 3
            | unsigned(entry.comparisonMode) << 4 | unsigned(entry.isCompareSelected) << 5
            | unsigned(entry.selectionMode) << 6 | unsigned(entry.isRentSelected) << 7,
        entry.prices ? entry.prices->label : QString(),
        entry.prices ? entry.prices->subtitle : std::nullopt };
    auto found = _pictures.find(row);
    if (found != _pictures.end() && found->key == key) {
        if (!found->image.isNull())
            return &found->image;
        // Painted before as it is: worth a picture from now on.
        take = true;
    }
    if (found == _pictures.end()) {
        if (_pictures.size() >= maxPictures)
            dropPicturesOutOfView();
        found = _pictures.insert(row, {});
    }
    found->key = std::move(key);
    QImage image = std::move(found->image);
    if (!take) {
        spare(std::move(image));
        return nullptr;
    }
    // Opaque, over the list's own background: text keeps its antialiasing, and a settled card
    // is a plain copy.
    const QSize pixels = card.size() * ratio;
    if (image.size() != pixels) {
        spare(std::move(image));
        image = reusedImage(pixels);
        if (image.isNull())
            image = QImage(pixels, QImage::Format_RGB32);
        // Taking an image may have moved the entries of the hash.
        found = _pictures.find(row);
    }
    image.setDevicePixelRatio(ratio);
    // The background and the frame come as one copy, where a fill and the frame's blend would
    // each go over every pixel of the card.
    const QImage& blank = blankCard(card.size(), ratio,
        entry.isCompareSelected || entry.isRentSelected, entry.server->rented());
    Q_ASSERT(blank.format() == image.format() && blank.size() == image.size());
    std::memcpy(image.bits(), blank.constBits(), std::size_t(blank.sizeInBytes()));
    QPainter picture(&image);
    picture.setRenderHint(QPainter::Antialiasing);
    paintCard(&picture, itemRect.translated(-card.topLeft()), entry, false);
    picture.end();
    found->image = std::move(image);
    return &found->image;
}

const QImage& ServerCardDelegate::blankCard(QSize size, qreal ratio, bool chosen, bool rented) const
{
    const FrameKey key { size, ratio, chosen, rented };
    const QRgb under = listBackground().rgb();
    for (const Blank& blank : _blanks) {
        if (blank.key == key && blank.under == under)
            return blank.image;
    }
    if (_blanks.size() >= maxBlanks)
        _blanks.erase(_blanks.begin());
    QImage image(size * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(under);
    QPainter painter(&image);
    drawImageInBands(painter, QPointF(0, 0), framePicture(size, ratio, chosen, rented));
    painter.end();
    _blanks.push_back({ key, under, std::move(image) });
    return _blanks.back().image;
}

QColor ServerCardDelegate::listBackground() const
{
    return _view ? _view->viewport()->palette().color(_view->viewport()->backgroundRole())
                 : TavrinoColors::pageBackground();
}

const QImage& ServerCardDelegate::framePicture(
    QSize size, qreal ratio, bool chosen, bool rented) const
{
    const FrameKey key { size, ratio, chosen, rented };
    for (const auto& [frameKey, image] : _frames) {
        if (frameKey == key)
            return image;
    }
    if (_frames.size() >= maxFrames)
        _frames.erase(_frames.begin());
    _frames.emplace_back(key, paintedPicture(size, ratio, [&](QPainter& frame) {
        paintFrame(&frame, QRectF(QPointF(0, 0), size), cornerRadius, chosen, rented);
    }));
    return _frames.back().second;
}

QImage ServerCardDelegate::reusedImage(QSize pixels) const
{
    const auto same = std::find_if(_spareImages.begin(), _spareImages.end(),
        [&pixels](const QImage& spareImage) { return spareImage.size() == pixels; });
    if (same != _spareImages.end()) {
        QImage image = std::move(*same);
        _spareImages.erase(same);
        return image;
    }
    // A few cards out of view keep their pictures for a scroll back; past those, the one
    // farthest from the view gives its image up. A fresh one would cost a fault per page, and
    // the images freed by the drop at the cap would go back to the system and cost them again.
    const QAbstractItemModel* model = _view ? _view->model() : nullptr;
    if (!model)
        return {};
    const QRect visible = _view->viewport()->rect();
    int outOfView = 0;
    auto farthest = _pictures.end();
    int farthestDistance = -1;
    for (auto it = _pictures.begin(); it != _pictures.end(); ++it) {
        if (it->image.isNull())
            continue;
        const QRect rect = _view->visualRect(model->index(it.key(), 0));
        if (rect.intersects(visible))
            continue;
        ++outOfView;
        const int distance = !rect.isValid() ? std::numeric_limits<int>::max()
            : rect.top() > visible.bottom()  ? rect.top() - visible.bottom()
                                             : visible.top() - rect.bottom();
        if (it->image.size() == pixels && distance > farthestDistance) {
            farthest = it;
            farthestDistance = distance;
        }
    }
    if (outOfView <= maxPicturesOutOfView || farthest == _pictures.end())
        return {};
    QImage image = std::move(farthest->image);
    _pictures.erase(farthest);
    return image;
}

qsizetype ServerCardDelegate::imagesHeld() const
{
    const auto pictures = std::count_if(_pictures.cbegin(), _pictures.cend(),
        [](const Picture& picture) { return !picture.image.isNull(); });
    return qsizetype(pictures) + qsizetype(_spareImages.size());
}

void ServerCardDelegate::dropPicturesOutOfView() const
{
    const QAbstractItemModel* model = _view ? _view->model() : nullptr;
    const QRect visible = _view ? _view->viewport()->rect() : QRect();
    for (auto it = _pictures.begin(); it != _pictures.end();) {
        if (model && _view->visualRect(model->index(it.key(), 0)).intersects(visible)) {
            ++it;
        } else {
            spare(std::move(it->image));
            it = _pictures.erase(it);
        }
    }
}

void ServerCardDelegate::spare(QImage image) const
{
    constexpr std::size_t maxSpare = 4;
    if (!image.isNull() && _spareImages.size() < maxSpare)
        _spareImages.push_back(std::move(image));
}

void ServerCardDelegate::paintCard(
    QPainter* painter, const QRect& itemRect, const ServerEntry& entry, bool withFrame) const
{
    const MarketplaceServer& server = *entry.server;
    const Measured& m = measured(server);
    const Layout l = layoutOf(itemRect, entry, m);

    const bool chosen = entry.isCompareSelected || entry.isRentSelected;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPointF at = painter->transform().map(l.card.topLeft()) * ratio;
    if (withFrame) {
        if (painter->transform().type() <= QTransform::TxTranslate
            && at == QPointF(std::round(at.x()), std::round(at.y())))
            drawImageInBands(*painter, l.card.topLeft(),
                framePicture(l.card.size().toSize(), ratio, chosen, server.rented()));
        else
            paintFrame(painter, l.card, cornerRadius, chosen, server.rented());
    }

    // Leading mark.
    if (entry.selectionMode) {
        paintCheckBox(painter, l.lead, entry.isRentSelected);
    } else if (entry.comparisonMode) {
        paintRoundCheck(painter, l.lead, entry.isCompareSelected);
    } else {
        QLinearGradient tint(l.lead.topLeft(), l.lead.bottomRight());
        tint.setColorAt(0, TavrinoColors::withAlpha(TavrinoColors::accent(), 0x33));
        tint.setColorAt(1, TavrinoColors::withAlpha(TavrinoColors::accentRed(), 0x33));
        painter->setPen(Qt::NoPen);
        painter->setBrush(tint);
        painter->drawRoundedRect(l.lead, 8, 8);
        drawIcon(painter, l.lead, QStringLiteral("cpu"), TavrinoColors::accent(), 18);
    }

    // Middle column, centred in the top row.
    const qreal nameLine = std::ceil(_nameMetrics.height());
    const qreal smallLine = std::ceil(_smallMetrics.height());
    const qreal middleHeight
        = nameLine + lineGap + smallLine + (m.cpuLine ? lineGap + smallLine : 0);
    qreal y = l.middle.top() + std::round((l.middle.height() - middleHeight) / 2);
    drawLine(painter, QRectF(l.middle.left(), y, l.middle.width(), nameLine), _nameFont,
        _nameMetrics, TavrinoColors::white(), server.gpuNameDisplay());
    y += nameLine + lineGap;
    drawFlagLine(painter, QRectF(l.middle.left(), y, l.middle.width(), smallLine), _smallFont,
        _smallMetrics, TavrinoColors::white40(), m.idLine);
    if (m.cpuLine) {
        y += smallLine + lineGap;
        drawLine(painter, QRectF(l.middle.left(), y, l.middle.width(), smallLine), _smallFont,
            _smallMetrics, TavrinoColors::white40(), *m.cpuLine);
    }

    if (l.showMarkers) {
        for (const ServerMarker marker : allServerMarkers) {
            paintMarker(painter, l.markers[static_cast<std::size_t>(marker)], marker,
                isSet(entry, marker), markerIconSize);
        }
    }

    // Price column, right-aligned and centred in the top row.
    if (entry.prices) {
        const qreal labelLine = std::ceil(_priceMetrics.height());
        const qreal columnHeight = labelLine + (entry.prices->subtitle ? lineGap + smallLine : 0);
        qreal py = l.price.top() + std::round((l.price.height() - columnHeight) / 2);
        drawLine(painter, QRectF(l.price.left(), py, l.price.width(), labelLine), _priceFont,
            _priceMetrics, TavrinoColors::accent(), entry.prices->label, Qt::AlignRight);
        if (entry.prices->subtitle) {
            py += labelLine + lineGap;
            drawLine(painter, QRectF(l.price.left(), py, l.price.width(), smallLine), _smallFont,
                _smallMetrics, TavrinoColors::white40(), *entry.prices->subtitle, Qt::AlignRight);
        }
    }

    // Spec chips, wrapping.
    const std::vector<QRectF> boxes = chipBoxes(m, l.chips);
    for (std::size_t i = 0; i < m.chips.size(); ++i) {
        const SpecChip& chip = m.chips[i];
        const QRectF& box = boxes[i];
        const qreal cy = box.top();
        painter->setPen(Qt::NoPen);
        painter->setBrush(TavrinoColors::white5());
        painter->drawRoundedRect(box, 4, 4);
        const QColor iconColor = chip.color.value_or(TavrinoColors::white40());
        const QColor textColor = chip.color.value_or(TavrinoColors::white60());
        drawIcon(painter, QRectF(box.left() + chipPadding, cy, chipIconSize, chipHeight), chip.icon,
            iconColor, chipIconSize);
        const qreal textLeft = box.left() + chipPadding + chipIconSize + chipIconGap;
        const QRectF textBox(textLeft, cy, box.right() - chipPadding - textLeft + 1, chipHeight);
        // The chip was made as wide as its text.
        const QString shown = text_fit::visibleStart(chip.text, textBox.width());
        if (m.chipTextWidths[i] <= textBox.width() && shown == chip.text)
            drawFittingLine(painter, textBox, _smallFont, _smallMetrics, textColor, shown);
        else
            drawLine(painter, textBox, _smallFont, _smallMetrics, textColor, chip.text);
    }
}
