#include "presentation/pages/home_screen.h"

#include "core/deep_linking/deep_link_handler.h"
#include "infrastructure/services/notification_service.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/header_strip.h"
#include "presentation/kit/page_veil.h"
#include "presentation/kit/sideways_scroll.h"
#include "presentation/pages/bare_metal_screen.h"
#include "presentation/pages/blacklist_page.h"
#include "presentation/pages/earnings_screen.h"
#include "presentation/pages/favorites_screen.h"
#include "presentation/pages/marketplace_screen.h"
#include "presentation/pages/orders_list_screen.h"
#include "presentation/pages/server_management_screen.h"
#include "presentation/pages/settings_page.h"
#include "presentation/pages/spending_dashboard_screen.h"
#include "presentation/pages/wallet_screen.h"
#include "presentation/pages/watchlist_page.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/balance_text.h"
#include "presentation/widgets/connection_status_indicator.h"
#include "presentation/widgets/icon_tile.h"
#include "presentation/widgets/notification_bell.h"
#include "presentation/widgets/price_text.h"
#include "presentation/widgets/top_bar_period.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <functional>
#include <memory>

using home_detail::TabButton;

namespace {
struct TabInfo {
    QString label;
    QString glyph;
    // Made inside the page stack: moving a finished page there would restyle all of it again.
    std::function<QWidget*(QWidget*)> build;
};

const QList<TabInfo>& tabTable()
{
    using P = QWidget*;
    static const QList<TabInfo> table {
        { QStringLiteral("Market"), QStringLiteral("store"),
            [](P parent) { return new MarketplaceScreen(parent); } },
        { QStringLiteral("Favorites"), QStringLiteral("heart"),
            [](P parent) { return new FavoritesScreen(parent); } },
        { QStringLiteral("Orders"), QStringLiteral("receipt"),
            [](P parent) { return new OrdersListScreen(parent); } },
        { QStringLiteral("Wallet"), QStringLiteral("wallet"),
            [](P parent) { return new WalletScreen(parent); } },
        { QStringLiteral("Spending"), QStringLiteral("chart-column"),
            [](P parent) { return new SpendingDashboardScreen(parent); } },
        { QStringLiteral("My Servers"), QStringLiteral("monitor"),
            [](P parent) { return new ServerManagementScreen(nullptr, parent); } },
        { QStringLiteral("Earnings"), QStringLiteral("banknote"),
            [](P parent) { return new EarningsScreen(nullptr, nullptr, parent); } },
        { QStringLiteral("Watch"), QStringLiteral("bookmark"),
            [](P parent) { return new WatchlistPage(nullptr, parent); } },
        { QStringLiteral("Block"), QStringLiteral("ban"),
            [](P parent) { return new BlacklistPage(nullptr, parent); } },
        { QStringLiteral("Bare Metal"), QStringLiteral("warehouse"),
            [](P parent) { return new BareMetalScreen(parent); } },
        { QStringLiteral("Settings"), QStringLiteral("settings"),
            [](P parent) { return new SettingsPage(parent); } },
    };
    return table;
}

// Home views alive now. While one view replaces another, both exist for a moment; only the last
// one to go stops the poll, or the new view would lose the poll it has just taken over.
int liveHomeViews = 0;

constexpr int tabGlyph = 16;
constexpr int tabHeight = 36;
constexpr int tabPadding = 12;
constexpr int tabGap = 8;
} // namespace

// --- TabButton

TabButton::TabButton(QString label, QString glyph, QWidget* parent)
    : QAbstractButton(parent)
    , _label(std::move(label))
    , _glyph(std::move(glyph))
    , _animation(new QVariantAnimation(this))
{
    setText(_label);
    setCheckable(true);
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _progress = value.toDouble();
        update();
    });
    updateAccessibleName();
}

void TabButton::setSelected(bool selected)
{
    if (_selected == selected)
        return;
    _selected = selected;
    setChecked(selected);
    updateAccessibleName();
    _animation->stop();
    const int duration = UiTiming::scaled(HomeScreen::fadeMs);
    if (duration == 0 || !isVisible()) {
        _progress = selected ? 1.0 : 0.0;
        update();
        return;
    }
    _animation->setStartValue(_progress);
    _animation->setEndValue(selected ? 1.0 : 0.0);
    _animation->setDuration(duration);
    _animation->start();
}

