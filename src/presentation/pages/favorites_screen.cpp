/*
 * Draws the page of saved servers and keeps it in step with FavoritesController, which holds the
 * servers, the sort key and the loading and error state. Its changed signal runs render(), which
 * refreshes the model and badges and picks one of four stacked views; its loaded signal starts a
 * fade. The card delegate reads servers through the model straight out of the controller. A tap
 * goes from editorEvent() to the controller's removal or to _openDetail(), which waits for the
 * detail page and then reloads. build() must run before the signals are connected, as the slots
 * use its widgets.
 */
#include "presentation/pages/favorites_screen.h"
#include "presentation/kit/page_header.h"

#include "domain/entities/coin_vocabulary.h"
#include "platform/async.h"
#include "platform/ui/navigator.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/text_fit.h"
#include "platform/ui/ui_timing.h"
#include "presentation/controllers/country_flag.h"
#include "presentation/kit/header_strip.h"
#include "presentation/kit/plain_text.h"
#include "presentation/kit/popup_list.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/pages/server_detail_screen.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindowStateChangeEvent>

#include <iterator>

namespace {

// A row is cardHeight + cardGap = 114 px high; cardRect() gives half of the gap, 5 px, to each
// side of the card.
constexpr int cardHeight = 104;
constexpr int cardGap = 10;
constexpr int heartSize = 20;

struct SortEntry {
    const char16_t* key;
    const char16_t* label;
};
// The position in this table is also the index in the sort popup, so showSortMenu() can map a
// chosen label back to its key. The keys have to match what the controller's sortBy() and
// setSortBy() use.
constexpr SortEntry sortEntries[] = {
    { u"name", u"Name" },
    { u"price_asc", u"Price ↑" },
    { u"price_desc", u"Price ↓" },
    { u"vram", u"VRAM" },
    { u"reliability", u"Reliability" },
};

// The label has no parent yet; it gets one when the caller puts it in a layout.
QLabel* badge(const QColor& colour)
{
    auto* label = new QLabel;
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px; padding: 1px 8px;"
                       " font-size: 12px; font-weight: 600; }")
            .arg(TavrinoTheme::css(colour),
                TavrinoTheme::css(TavrinoColors::withAlpha(colour, 38))));
    return label;
}

// A rounded tile with a small icon and a label; in `colour` when given, else dim white.
qreal paintChip(QPainter* p, QPointF at, const QString& glyph, const QString& label,
    const std::optional<QColor>& colour, const QFont& font)
{
    const QFontMetricsF metrics(font);
    // Left padding 8, icon 12, gap 4, the text, right padding 8: a label 40 px wide makes a chip
    // of 72 px.
    const qreal width = 8 + 12 + 4 + metrics.horizontalAdvance(label) + 8;
    const QRectF box(at, QSizeF(width, 22));
    p->setPen(Qt::NoPen);
    p->setBrush(colour ? TavrinoColors::withAlpha(*colour, 26) : TavrinoColors::white5());
    p->drawRoundedRect(box, 6, 6);
    TavrinoIcons::paint(p, QRectF(box.left() + 8, box.top() + 5, 12, 12), glyph,
        colour.value_or(TavrinoColors::white40()));
    p->setFont(font);
    p->setPen(colour.value_or(TavrinoColors::white60()));
    // The text starts after padding, icon and gap (8 + 12 + 4 = 24) and gets width - 28, which is
    // 4 px more than it measured, so rounding does not cut off the last letter.
    p->drawText(QRectF(box.left() + 24, box.top(), width - 28, box.height()),
        Qt::AlignVCenter | Qt::AlignLeft, label);
    // The caller adds this width to its x to place the next chip.
    return width;
}

