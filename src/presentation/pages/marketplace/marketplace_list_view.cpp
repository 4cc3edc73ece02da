#include "presentation/pages/marketplace/marketplace_list_view.h"

#include "platform/async.h"
#include "presentation/controllers/country_flag.h"
#include "presentation/controllers/marketplace_controller.h"
#include "presentation/kit/banded_paint.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/pages/marketplace/marketplace_list_model.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/compact_server_row_delegate.h"
#include "presentation/widgets/server_card_delegate.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QTransform>

MarketplaceViewport::MarketplaceViewport()
{
    // As the scroll area's own viewport is made.
    setObjectName(QStringLiteral("qt_scrollarea_viewport"));
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

QImage* MarketplaceViewport::paintTarget(QPoint* offset) const
{
    // Only a plain paint into the window's own image: a graphics effect or a render into a
    // pixmap or through another painter lands elsewhere, or transformed.
    QPoint shift;
    QPaintDevice* device = redirected(&shift);
    if (!device || device->devType() != QInternal::Image || sharedPainter())
        return nullptr;
    *offset = -shift;
    return static_cast<QImage*>(device);
}

MarketplaceListView::MarketplaceListView(
    MarketplaceController* controller, QWidget* parent, std::function<qint64()> clock)
    : QListView(parent)
    , _controller(controller)
    , _viewport(new MarketplaceViewport)
    , _model(new MarketplaceListModel(controller, this))
    , _cards(new ServerCardDelegate(this, std::move(clock)))
    , _compact(new CompactServerRowDelegate(this))
{
    setViewport(_viewport);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setResizeMode(QListView::Adjust);
    setSpacing(0);
    verticalScrollBar()->setSingleStep(24);
    useThinScrollBars(this);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, TavrinoColors::pageBackground());
    setPalette(colors);

    setModel(_model);
    connect(_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        _cards->noteCardsInView();
        _cards->clearCaches();
    });
    connect(_model, &QAbstractItemModel::modelReset, this, &MarketplaceListView::prepareFlags);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
        &MarketplaceListView::scheduleLoadMoreCheck);
    if (_controller) {
        // A load that succeeded brings in the cards that were not in view before.
        connect(_controller, &MarketplaceController::fadeIn, this, [this] {
            _cards->restartEntranceForNewCards();
            viewport()->update();
        });
        connect(_controller, &MarketplaceController::densityChanged, this, [this] {
            if (_controller->density() != MarketplaceDensity::table)
                setDensity(_controller->density());
        });
    }
    const bool compact = _controller && _controller->density() == MarketplaceDensity::compact;
    _density = compact ? MarketplaceDensity::cards : MarketplaceDensity::compact;
    setDensity(compact ? MarketplaceDensity::compact : MarketplaceDensity::cards);
    prepareFlags();
}

void MarketplaceListView::prepareFlags()
{
    // A list holds a few dozen countries at most; their flags are drawn aside once it comes,
    // rather than inside the frame that first shows each. Filters and pages show parts of it.
    if (!_controller || _flagsPreparedFor == _controller->listGeneration())
        return;
    _flagsPreparedFor = _controller->listGeneration();
    QSet<QString> countries;
    for (const MarketplaceServer& server : _controller->allServers())
        countries.insert(server.country());
    QStringList flags;
    flags.reserve(countries.size());
    for (const QString& country : std::as_const(countries))
        flags.append(countryFlag(country));
    flags.removeDuplicates();
    currentDelegate()->prepareFlags(flags, viewport()->devicePixelRatioF());
}

MarketplaceListView::~MarketplaceListView() = default;

void MarketplaceListView::setDensity(MarketplaceDensity density)
{
    if (density == MarketplaceDensity::table || density == _density)
        return;
    _density = density;
    const bool compact = density == MarketplaceDensity::compact;
    setItemDelegate(compact ? static_cast<ServerEntryDelegate*>(_compact) : _cards);
    // Compact rows all have one height; cards grow with their chips.
    setUniformItemSizes(compact);
    // Cards fill their own background, so a frame of their entrance writes each pixel once.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, !compact);
    if (!compact)
        _cards->restartEntrance();
    scheduleDelayedItemsLayout();
    viewport()->update();
}

ServerEntryDelegate* MarketplaceListView::currentDelegate() const
{
    if (_density == MarketplaceDensity::compact)
        return _compact;
    return _cards;
}

QRect MarketplaceListView::markerRect(int row, ServerMarker marker) const
{
    const std::optional<ServerEntry> entry = _model->serverEntry(row);
    if (!entry)
        return {};
    return currentDelegate()->markerRect(visualRect(_model->index(row)), *entry, marker);
}

std::optional<ServerEntryHit> MarketplaceListView::hitAt(const QPoint& pos, int* row) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return std::nullopt;
    const std::optional<ServerEntry> entry = _model->serverEntry(index.row());
    if (!entry)
        return std::nullopt;
    const ServerEntryHit hit = currentDelegate()->hitTest(visualRect(index), pos, *entry);
    if (hit == ServerEntryHit::none)
        return std::nullopt;
    *row = index.row();
    return hit;
}

void MarketplaceListView::mousePressEvent(QMouseEvent* event)
{
    _pressedRow = -1;
    _pressedHit = ServerEntryHit::none;
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    int row = -1;
    if (const auto hit = hitAt(event->position().toPoint(), &row)) {
        _pressedRow = row;
        _pressedHit = *hit;
    }
    event->accept();
}

void MarketplaceListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is a tap of its own.
    mousePressEvent(event);
}

void MarketplaceListView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void MarketplaceListView::mouseReleaseEvent(QMouseEvent* event)
{
    const int pressedRow = _pressedRow;
    const ServerEntryHit pressedHit = _pressedHit;
    _pressedRow = -1;
    _pressedHit = ServerEntryHit::none;
    event->accept();
    if (event->button() != Qt::LeftButton || pressedRow < 0)
        return;
    int row = -1;
    const auto hit = hitAt(event->position().toPoint(), &row);
    if (hit && row == pressedRow && *hit == pressedHit)
        runHit(row, *hit);
}

void MarketplaceListView::runHit(int row, ServerEntryHit hit)
{
    const MarketplaceServer* found = _model->serverAt(row);
    if (!_controller || !found)
        return;
    // A copy: the action may replace the list the row points into.
    const MarketplaceServer server = *found;
    const qint64 id = server.id();
    switch (hit) {
    case ServerEntryHit::body:
        _controller->activateServer(server);
        break;
    case ServerEntryHit::pin:
        runDetached(_controller->_togglePin(id));
        break;
    case ServerEntryHit::note:
        runDetached(_controller->_editNote(id));
        break;
    case ServerEntryHit::favorite:
        runDetached(_controller->_toggleFavorite(id));
        break;
    case ServerEntryHit::blacklist:
        runDetached(_controller->_toggleBlacklist(id));
        break;
    case ServerEntryHit::none:
        break;
    }
}

void MarketplaceListView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    int row = -1;
    if (!_contextMenu || !hitAt(event->pos(), &row))
        return;
    if (const MarketplaceServer* server = _model->serverAt(row)) {
        const MarketplaceServer copy = *server;
        _contextMenu(copy, event->globalPos());
    }
}

void MarketplaceListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    const int width = viewport()->width();
    if (width != _cards->contentWidth()) {
        _cards->setContentWidth(width);
        // Card heights follow the width; the list view itself relayouts only on height changes.
        if (_density == MarketplaceDensity::cards)
            scheduleDelayedItemsLayout();
    }
    scheduleLoadMoreCheck();
}

void MarketplaceListView::initViewItemOption(QStyleOptionViewItem* option) const
{
    // Asked on every paint, and through the application's style sheet that costs more than a
    // frame of the card entrance. The rows' delegates read the rectangle alone.
    if (!_itemOption) {
        _itemOption.emplace();
        QListView::initViewItemOption(&*_itemOption);
    }
    *option = *_itemOption;
}

bool MarketplaceListView::paintEntranceFrame(const QPaintEvent& event)
{
    // The frame knows its rows and where they are: the list would measure every row it passes
    // to find them. Its pixels are written where the paint lands, without a painter, whose
    // set-up on the widget costs about as much as the fade itself.
    if (_density != MarketplaceDensity::cards)
        return false;
    const QRegion& frame = _cards->frameRegion();
    if (frame.isEmpty() || !(event.region() - frame).isEmpty())
        return false;
    QPoint at;
    QImage* canvas = _viewport->paintTarget(&at);
    if (!canvas)
        return false;
    const qreal ratio = canvas->devicePixelRatio();
    QTransform transform = QTransform::fromScale(ratio, ratio);
    transform.translate(at.x(), at.y());
    return _cards->paintEntranceRows(*canvas, transform, transform.map(event.region()));
}

void MarketplaceListView::paintEvent(QPaintEvent* event)
{
    if (paintEntranceFrame(*event))
        return; // its rows covered all of the region
    QListView::paintEvent(event);
    if (!viewport()->testAttribute(Qt::WA_OpaquePaintEvent))
        return;
    // The rows painted all of their own rectangles; the rest is bare list.
    const QRegion bare = event->region() - _cards->takeRowsPainted();
    if (bare.isEmpty())
        return;
    QPainter painter(viewport());
    const QColor background = viewport()->palette().color(viewport()->backgroundRole());
    for (const QRect& part : bare)
        fillRectInBands(painter, part, background);
}

void MarketplaceListView::changeEvent(QEvent* event)
{
    _itemOption.reset();
    QListView::changeEvent(event);
}

void MarketplaceListView::focusInEvent(QFocusEvent* event)
{
    _itemOption.reset();
    QListView::focusInEvent(event);
}

void MarketplaceListView::focusOutEvent(QFocusEvent* event)
{
    _itemOption.reset();
    QListView::focusOutEvent(event);
}

void MarketplaceListView::updateGeometries()
{
    QListView::updateGeometries();
    // After every layout: appended rows or a new size may leave the end in reach, and a list
    // shorter than the view never scrolls at all.
    scheduleLoadMoreCheck();
}

void MarketplaceListView::scheduleLoadMoreCheck()
{
    if (_loadMoreCheckPending)
        return;
    _loadMoreCheckPending = true;
    QTimer::singleShot(0, this, [this] {
        _loadMoreCheckPending = false;
        checkLoadMore();
    });
}

void MarketplaceListView::checkLoadMore()
{
    if (!_controller || !isVisible() || !_controller->hasMore() || _controller->isLoadingMore())
        return;
    // The scroll range must be that of the rows the model has now.
    executeDelayedItemsLayout();
    const QScrollBar* bar = verticalScrollBar();
    _controller->_onScroll(bar->value(), bar->maximum());
}