void TabButton::updateAccessibleName()
{
    setAccessibleName(
        _label + QStringLiteral(" tab") + (_selected ? QStringLiteral(", selected") : QString()));
}

QSize TabButton::sizeHint() const
{
    // Sized for the heavier selected label so that selecting a tab never moves the others.
    const QFontMetrics metrics(ThemeTextStyle::textCaption().withWeight(600).font());
    return QSize(
        tabPadding + tabGlyph + tabGap + metrics.horizontalAdvance(_label) + tabPadding, tabHeight);
}

void TabButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    if (_progress > 0) {
        QPainterPath path;
        path.addRoundedRect(box, 10, 10);
        painter.fillPath(path,
            TavrinoColors::withAlpha(TavrinoColors::white(), int(std::lround(0x1A * _progress))));
    } else if (underMouse()) {
        QPainterPath path;
        path.addRoundedRect(box, 10, 10);
        painter.fillPath(path, TavrinoColors::white5());
    }
    const QColor glyphColor
        = TavrinoColors::mix(TavrinoColors::white40(), TavrinoColors::accent(), _progress);
    const QColor labelColor
        = TavrinoColors::mix(TavrinoColors::white40(), TavrinoColors::white(), _progress);
    const QRectF glyph(tabPadding, (height() - tabGlyph) / 2.0, tabGlyph, tabGlyph);
    TavrinoIcons::paint(&painter, glyph, _glyph, QBrush(glyphColor));
    const int weight = _progress >= 0.5 ? 600 : 400;
    painter.setFont(ThemeTextStyle::textCaption().withWeight(weight).font());
    painter.setPen(labelColor);
    const int textLeft = tabPadding + tabGlyph + tabGap;
    painter.drawText(QRectF(textLeft, 0, width() - textLeft, height()),
        Qt::AlignLeft | Qt::AlignVCenter, _label);
}

// --- HomeScreen

QStringList HomeScreen::tabLabels()
{
    QStringList labels;
    for (const TabInfo& info : tabTable())
        labels.append(info.label);
    return labels;
}

HomeScreen::HomeScreen(bool signedIn, QWidget* parent)
    : QWidget(parent)
    , _pages(new QStackedWidget)
    , _fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("homeScreen"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, TavrinoColors::pageBackground());
    setPalette(background);

    // Built top-down, each part inside its final parent: under the application's style sheet
    // every move of a finished subtree to another parent restyles all of it again.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTopBar());
    column->addWidget(buildTabStrip());
    auto* pageArea = new QWidget(this);
    column->addWidget(pageArea, 1);
    auto* stack = new QGridLayout(pageArea);
    stack->setContentsMargins(0, 0, 0, 0);
    _pages->setParent(pageArea);
    stack->addWidget(_pages, 0, 0);

    for (int index = 0; index < tabCount; ++index) {
        _pages->addWidget(index == 0 ? tabTable().first().build(_pages) : new QWidget(_pages));
        _built.append(index == 0);
    }
    _pages->setCurrentIndex(0);
    buildOtherPagesAfterMarket();
    // The veil shares the pages' cell and lies above them.
    auto* veil = new PageVeil(pageArea);
    stack->addWidget(veil, 0, 0);
    veil->setCover(0.0);
    _veil = veil;

    _fade->setObjectName(QStringLiteral("tabFade"));
    _fade->setEasingCurve(QEasingCurve::Linear);
    connect(_fade, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { setFadeValue(value.toDouble()); });
    connect(_fade, &QVariantAnimation::finished, this, [this] {
        if (_fade->endValue().toDouble() == 0.0)
            fadeOutFinished();
    });

    _tabs.first()->setSelected(true);
    ++liveHomeViews;
    if (signedIn)
        startOrderStatusPoll();
    registerDeepLinkListener();
}

HomeScreen::~HomeScreen()
{
    unregisterDeepLinkListener();
    if (--liveHomeViews == 0)
        stopOrderStatusPoll();
}