// One favourite as a card: the name and its line, the price with its USD value and drop, the
// spec chips and the heart. A tap on the heart removes, anywhere else opens the detail page.
class FavoriteCardDelegate : public QStyledItemDelegate {
public:
    // The controller and the model are borrowed and must stay alive while rows are painted or
    // clicked. The two callbacks keep the delegate free of any knowledge of the page.
    FavoriteCardDelegate(const FavoritesController* controller, const FavoritesListModel* model,
        std::function<void(qint64)> onRemove, std::function<void(const MarketplaceServer&)> onTap,
        QObject* parent)
        : QStyledItemDelegate(parent)
        , _controller(controller)
        , _model(model)
        , _onRemove(std::move(onRemove))
        , _onTap(std::move(onTap))
    {
    }

    // The height is the same for every row, which setUniformItemSizes(true) on the list depends
    // on.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return QSize(option.rect.width(), cardHeight + cardGap);
    }

    // Painting and hit testing both take the card from here, so they cannot drift apart. A row of
    // 400 x 114 at the origin gives a card at (16, 5) of 368 x 104.
    static QRectF cardRect(const QRect& row)
    {
        return QRectF(row).adjusted(16, cardGap / 2.0, -16, -cardGap / 2.0);
    }
    // The heart sits in the bottom right corner, 14 px from the right edge and 12 px from the
    // bottom. For the card at (16, 5) of 368 x 104 that is x = 384 - 14 - 20 = 350 and y = 109 -
    // 12 - 20 = 77.
    static QRectF heartRect(const QRect& row)
    {
        const QRectF card = cardRect(row);
        return QRectF(
            card.right() - 14 - heartSize, card.bottom() - 12 - heartSize, heartSize, heartSize);
    }

    void paint(
        QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Null means the controller's list has shrunk since the last model reset; such a row stays
        // blank until the reset arrives.
        const MarketplaceServer* server = _model->serverAt(index.row());
        if (!server)
            return;
        // The view paints its rows with one painter, so pen, brush, font and render hint are put
        // back by the restore() at the end. The early return above comes before save() to keep the
        // pair balanced.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF card = cardRect(option.rect);
        p->setPen(QPen(server->rented() ? TavrinoColors::withAlpha(TavrinoColors::warning(), 110)
                                        : TavrinoColors::white10(),
            1));
        p->setBrush(TavrinoColors::cardFill());
        // The inset of half a pixel puts the 1 px outline on pixel centres, which keeps it sharp
        // and inside the card.
        p->drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

        // The chip icon tile.
        const QRectF tile(card.left() + 14, card.top() + 14, 36, 36);
        p->setPen(Qt::NoPen);
        p->setBrush(TavrinoColors::withAlpha(TavrinoColors::accent(), 30));
        p->drawRoundedRect(tile, 9, 9);
        TavrinoIcons::paint(
            p, tile.adjusted(9, 9, -9, -9), QStringLiteral("microchip"), TavrinoColors::accent());

        // The price block at the right.
        const double price = server->onDemandMexal();
        QFont priceFont = option.font;
        priceFont.setPixelSize(14);
        priceFont.setWeight(QFont::DemiBold);
        QFont small = option.font;
        small.setPixelSize(11);
        const QString coinText = formatCoinAmount(price) + QStringLiteral(" MEXAL");
        const QString usdText = QStringLiteral("$")
            + QString::number(price * _controller->mexalUsd(), 'f', 2) + QStringLiteral("/day");
        // The price column is as wide as the longer of its two texts plus 4 px of slack. It is
        // measured before the title is laid out because the title gets what is left.
        const qreal priceWidth = std::max(QFontMetricsF(priceFont).horizontalAdvance(coinText),
                                     QFontMetricsF(small).horizontalAdvance(usdText))
            + 4;
        const qreal right = card.right() - 14;
        p->setFont(priceFont);
        p->setPen(TavrinoColors::accent());
        p->drawText(QRectF(right - priceWidth, card.top() + 12, priceWidth, 20),
            Qt::AlignRight | Qt::AlignVCenter, coinText);
        p->setFont(small);
        p->setPen(TavrinoColors::white60());
        p->drawText(QRectF(right - priceWidth, card.top() + 32, priceWidth, 16),
            Qt::AlignRight | Qt::AlignVCenter, usdText);
        // The chip appears only for a drop above zero; without a value, or with zero or a rise,
        // the space under the USD line stays empty.
        if (const std::optional<double> drop = _controller->priceDrop(*server); drop && *drop > 0) {
            const QString dropText = QStringLiteral("-") + QString::number(*drop, 'f', 5);
            // The 26 px are 20 for the icon and its margins, 4 at the right and 2 spare, matching
            // the adjusted(20, 0, -4, 0) used for the text below.
            const qreal w = QFontMetricsF(small).horizontalAdvance(dropText) + 26;
            const QRectF chip(right - w, card.top() + 50, w, 18);
            p->setPen(Qt::NoPen);
            p->setBrush(TavrinoColors::withAlpha(TavrinoColors::success(), 30));
            p->drawRoundedRect(chip, 5, 5);
            TavrinoIcons::paint(p, QRectF(chip.left() + 5, chip.top() + 3, 12, 12),
                QStringLiteral("trending-down"), TavrinoColors::success());
            p->setPen(TavrinoColors::success());
            p->drawText(chip.adjusted(20, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, dropText);
        }

        // The title and its line.
        const qreal textLeft = tile.right() + 12;
        // With the card's left edge at 16 and its right edge at 384, the text starts at 78 and the
        // price ends at 370; a price 90 px wide leaves 370 - 90 - 12 - 78 = 190 px. On a very
        // narrow card the result would be negative, hence the floor of zero.
        const qreal textWidth = std::max<qreal>(0, right - priceWidth - 12 - textLeft);
        QFont titleFont = option.font;
        titleFont.setPixelSize(15);
        titleFont.setWeight(QFont::DemiBold);
        p->setFont(titleFont);
        p->setPen(TavrinoColors::white());
        // Vendor words are stripped before eliding, so the limited width goes to the rest of the
        // GPU name.
        const QString title = text_fit::elidedLine(QFontMetrics(titleFont),
            MarketplaceServer::stripGpuVendorWords(server->gpuName()), int(textWidth));
        p->drawText(QRectF(textLeft, card.top() + 12, textWidth, 20),
            Qt::AlignLeft | Qt::AlignVCenter, title);
        const QString line = QStringLiteral("#") + QString::number(server->id())
            + QStringLiteral(" · ") + countryFlag(server->country()) + QStringLiteral(" ")
            + server->country().toUpper() + QStringLiteral(" · ")
            + QString::number(server->gpuRam()) + QStringLiteral("GB VRAM");
        p->setFont(small);
        p->setPen(TavrinoColors::white60());
        p->drawText(QRectF(textLeft, card.top() + 32, textWidth, 16),
            Qt::AlignLeft | Qt::AlignVCenter,
            text_fit::elidedLine(QFontMetrics(small), line, int(textWidth)));

        // The spec chips and the heart.
        qreal x = card.left() + 14;
        // Chips are 22 px high and end 12 px above the card's bottom edge, level with the bottom
        // of the heart.
        const qreal chipsTop = card.bottom() - 12 - 22;
        x += paintChip(p, QPointF(x, chipsTop), QStringLiteral("memory-stick"),
                 QString::number(server->gpuCount()) + QStringLiteral("x GPU"), std::nullopt, small)
            + 6;
        x += paintChip(p, QPointF(x, chipsTop), QStringLiteral("hard-drive"),
                 QString::number(server->ramGb(), 'f', 0) + QStringLiteral("GB RAM"), std::nullopt,
                 small)
            + 6;
        // Reliability is optional and handled as a fraction: 0.973 is drawn as "97%" in the
        // success colour, while exactly 0.95 keeps the dim colour. Without a value the chip is
        // left out and the next one moves into its place.
        if (const std::optional<double> reliability = server->reliability()) {
            std::optional<QColor> colour;
            if (*reliability > 0.95)
                colour = TavrinoColors::success();
            x += paintChip(p, QPointF(x, chipsTop), QStringLiteral("badge-check"),
                     QString::number(*reliability * 100, 'f', 0) + QStringLiteral("%"), colour,
                     small)
                + 6;
        }
        // Last in the row, so x need not move on. The same rented() state also tints the card's
        // outline above.
        if (server->rented())
            paintChip(p, QPointF(x, chipsTop), QStringLiteral("lock"), QStringLiteral("Rented"),
                TavrinoColors::warning(), small);
        TavrinoIcons::paint(
            p, heartRect(option.rect), QStringLiteral("heart-filled"), TavrinoColors::error());
        p->restore();
    }

    // Taps are handled here because the list has selection switched off. Returning true marks the
    // event as used; false leaves it to the view.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
        const QModelIndex& index) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const MarketplaceServer* server = _model->serverAt(index.row());
        // The row is larger than its card, so a release in the side margins or in the gap between
        // two cards does nothing.
        if (!server || !cardRect(option.rect).contains(mouse->position()))
            return false;
        // The 20 px heart gets 8 px more on each side, a target of 36 x 36 that is still inside
        // the card. It must be tested before the general tap, since the card contains it.
        if (heartRect(option.rect).adjusted(-8, -8, 8, 8).contains(mouse->position()))
            _onRemove(server->id());
        else
            _onTap(*server);
        return true;
    }

private:
    const FavoritesController* _controller;
    const FavoritesListModel* _model;
    std::function<void(qint64)> _onRemove;
    std::function<void(const MarketplaceServer&)> _onTap;
};

// Built without a parent; the stacked widget it is added to takes it over. The stretches of 1
// above and 2 below place the content a third of the way down the spare height.
QWidget* emptyView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("favoritesEmpty"));
    auto* column = new QVBoxLayout(view);
    column->setSpacing(10);
    column->addStretch(1);
    auto* circle = new QLabel;
    circle->setFixedSize(88, 88);
    circle->setAlignment(Qt::AlignCenter);
    // A radius of 44 is half of the fixed 88 px side, which turns the square label into a circle.
    circle->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 44px; }")
                              .arg(TavrinoTheme::css(TavrinoColors::white5())));
    circle->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("heart"), TavrinoColors::white40(), 40, view->devicePixelRatioF()));
    column->addWidget(circle, 0, Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("No favorites yet"));
    ThemeTextStyle::textB2().withWeight(600).withColor(TavrinoColors::white()).apply(title);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* hint = new QLabel(
        QStringLiteral("Tap the heart icon on any server in the Marketplace to save it here"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    ThemeTextStyle::textCaption().withColor(TavrinoColors::white60()).apply(hint);
    column->addWidget(hint);
    auto* tipRow = new QHBoxLayout;
    tipRow->addStretch(1);
    auto* bulb = new QLabel;
    bulb->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("lightbulb"), TavrinoColors::warning(), 16, view->devicePixelRatioF()));
    tipRow->addWidget(bulb);
    auto* tip = new QLabel(QStringLiteral("Favorites track price changes too!"));
    ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()).apply(tip);
    tipRow->addWidget(tip);
    tipRow->addStretch(1);
    column->addLayout(tipRow);
    column->addStretch(2);
    return view;
}

} // namespace