QWidget* HomeScreen::buildTopBar()
{
    auto* bar = new HeaderStrip(this);
    bar->setObjectName(QStringLiteral("homeTopBar"));
    bar->setFixedHeight(56);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 12, 1);
    row->setSpacing(10);
    // The product mark: the bolt on its tinted tile.
    row->addWidget(new IconTile(IconTile::Shape::RoundedSquare, 32, QStringLiteral("zap"), 18));
    auto* name = new QLabel(QStringLiteral("Tavrino"));
    ThemeTextStyle::textB3().withWeight(700).withColor(TavrinoColors::white()).apply(name);
    row->addWidget(name);
    row->addSpacing(12);

    // The chips go in once their row is in the bar: a finished subtree moved into another
    // parent is restyled whole, and the chips' loading look would be restyled at every move.
    auto* chips = new QWidget;
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    auto* chipScroll = new SidewaysScroll(chips, false);
    // The chips sit at the left and the connection chip beside them changes width with every
    // probe: a resize repaints only what it uncovers, not every chip.
    for (QWidget* part : { static_cast<QWidget*>(chipScroll), chipScroll->viewport(), chips })
        part->setAttribute(Qt::WA_StaticContents);
    row->addWidget(chipScroll, 1);
    // The chips and the connection probe poll together: one wake and one token read a period.
    auto* period = new TopBarPeriod(std::chrono::seconds(30), this);
    ChipRefreshOptions chipOptions = ChipRefreshOptions::fromRegistry();
    chipOptions.period = period;
    chipRow->addWidget(new BalanceText(chipOptions));
    chipRow->addWidget(new PriceText(chipOptions));
    chipRow->addStretch(1);

    _connectionSlot = new QWidget;
    _connectionSlot->setObjectName(QStringLiteral("connectionSlot"));
    auto* slotLayout = new QHBoxLayout(_connectionSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    ConnectionStatusIndicator::Timings probeTimings;
    probeTimings.period = period;
    _connectionIndicator = new ConnectionStatusIndicator(probeTimings);
    slotLayout->addWidget(_connectionIndicator);
    row->addWidget(_connectionSlot);
    row->addWidget(new NotificationBell);
    return bar;
}

QWidget* HomeScreen::buildTabStrip()
{
    auto* bar = new HeaderStrip(this);
    bar->setObjectName(QStringLiteral("homeTabStrip"));
    auto* outer = new QHBoxLayout(bar);
    outer->setContentsMargins(8, 6, 8, 3);
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int index = 0; index < tabTable().size(); ++index) {
        const TabInfo& info = tabTable().at(index);
        auto* tab = new TabButton(info.label, info.glyph);
        connect(tab, &QAbstractButton::clicked, this, [this, index] { switchTab(index); });
        _tabs.append(tab);
        row->addWidget(tab);
    }
    row->addStretch(1);
    outer->addWidget(new SidewaysScroll(strip, true));
    return bar;
}

QWidget* HomeScreen::page(int index) { return ensurePage(index); }

QWidget* HomeScreen::ensurePage(int index)
{
    if (index < 0 || index >= _built.size())
        return nullptr;
    if (!_built.at(index)) {
        _built[index] = true;
        QWidget* placeholder = _pages->widget(index);
        _pages->insertWidget(index, tabTable().at(index).build(_pages));
        _pages->removeWidget(placeholder);
        delete placeholder;
    }
    return _pages->widget(index);
}

void HomeScreen::buildOtherPagesAfterMarket()
{
    // Past the fade that brings the list in, so that its frames are not held up either.
    const int afterFade = UiTiming::scaled(600);
    auto* market = qobject_cast<MarketplaceScreen*>(_pages->widget(0));
    MarketplaceController* controller = market ? market->controller() : nullptr;
    if (!controller || !controller->services().repository || !controller->isLoading()) {
        buildOtherPagesLater(afterFade);
        return;
    }
    // A first load that fails (a time-out too) ends the wait as well.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(controller, &MarketplaceController::loadingChanged, this,
        [this, controller, connection, afterFade] {
            if (controller->isLoading())
                return;
            disconnect(*connection);
            buildOtherPagesLater(afterFade);
        });
}