// --- FavoritesListModel

FavoritesListModel::FavoritesListModel(const FavoritesController* controller, QObject* parent)
    : QAbstractListModel(parent)
    , _controller(controller)
{
}

// The row count changes only here, between beginResetModel() and endResetModel(), so the view is
// told each time. The servers themselves stay in the controller.
void FavoritesListModel::reset()
{
    beginResetModel();
    _rows = int(_controller->servers().size());
    endResetModel();
}

int FavoritesListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children, so a valid parent has zero rows.
    return parent.isValid() ? 0 : _rows;
}

// The delegate draws from serverAt() and does not ask for display text. Only the accessible text
// is answered here, so that assistive tools can read a name for the row.
QVariant FavoritesListModel::data(const QModelIndex& index, int role) const
{
    const MarketplaceServer* server = serverAt(index.row());
    if (!server || role != Qt::AccessibleTextRole)
        return {};
    return MarketplaceServer::stripGpuVendorWords(server->gpuName());
}

// Gives a pointer into the controller's own list, so it must not be kept across a reload or
// removal. Both limits are checked because _rows can lag behind the controller: with _rows at 5
// and 3 servers left, row 4 yields null instead of reading past the end.
const MarketplaceServer* FavoritesListModel::serverAt(int row) const
{
    const auto& servers = _controller->servers();
    return row >= 0 && row < _rows && std::size_t(row) < servers.size() ? &servers[std::size_t(row)]
                                                                        : nullptr;
}

// --- FavoritesScreen

namespace {

// The server and fees are taken by value because they have to live in the coroutine rather than
// depend on the caller's data. Without a navigator above the owner it finishes at once, and the
// caller carries on as if the page had been closed.
QCoro::Task<void> pushServerDetail(QWidget* owner, MarketplaceServer server, double mexalUsd,
    double btcUsd, RenterFees fees, std::function<void()> onChanged)
{
    Navigator* navigator = Navigator::of(owner);
    if (!navigator)
        co_return;
    // No rent action here: the favourites list has no rent flow of its own.
    auto* page = new ServerDetailScreen(
        std::move(server), mexalUsd, btcUsd, std::move(fees), {}, std::move(onChanged));
    co_await navigator->pushForResult(page, PushTransition::slideFromRight);
}

} // namespace

FavoritesScreen::FavoritesScreen(QWidget* parent)
    : FavoritesScreen(FavoritesController::Services::fromRegistry(), true, parent)
{
    // Assigned once the delegated constructor has finished. That is early enough, since the hook
    // is read only inside _openDetail().
    _openDetailHook = pushServerDetail;
}

// _controller is declared before _model in the class and so is initialised first, which the
// model's constructor argument needs. Through this constructor the detail hook stays empty, and a
// tap on a card opens nothing until setOpenDetail() is called.
FavoritesScreen::FavoritesScreen(
    FavoritesController::Services services, bool start, QWidget* parent)
    : QWidget(parent)
    , _controller(new FavoritesController(std::move(services), this))
    , _model(new FavoritesListModel(_controller, this))
{
    setObjectName(QStringLiteral("FavoritesScreen"));
    build();
    connect(_controller, &FavoritesController::changed, this, &FavoritesScreen::render);
    connect(_controller, &FavoritesController::loaded, this, &FavoritesScreen::fadeIn);
    connect(_controller, &FavoritesController::snack, this, &FavoritesScreen::showSnack);
    // Sets the first state by hand, as no signal has arrived yet. The load comes after the
    // connections so that whatever it emits reaches the page.
    render();
    if (start)
        runDetached(_controller->_loadFavorites());
}

FavoritesScreen::~FavoritesScreen()
{
    // The window can outlive the page, so the page takes its filter off before it goes.
    if (_watchedWindow)
        _watchedWindow->removeEventFilter(this);
}