void HomeScreen::buildOtherPagesLater(int delayMs)
{
    if (_othersScheduled)
        return;
    _othersScheduled = true;
    QTimer::singleShot(delayMs, this, [this] { buildNextPage(); });
}

// One page per turn of the event loop, so that frames and replies get through in between.
void HomeScreen::buildNextPage()
{
    const qsizetype next = _built.indexOf(false);
    if (next < 0)
        return;
    ensurePage(int(next));
    QTimer::singleShot(0, this, [this] { buildNextPage(); });
}

TabButton* HomeScreen::tabButton(int index) const
{
    return index >= 0 && index < _tabs.size() ? _tabs.at(index) : nullptr;
}

void HomeScreen::selectTab(int index) { switchTab(index); }

void HomeScreen::switchTab(int index)
{
    if (index < 0 || index >= tabCount || index == _currentTab)
        return;
    ensurePage(index);
    _requestedTab = index;
    // Fade out from wherever the fade stands; a later request restarts this run, so the
    // earlier run's completion never happens.
    _fade->stop();
    const int duration = UiTiming::scaled(int(std::lround(fadeMs * _fadeValue)));
    if (duration == 0) {
        setFadeValue(0.0);
        fadeOutFinished();
        return;
    }
    _fade->setStartValue(_fadeValue);
    _fade->setEndValue(0.0);
    _fade->setDuration(duration);
    _fade->start();
}

void HomeScreen::fadeOutFinished()
{
    _currentTab = _requestedTab;
    _pages->setCurrentIndex(_currentTab);
    for (int index = 0; index < _tabs.size(); ++index)
        _tabs.at(index)->setSelected(index == _currentTab);
    Q_EMIT currentTabChanged(_currentTab);

    const int duration = UiTiming::scaled(fadeMs);
    if (duration == 0) {
        setFadeValue(1.0);
        return;
    }
    _fade->setStartValue(0.0);
    _fade->setEndValue(1.0);
    _fade->setDuration(duration);
    _fade->start();
}

void HomeScreen::setFadeValue(double value)
{
    _fadeValue = value;
    _opacity = QEasingCurve(QEasingCurve::OutQuad).valueForProgress(value);
    auto* veil = static_cast<PageVeil*>(_veil);
    // A step of the fade paints a picture of the page, taken once, instead of every widget of the
    // page below a translucent veil. What the page changes meanwhile shows when the veil goes.
    if (_opacity < 1.0 && veil->frozenPage() != _pages->currentWidget())
        veil->freeze(_pages->currentWidget());
    veil->setCover(1.0 - _opacity);
}

int HomeScreen::tabForLink(const DeepLinkRoute& route)
{
    switch (route.type) {
    case DeepLinkType::Marketplace:
        return 0;
    case DeepLinkType::Orders:
        return 2;
    case DeepLinkType::Wallet:
        return 3;
    case DeepLinkType::Spending:
        return 4;
    case DeepLinkType::Earnings:
        return 6;
    case DeepLinkType::Settings:
        return 10;
    case DeepLinkType::Server:
        return route.id ? 0 : -1;
    case DeepLinkType::Order:
        return route.id ? 2 : -1;
    case DeepLinkType::Unknown:
        break;
    }
    return -1;
}

void HomeScreen::onDeepLink(const DeepLinkRoute& route)
{
    // Only the tab changes: the linked server or order is not opened.
    const int tab = tabForLink(route);
    if (tab >= 0)
        switchTab(tab);
}

void HomeScreen::registerDeepLinkListener()
{
    // The pending launch link, if any, arrives at once.
    _linkListener = DeepLinkHandler::addListener(
        [self = QPointer<HomeScreen>(this)](const DeepLinkRoute& route) {
            if (self)
                self->onDeepLink(route);
        });
}

void HomeScreen::unregisterDeepLinkListener() { DeepLinkHandler::removeListener(_linkListener); }

void HomeScreen::startOrderStatusPoll() { NotificationService::instance().ensurePolling(); }

void HomeScreen::stopOrderStatusPoll() { NotificationService::instance().stopPolling(); }