void FavoritesScreen::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new HeaderStrip;
    QHBoxLayout* row = page_header::row(header);
    row->addWidget(page_header::glyph(QStringLiteral("heart-filled"), TavrinoColors::error()));
    row->addWidget(page_header::title(QStringLiteral("Favorites")));
    row->addSpacing(4);
    _countBadge = badge(TavrinoColors::error());
    _availBadge = badge(TavrinoColors::success());
    row->addWidget(_countBadge);
    row->addWidget(_availBadge);
    // Icon and count share one wrapper, so render() shows or hides them together.
    _dropBadge = new QWidget;
    auto* dropRow = new QHBoxLayout(_dropBadge);
    dropRow->setContentsMargins(0, 0, 0, 0);
    dropRow->setSpacing(3);
    auto* dropIcon = new QLabel;
    dropIcon->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("trending-down"), TavrinoColors::info(), 14, devicePixelRatioF()));
    _dropCount = badge(TavrinoColors::info());
    dropRow->addWidget(dropIcon);
    dropRow->addWidget(_dropCount);
    row->addWidget(_dropBadge);
    row->addStretch(1);
    _sort = new QToolButton;
    _sort->setObjectName(QStringLiteral("favoritesSort"));
    _sort->setText(QStringLiteral("Sort"));
    _sort->setIcon(
        TavrinoIcons::icon(QStringLiteral("arrow-down-wide-narrow"), TavrinoColors::white70(), 16));
    _sort->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _sort->setAutoRaise(true);
    _sort->setCursor(Qt::PointingHandCursor);
    _refresh = new QToolButton;
    _refresh->setIcon(
        TavrinoIcons::icon(QStringLiteral("refresh-cw"), TavrinoColors::white70(), 18));
    _refresh->setToolTip(QStringLiteral("Refresh"));
    _refresh->setAutoRaise(true);
    _refresh->setCursor(Qt::PointingHandCursor);
    row->addWidget(_sort);
    row->addWidget(_refresh);
    column->addWidget(header);

    // The order in which views are added is a contract: 0 progress, 1 error, 2 list, 3 empty.
    // render() selects by these numbers, so a new view belongs at the end or needs render()
    // changed with it.
    _body = new QStackedWidget;
    auto* progress = new QWidget;
    auto* progressColumn = new QVBoxLayout(progress);
    progressColumn->addWidget(new ProgressRing(32, TavrinoColors::accent()), 0, Qt::AlignCenter);
    _body->addWidget(progress);

    auto* error = new QWidget;
    error->setObjectName(QStringLiteral("favoritesError"));
    auto* errorColumn = new QVBoxLayout(error);
    errorColumn->setSpacing(10);
    errorColumn->addStretch(1);
    auto* errorIcon = new QLabel;
    errorIcon->setFixedSize(72, 72);
    errorIcon->setAlignment(Qt::AlignCenter);
    errorIcon->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: 36px; }")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::error(), 30))));
    errorIcon->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("circle-alert"), TavrinoColors::error(), 32, devicePixelRatioF()));
    errorColumn->addWidget(errorIcon, 0, Qt::AlignHCenter);
    auto* errorTitle = new QLabel(QStringLiteral("Failed to load favorites"));
    ThemeTextStyle::textB2().withWeight(600).withColor(TavrinoColors::white()).apply(errorTitle);
    errorColumn->addWidget(errorTitle, 0, Qt::AlignHCenter);
    _errorMessage = plainLabel(QString());
    _errorMessage->setObjectName(QStringLiteral("favoritesErrorText"));
    _errorMessage->setWordWrap(true);
    _errorMessage->setAlignment(Qt::AlignCenter);
    // Caps a long message at three lines plus 4 px, so that it cannot take over the view; with a
    // line spacing of 16 that is 52 px.
    _errorMessage->setMaximumHeight(QFontMetrics(_errorMessage->font()).lineSpacing() * 3 + 4);
    ThemeTextStyle::textCaption().withColor(TavrinoColors::white60()).apply(_errorMessage);
    errorColumn->addWidget(_errorMessage);
    auto* retry = new QPushButton(QStringLiteral("Retry"));
    retry->setObjectName(QStringLiteral("favoritesRetry"));
    retry->setIcon(TavrinoIcons::icon(QStringLiteral("refresh-cw"), TavrinoColors::white(), 16));
    retry->setCursor(Qt::PointingHandCursor);
    errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
    errorColumn->addStretch(2);
    _body->addWidget(error);

    _list = new QListView;
    useThinScrollBars(_list);
    _list->setObjectName(QStringLiteral("favoritesList"));
    _list->setModel(_model);
    _list->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row and reuse the result, which holds because sizeHint() gives
    // each row the same height.
    _list->setUniformItemSizes(true);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setMouseTracking(true);
    _list->setStyleSheet(QStringLiteral("QListView { background: transparent; }")
        + TavrinoTheme::thinScrollBarStyleSheet());
    // Both actions are coroutines started from a plain callback, hence runDetached(). The server
    // is copied into _openDetail()'s parameter, because the controller's list may be replaced
    // while the detail page is open.
    _list->setItemDelegate(new FavoriteCardDelegate(
        _controller, _model, [this](qint64 id) { runDetached(_controller->_removeFavorite(id)); },
        [this](const MarketplaceServer& server) { runDetached(_openDetail(server)); }, _list));
    // A graphics effect can sit on just one widget, so the list and the empty view each have their
    // own.
    _listFade = new QGraphicsOpacityEffect(_list);
    _listFade->setOpacity(1.0);
    _list->setGraphicsEffect(_listFade);
    _body->addWidget(_list);

    _empty = emptyView();
    _emptyFade = new QGraphicsOpacityEffect(_empty);
    _emptyFade->setOpacity(1.0);
    _empty->setGraphicsEffect(_emptyFade);
    _body->addWidget(_empty);
    column->addWidget(_body, 1);

    _fade = new QVariantAnimation(this);
    _fade->setStartValue(0.0);
    _fade->setEndValue(1.0);
    _fade->setEasingCurve(QEasingCurve::OutCubic);
    // Both effects follow the same animation, so it need not know which of the two views is
    // showing.
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _listFade->setOpacity(value.toDouble());
        _emptyFade->setOpacity(value.toDouble());
    });

    const auto reload = [this] { runDetached(_controller->_loadFavorites()); };
    connect(_refresh, &QToolButton::clicked, this, reload);
    connect(retry, &QPushButton::clicked, this, reload);
    connect(_sort, &QToolButton::clicked, this, &FavoritesScreen::showSortMenu);
}

void FavoritesScreen::render()
{
    const FavoritesController& c = *_controller;
    // While a load runs and the count is unchanged the rows are left alone, which avoids a
    // needless reset of the view. Once loading is over the model is reset even when the count is
    // equal: five servers may now be five others, or the same ones in another order.
    if (_model->rowCount() != int(c.servers().size()) || !c.isLoading())
        _model->reset();
    // Badges and the sort button make sense only for a settled list with entries, so they are
    // hidden during a load and when nothing is saved.
    const bool showCounts = !c.isLoading() && !c.servers().empty();
    _countBadge->setText(QString::number(c.servers().size()));
    _countBadge->setVisible(showCounts);
    _availBadge->setText(QString::number(c.availableCount()) + QStringLiteral(" avail"));
    _availBadge->setVisible(showCounts && c.availableCount() > 0);
    // Forcing zero while the counts are hidden also hides the drop badge through the drops > 0
    // test.
    const int drops = showCounts ? c.priceDropCount() : 0;
    _dropCount->setText(QString::number(drops));
    _dropBadge->setVisible(drops > 0);
    _sort->setVisible(showCounts);
    _errorMessage->setText(c.error().value_or(QString()));
    // Loading is tested first and hides an error left from before; an error in turn wins over the
    // list and the empty view.
    if (c.isLoading())
        _body->setCurrentIndex(0);
    else if (c.error())
        _body->setCurrentIndex(1);
    else
        _body->setCurrentIndex(c.servers().empty() ? 3 : 2);
}

// A second load may finish in the middle of a fade, so the running one is stopped first. When the
// scaled duration is zero or less no animation runs, and both opacities are set to 1 directly,
// since the stop may have left them part way.
void FavoritesScreen::fadeIn()
{
    _fade->stop();
    const int duration = UiTiming::scaled(400);
    if (duration <= 0) {
        _listFade->setOpacity(1.0);
        _emptyFade->setOpacity(1.0);
        return;
    }
    _fade->setDuration(duration);
    _fade->start();
}

void FavoritesScreen::showSortMenu()
{
    QStringList labels;
    int current = 0;
    for (const SortEntry& entry : sortEntries) {
        // The number of labels added so far is the index of this entry: for "vram" three are
        // already in, so current becomes 3. A sort key that is not in the table leaves the first
        // entry marked.
        if (QString::fromUtf16(entry.key) == _controller->sortBy())
            current = int(labels.size());
        labels.append(QString::fromUtf16(entry.label));
    }
    PopupListOptions options;
    options.minWidth = 150;
    PopupList* popup = PopupList::open(_sort, labels, current, options);
    connect(popup, &PopupList::chosen, this, [this](int index) {
        // The index comes back from the popup and is checked before it reaches the array.
        if (index >= 0 && index < int(std::size(sortEntries)))
            _controller->setSortBy(QString::fromUtf16(sortEntries[index].key));
    });
}

// Only the Info kind gets a fill set here; the others pass none. Without a snack bar host above
// the page the message is dropped.
void FavoritesScreen::showSnack(const FavoritesSnack& snack)
{
    SnackBarMessage message { snack.text, snack.kind, snack.duration, std::nullopt, QString() };
    // A plain message of this page is in the neutral dim.
    if (snack.kind == SnackBarKind::Info)
        message.fill = TavrinoColors::white40();
    if (SnackBarHost* host = SnackBarHost::of(this))
        host->show(message);
}

// The server is a parameter by value, so it stays valid after the delegate's pointer into the list
// has gone stale.
QCoro::Task<void> FavoritesScreen::_openDetail(MarketplaceServer server)
{
    if (!_openDetailHook)
        co_return;
    // The page can be destroyed while the coroutine waits, and these guarded pointers turn null
    // when that happens.
    const QPointer<FavoritesScreen> self(this);
    const QPointer<FavoritesController> controller(_controller);
    // Holds the controller and not the page, because the detail page may call it at any moment
    // while it is open; once the controller is gone the call does nothing.
    auto onChanged = [controller] {
        if (controller)
            runDetached(controller->_loadFavorites());
    };
    const RenterFees fees({}, {}, 50.0, 2000000.0, 0.0);
    QCoro::Task<void> detail = _openDetailHook(
        this, std::move(server), _controller->mexalUsd(), _controller->btcUsd(), fees, onChanged);
    co_await std::move(detail);
    // No member may be touched after the wait until this check has passed.
    if (!self)
        co_return;
    runDetached(_controller->_loadFavorites());
}

int FavoritesScreen::bodyIndex() const { return _body->currentIndex(); }

// isVisibleTo(this) asks whether a badge would show if the page did, so the answer is right even
// before the page is on screen. Three servers, two available and one price drop give "3", "2
// avail" and "drops 1".
QStringList FavoritesScreen::badgeTexts() const
{
    QStringList texts;
    if (_countBadge->isVisibleTo(this))
        texts.append(_countBadge->text());
    if (_availBadge->isVisibleTo(this))
        texts.append(_availBadge->text());
    if (_dropBadge->isVisibleTo(this))
        texts.append(QStringLiteral("drops ") + _dropCount->text());
    return texts;
}

QString FavoritesScreen::errorText() const { return _errorMessage->text(); }

// The top window is known only once the page is placed in it, and it can change when the page is
// moved, so it is checked at each show. Comparing with the watched window keeps the filter from
// being installed again; a page that is its own window is not watched.
void FavoritesScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QWidget* top = window();
    if (top != _watchedWindow && top != this) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = top;
        top->installEventFilter(this);
    }
}

bool FavoritesScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Back in the foreground means the window returns from minimised or hidden; a mere focus
    // change (ApplicationActive on every Alt-Tab under X11) would fetch the market each time.
    if (watched == _watchedWindow) {
        if (event->type() == QEvent::WindowStateChange) {
            const auto* change = static_cast<QWindowStateChangeEvent*>(event);
            // The event arrives after the change, so the old state comes from the event and the
            // new one from the window. Both are needed: going from maximised to normal must not
            // count as a return.
            if ((change->oldState() & Qt::WindowMinimized)
                && !(_watchedWindow->windowState() & Qt::WindowMinimized))
                _controller->_onForeground();
        } else if (event->type() == QEvent::Hide) {
            // The mark lets a later Show be told from the very first one, which has no Hide before
            // it and must not cause another fetch.
            _watchedWindow->setProperty("favoritesWindowHidden", true);
        } else if (event->type() == QEvent::Show
            && _watchedWindow->property("favoritesWindowHidden").toBool()) {
            _watchedWindow->setProperty("favoritesWindowHidden", false);
            _controller->_onForeground();
        }
    }
    // The window's events are only observed; they are passed on through the base class and not
    // swallowed here.
    return QWidget::eventFilter(watched, event);
}
