/*
 * Builds the Spending tab once and then redraws it from the state of a
 * SpendingDashboardController. User input goes to the controller rather than straight to the
 * widgets: chips set the period or currency, the buttons reload or export, and the page catches up
 * when the controller emits changed. That signal runs render, which shows the spinner, an error
 * view or the content, and for content refills the summary, chips, chart and GPU rows. The loaded
 * signal starts the chart's reveal animation, and snack shows a short message. The widgets must
 * exist before the first render, because the render methods use their pointers unchecked. The
 * first load waits until the page is first shown.
 */
#include "presentation/pages/spending_dashboard_screen.h"

#include "infrastructure/services/data_export_service.h"
#include "platform/async.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/dialog_buttons.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/page_header.h"
#include "presentation/kit/plain_text.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/empty_state_widget.h"
#include "presentation/widgets/error_state_widget.h"
#include "presentation/widgets/glyph_view.h"
#include "presentation/widgets/partial_data_banner.h"
#include "presentation/widgets/spending_chart.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVariantAnimation>

namespace {

using ExportKind = SpendingDashboardController::ExportKind;

// The value is the key the controller works with, and the label is what the chip displays.
// buildContent also stores the value as the chip's object name, which renderChips later compares
// with the controller's state.
struct ChipChoice {
    QString value;
    QString label;
};

// These values must match the strings the controller's period() returns, or renderChips finds no
// chip to mark as selected.
const QList<ChipChoice> periods { { QStringLiteral("7d"), QStringLiteral("7d") },
    { QStringLiteral("30d"), QStringLiteral("30d") },
    { QStringLiteral("90d"), QStringLiteral("90d") } };
// The value "btc" is also tested by name in buildContent, where the chip can get a replacement for
// its ₿ label.
const QList<ChipChoice> currencies { { QStringLiteral("usd"), QStringLiteral("$ USD") },
    { QStringLiteral("mexal"), QStringLiteral("🔥 MEXAL") },
    { QStringLiteral("btc"), QStringLiteral("₿ BTC") } };

// Returns a frame without a parent or layout; the caller fills it and places it in a layout, which
// then takes over ownership. The style rule is tied to the object name because a bare rule would
// be inherited by the labels inside, giving them the border and fill too.
QFrame* spendingCard()
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("spendingCard"));
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet(
        QStringLiteral("#spendingCard { background-color: %1; border: 1px solid %2;"
                       " border-radius: 16px; }")
            .arg(TavrinoTheme::css(TavrinoColors::cardFill()),
                TavrinoTheme::css(TavrinoColors::white10())));
    return frame;
}

// The returned layout has no parent yet, so its widgets have none either until the caller adds it
// to a card's layout.
QHBoxLayout* cardTitle(const QString& icon, const QColor& colour, const QString& title)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new GlyphView(icon, colour, 18));
    row->addWidget(plainLabel(
        title, ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white())));
    row->addStretch(1);
    return row;
}

// A tinted pill with an icon and a short text.
QLabel* summaryChip(QHBoxLayout* row, const QString& icon, const QColor& colour)
{
    // The caller gets the inner label back, not the pill, since just the text changes later.
    // settleSummary walks from that label to the pill through parentWidget, so the label has to
    // stay a direct child of this frame.
    auto* pill = new QFrame;
    pill->setObjectName(QStringLiteral("summaryChip"));
    pill->setAttribute(Qt::WA_StyledBackground);
    pill->setStyleSheet(
        QStringLiteral("#summaryChip { background-color: %1; border-radius: 12px; }")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(colour, 38))));
    auto* inner = new QHBoxLayout(pill);
    inner->setContentsMargins(10, 4, 12, 4);
    inner->setSpacing(6);
    inner->addWidget(new GlyphView(icon, colour, 14));
    QLabel* text
        = plainLabel(QString(), ThemeTextStyle::textSmall().withColor(colour).withWeight(600));
    inner->addWidget(text);
    row->addWidget(pill);
    return text;
}

// The thin bar under a GPU row, filled to its share of the largest sum.
class ShareBar : public QWidget {
public:
    // Clamping keeps the filled part inside the track: 1.2 is drawn as a full bar and -0.1 as an
    // empty one.
    explicit ShareBar(double fraction)
        : _fraction(std::clamp(fraction, 0.0, 1.0))
    {
        setFixedHeight(4);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(TavrinoColors::white10());
        painter.drawRoundedRect(rect(), 2, 2);
        // A zero share leaves the bare track. Otherwise the fill is a fraction of the current
        // width, so it follows a resize: 0.25 on a bar 200 pixels wide fills 50. QRectF keeps
        // fractional widths from being rounded.
        if (_fraction > 0) {
            painter.setBrush(TavrinoColors::accent());
            painter.drawRoundedRect(QRectF(0, 0, width() * _fraction, height()), 2, 2);
        }
    }

private:
    double _fraction;
};

// "Export Data": Cancel, Orders or Spending.
QWidget* exportDialogContent(OverlayDialog** dialogOut, QWidget* owner)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("exportDataDialog"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(14);
    QLabel* title = plainLabel(QStringLiteral("Export Data"),
        ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white()));
    title->setObjectName(QStringLiteral("dialogTitle"));
    column->addWidget(title);
    QLabel* text = plainLabel(QStringLiteral("Choose what to export as CSV:"),
        ThemeTextStyle::textCaption().withColor(TavrinoColors::white70()));
    text->setObjectName(QStringLiteral("dialogText"));
    column->addWidget(text);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    auto* cancel = secondaryButton(QStringLiteral("Cancel"));
    actions->addWidget(cancel);
    QList<std::pair<QPushButton*, ExportKind>> choices;
    for (const auto& [icon, name, kind] :
        { std::tuple { QStringLiteral("receipt"), QStringLiteral("Orders"), ExportKind::orders },
            std::tuple { QStringLiteral("chart-column"), QStringLiteral("Spending"),
                ExportKind::spending } }) {
        auto* button = new QPushButton(name);
        button->setIcon(TavrinoIcons::icon(icon, TavrinoColors::accent(), 16));
        button->setProperty("variant", QStringLiteral("text"));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; }")
                                  .arg(TavrinoTheme::css(TavrinoColors::accent())));
        actions->addWidget(button);
        // The buttons are collected here and connected further down, because their handlers need
        // the dialog, which does not exist until the content is finished and opened.
        choices.append({ button, kind });
    }
    column->addLayout(actions);
    OverlayDialogOptions options;
    options.background = TavrinoColors::raised();
    // The content has to be complete at this point, as it is handed to the dialog here. The dialog
    // then serves as context object for the connections below, so they end with it.
    OverlayDialog* dialog = OverlayDialog::open(owner, content, options);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->dismiss(); });
    // The chosen kind travels as an int, which askExportKind turns back into an ExportKind. The
    // init capture copies kind into the handler, as language versions before C++20 do not allow a
    // structured binding to be captured by name.
    for (const auto& [button, kind] : choices)
        QObject::connect(button, &QPushButton::clicked, dialog,
            [dialog, kind = kind] { dialog->closeWith(int(kind)); });
    *dialogOut = dialog;
    return content;
}

// Opens the dialog and suspends until it has an answer. The owner is taken by value as a QPointer,
// so the coroutine holds its own copy, and it is not touched again after the wait. A missing owner
// and an answer without a value both give nullopt, so the caller sees one "nothing chosen" case.
QCoro::Task<std::optional<ExportKind>> askExportKind(QPointer<QWidget> owner)
{
    if (!owner)
        co_return std::nullopt;
    OverlayDialog* dialog = nullptr;
    exportDialogContent(&dialog, owner);
    BottomSheetAwaiter awaiter = dialog->result();
    const std::optional<QVariant> answer = co_await awaiter;
    if (!answer)
        co_return std::nullopt;
    co_return ExportKind(answer->toInt());
}

// The button has no text, so the tooltip doubles as its accessible name for screen readers.
QToolButton* dashboardButton(const QString& icon, const QString& tooltip)
{
    auto* button = new QToolButton;
    button->setIcon(TavrinoIcons::icon(icon, TavrinoColors::white70(), 18));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Takes the services from the registry and passes an empty clock to the constructor below, which
// does the actual work.
SpendingDashboardScreen::SpendingDashboardScreen(QWidget* parent)
    : SpendingDashboardScreen(SpendingDashboardController::Services::fromRegistry(), {}, parent)
{
}

SpendingDashboardScreen::SpendingDashboardScreen(SpendingDashboardController::Services services,
    SpendingDashboardController::Clock clock, QWidget* parent)
    : QWidget(parent)
    , _controller(new SpendingDashboardController(std::move(services), std::move(clock), this))
    , _reveal(new QVariantAnimation(this))
{
    // The order matters: build creates the chart and the other widgets that the handlers below
    // use, and the handoffs are in place before the controller is asked to do anything.
    build();
    wireHandoffs();
    _reveal->setStartValue(0.0);
    _reveal->setEndValue(1.0);
    _reveal->setEasingCurve(QEasingCurve::OutCubic);
    // The animation runs from 0.0 to 1.0 and its value is passed on unchanged as the share of the
    // chart to reveal.
    connect(_reveal, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { _chart->setProgress(value.toDouble()); });
    connect(
        _controller, &SpendingDashboardController::changed, this, &SpendingDashboardScreen::render);
    connect(_controller, &SpendingDashboardController::loaded, this,
        &SpendingDashboardScreen::startReveal);
    connect(_controller, &SpendingDashboardController::snack, this,
        &SpendingDashboardScreen::showSnack);
    // No signal has arrived yet, so this first call brings the fresh widgets in line with the
    // controller's starting state.
    render();
}

SpendingDashboardScreen::~SpendingDashboardScreen() = default;

// Loads on the first show alone; coming back to the page keeps what is there, and new data then
// comes from Refresh or from the retry in the error view. The flag is set before reload, so a show
// event arriving during that call cannot start a second load.
void SpendingDashboardScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    _controller->reload();
}

// Watches the viewport rather than the page, since its width is what the cards really get and it
// also changes when a scroll bar takes up space. The event is passed on, so the scroll area still
// handles the resize itself.
bool SpendingDashboardScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (_scroll && watched == _scroll->viewport() && event->type() == QEvent::Resize)
        renderLayout();
    return QWidget::eventFilter(watched, event);
}

// Creates the header and a stack with the spinner and the scrolling content. The error view is
// missing here on purpose: render creates it when a load has failed, because its message is known
// no earlier.
void SpendingDashboardScreen::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    _body = new QStackedWidget;
    _spinner = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(_spinner);
    spinnerLayout->addWidget(new ProgressRing(32, TavrinoColors::accent()), 0, Qt::AlignCenter);
    _body->addWidget(_spinner);
    _scroll = new QScrollArea;
    useThinScrollBars(_scroll);
    // Lets the content follow the viewport's width, so the cards reflow instead of scrolling
    // sideways wherever their minimum widths allow it.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidget(buildContent());
    _scroll->viewport()->installEventFilter(this);
    _body->addWidget(_scroll);
    column->addWidget(_body, 1);
}

QWidget* SpendingDashboardScreen::buildHeader()
{
    auto* header = new QWidget;
    QHBoxLayout* row = page_header::row(header);
    row->addWidget(page_header::glyph(QStringLiteral("chart-column"), TavrinoColors::accent()));
    row->addWidget(page_header::title(QStringLiteral("Spending Dashboard")));
    row->addStretch(1);
    _exportButton = dashboardButton(QStringLiteral("download"), QStringLiteral("Export CSV"));
    _refreshButton = dashboardButton(QStringLiteral("refresh-cw"), QStringLiteral("Refresh"));
    row->addWidget(_exportButton);
    row->addWidget(_refreshButton);
    // A click handler cannot await a task, so the export is handed to runDetached and continues on
    // its own.
    connect(_exportButton, &QToolButton::clicked, this,
        [this] { runDetached(_controller->_exportData()); });
    connect(_refreshButton, &QToolButton::clicked, this, [this] { _controller->reload(); });
    return header;
}

QWidget* SpendingDashboardScreen::buildContent()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 4, 16, 24);
    column->setSpacing(14);
    _banner = new PartialDataBanner;
    column->addWidget(_banner);
    column->addWidget(buildSummaryCard());

    // Both chip rows come from one loop. The tuples hold pointers to the member lists, so
    // appending fills _periodChips and _currencyChips themselves, and isPeriod decides which
    // controller setter a click calls.
    for (const auto& [choices, chips, isPeriod] : { std::tuple { &periods, &_periodChips, true },
             std::tuple { &currencies, &_currencyChips, false } }) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        for (const ChipChoice& choice : *choices) {
            auto* chip = new ChipButton(choice.label);
            // A choice redraws the whole page at once; the old choice does not fade out after.
            chip->setFading(false);
            // The object name carries the choice's value; renderChips relies on it to find the
            // selected chip.
            chip->setObjectName(choice.value);
            chip->setAccessibleName(choice.label);
            // Few fonts have the bitcoin sign; without it the chip leads with the coin's icon.
            if (choice.value == u"btc" && !QFontMetrics(chip->font()).inFontUcs4(0x20BF)) {
                chip->setLabel(QStringLiteral("BTC"));
                chip->setIconName(QStringLiteral("bitcoin"));
            }
            chips->append(chip);
            row->addWidget(chip);
            const QString value = choice.value;
            // The handler leaves the selection alone and just informs the controller; the
            // highlight is set by renderChips, so it follows the controller's state.
            connect(chip, &ChipButton::clicked, this, [this, value, isPeriod = isPeriod] {
                if (isPeriod)
                    _controller->setPeriod(value);
                else
                    _controller->setDisplayCurrency(value);
            });
        }
        row->addStretch(1);
        column->addLayout(row);
    }

    // The chart card must be item 0 and the GPU card item 1, as renderLayout sets their stretch by
    // index. Aligning to the top lets a short card keep its own height beside a taller one.
    // Direction and stretch here are starting values that renderLayout replaces.
    _cards = new QBoxLayout(QBoxLayout::TopToBottom);
    _cards->setSpacing(14);
    _cards->addWidget(buildChartCard(), 3, Qt::AlignTop);
    _cards->addWidget(buildGpuCard(), 2, Qt::AlignTop);
    column->addLayout(_cards);
    column->addStretch(1);
    return content;
}

// The total and both pills start without text; renderSummary fills them once there is content to
// show.
QFrame* SpendingDashboardScreen::buildSummaryCard()
{
    QFrame* summary = spendingCard();
    auto* column = new QVBoxLayout(summary);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new GlyphView(QStringLiteral("banknote"), TavrinoColors::accent(), 18));
    head->addWidget(plainLabel(QStringLiteral("Total Spending"), ThemeTextStyle::textCaption()));
    head->addStretch(1);
    column->addLayout(head);
    _total = plainLabel(QString(), ThemeTextStyle::textH3().withColor(TavrinoColors::white()));
    _total->setObjectName(QStringLiteral("spendingTotal"));
    column->addWidget(_total);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    _count = summaryChip(chips, QStringLiteral("receipt"), TavrinoColors::info());
    _average = summaryChip(chips, QStringLiteral("trending-up"), TavrinoColors::success());
    chips->addStretch(1);
    column->addLayout(chips);
    return summary;
}

// Holds two pages in a stack: the drawn chart and a placeholder for a period without spending. The
// drawn page has to be added first, because renderChart selects it as widget 0.
QFrame* SpendingDashboardScreen::buildChartCard()
{
    _chartCard = spendingCard();
    auto* column = new QVBoxLayout(_chartCard);
    column->setContentsMargins(0, 0, 0, 0);
    _chartStack = new QStackedWidget;
    column->addWidget(_chartStack);

    auto* drawn = new QWidget;
    auto* drawnColumn = new QVBoxLayout(drawn);
    drawnColumn->setContentsMargins(16, 16, 16, 12);
    drawnColumn->setSpacing(12);
    drawnColumn->addLayout(cardTitle(
        QStringLiteral("chart-column"), TavrinoColors::accent(), QStringLiteral("Daily Spending")));
    _chart = new SpendingChart;
    _chart->setFixedHeight(180);
    _chart->setStyle(SpendingChart::Style { TavrinoColors::accent(),
        TavrinoColors::withAlpha(TavrinoColors::accent(), 30), TavrinoColors::white10(),
        TavrinoColors::white40(), TavrinoColors::pageBackground() });
    // Amounts in the chart go through the same controller method as the total and the GPU rows, so
    // they share one currency and format.
    _chart->setFormatter([this](double amount) { return _controller->_formatAmount(amount); });
    drawnColumn->addWidget(_chart);
    _chartStack->addWidget(drawn);

    _chartEmpty = new EmptyStateWidget(EmptyStateWidget::Content { QStringLiteral("chart-column"),
        QStringLiteral("No spending data"),
        QStringLiteral("Start renting servers to see your spending chart"), std::nullopt, {},
        std::nullopt, std::nullopt });
    _chartEmpty->setFixedHeight(260);
    _chartStack->addWidget(_chartEmpty);
    return _chartCard;
}

// Sets up the title and an empty column; renderGpus replaces the rows in that column on each
// content render.
QFrame* SpendingDashboardScreen::buildGpuCard()
{
    _gpuCard = spendingCard();
    auto* column = new QVBoxLayout(_gpuCard);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addLayout(cardTitle(QStringLiteral("memory-stick"), TavrinoColors::accent(),
        QStringLiteral("Spending by GPU")));
    _gpuRows = new QVBoxLayout;
    _gpuRows->setSpacing(12);
    column->addLayout(_gpuRows);
    return _gpuCard;
}

// Gives the controller the steps that need a window or the export service. The export choice
// captures a QPointer instead of this, so a call after the page is gone yields nullopt rather than
// using a dangling pointer.
void SpendingDashboardScreen::wireHandoffs()
{
    const QPointer<QWidget> owner(this);
    SpendingDashboardController::Handoffs h;
    h.chooseExport = [owner] { return askExportKind(owner); };
    h.exportOrders = [](QList<Order> orders, UsdPriceMap prices) {
        return DataExportService::exportOrders(std::move(orders), std::move(prices));
    };
    h.exportSpending = [](QList<Order> orders, UsdPriceMap prices) {
        return DataExportService::exportSpending(std::move(orders), std::move(prices));
    };
    _controller->setHandoffs(std::move(h));
}

// Reads the state from the visible page of the stack, not from the controller. An error view from
// an earlier failure can still exist after a successful reload, which is why it must also be the
// current page to count as "error".
QString SpendingDashboardScreen::bodyState() const
{
    if (_body->currentWidget() == _spinner)
        return QStringLiteral("loading");
    if (_error && _body->currentWidget() == _error)
        return QStringLiteral("error");
    return QStringLiteral("content");
}

bool SpendingDashboardScreen::chartIsEmpty() const
{
    return _chartStack->currentWidget() == _chartEmpty;
}

bool SpendingDashboardScreen::sideBySide() const
{
    return _cards->direction() == QBoxLayout::LeftToRight;
}

// Reads the texts back from the row widgets in layout order, so it reports what the page holds
// rather than recomputing the breakdown. Rows already taken out by renderGpus but still waiting
// for deletion are not included.
QStringList SpendingDashboardScreen::gpuRows() const
{
    QStringList out;
    for (int i = 0; i < _gpuRows->count(); ++i) {
        QWidget* row = _gpuRows->itemAt(i)->widget();
        if (!row)
            continue;
        const auto* name = row->findChild<ElidedLabel*>();
        const auto* amount = row->findChild<QLabel*>();
        out << (name ? name->text() : QString()) + u" " + (amount ? amount->text() : QString());
    }
    return out;
}

void SpendingDashboardScreen::render()
{
    const SpendingDashboardController& c = *_controller;
    // Set before the early returns below, so the button is also right while loading or after an
    // error: it is enabled exactly when there are orders.
    _exportButton->setEnabled(!c.orders().isEmpty());
    // Loading is tested before the error, so a retry shows the spinner even if an earlier error
    // were still set.
    if (c.isLoading()) {
        _body->setCurrentWidget(_spinner);
        return;
    }
    if (c.error()) {
        // The view takes its message at construction, so a new error needs a new view.
        // removeWidget takes the old one out of the stack without destroying it, and deleteLater
        // waits for the event loop in case a handler of that view is still running.
        if (_error) {
            _body->removeWidget(_error);
            _error->deleteLater();
        }
        _error = new ErrorStateWidget(QStringLiteral("Failed to load spending data"), *c.error(),
            [this] { _controller->reload(); });
        _body->addWidget(_error);
        _body->setCurrentWidget(_error);
        return;
    }
    _body->setCurrentWidget(_scroll);
    _banner->setVisible(c.partial());
    renderSummary();
    renderChips();
    renderChart();
    renderGpus();
    renderLayout();
    // Comes last because it lays out the pills around the texts that renderSummary has just set.
    settleSummary();
}

void SpendingDashboardScreen::settleSummary()
{
    // A pill's layout answers a new text only while it is visible; laid out here, a pill is as
    // wide as its text from the first frame, also when the text changed while the page was away.
    _count->parentWidget()->parentWidget()->layout()->activate();
    // The card's layout is activated first and gives the pills their sizes; then each pill places
    // its icon and text within that size. The parent walk counts on the nesting label, pill, card,
    // so an extra wrapper widget would break it.
    for (QWidget* pill : { _count->parentWidget(), _average->parentWidget() })
        pill->layout()->activate();
}

// Both amounts pass through _formatAmount and so follow the display currency. Twelve orders read
// "12 orders", and the average is framed as "~" amount "/day" to mark it as approximate.
void SpendingDashboardScreen::renderSummary()
{
    const SpendingDashboardController& c = *_controller;
    _total->setText(c._formatAmount(c._totalSpend()));
    _count->setText(QString::number(c.orderCount()) + u" orders");
    _average->setText(u"~" + c._formatAmount(c.averagePerDay()) + u"/day");
}

// Sets every chip anew, which also clears the previous choice. The values within a group differ,
// so at most one chip per group is selected.
void SpendingDashboardScreen::renderChips()
{
    for (ChipButton* chip : _periodChips)
        chip->setSelected(chip->objectName() == _controller->period());
    for (ChipButton* chip : _currencyChips)
        chip->setSelected(chip->objectName() == _controller->displayCurrency());
}

void SpendingDashboardScreen::renderChart()
{
    QList<DailySpend> series = _controller->_computeDailySpending();
    // A series without points counts as empty too, since all_of is true for an empty range.
    // Amounts 0, 0, 0 show the placeholder, while 0, 1.5, 0 show the chart.
    const bool empty = std::all_of(
        series.begin(), series.end(), [](const DailySpend& point) { return point.amount == 0; });
    _chartStack->setCurrentWidget(
        empty ? static_cast<QWidget*>(_chartEmpty) : _chartStack->widget(0));
    // A stacked widget asks for the height of its tallest page, so the height is fixed to the hint
    // of the page now showing.
    _chartStack->setFixedHeight(_chartStack->currentWidget()->sizeHint().height());
    // The series is handed over even when the placeholder shows, so the hidden chart keeps no old
    // data. It is moved from here, so it must not be read after this line.
    _chart->setSeries(std::move(series));
}

void SpendingDashboardScreen::renderGpus()
{
    const SpendingDashboardController& c = *_controller;
    // Without orders the whole card is hidden, not just its rows, and the chart card then gets the
    // full width even side by side.
    _gpuCard->setVisible(!c.orders().isEmpty());
    // takeAt hands over the layout item, and deleting that item does not delete its widget, so
    // both are released separately. Taking index 0 until nothing is left avoids skipping rows as
    // the indexes shift.
    while (QLayoutItem* item = _gpuRows->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (const GpuSpend& group : c._buildOrderBreakdown()) {
        auto* row = new QWidget;
        auto* rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(6);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        // The name gets the spare width, which pushes the amount to the right edge.
        line->addWidget(new ElidedLabel(group.gpu, ThemeTextStyle::textCaption(), 1), 1);
        line->addWidget(plainLabel(c._formatAmount(group.sum),
            ThemeTextStyle::textCaption().withColor(TavrinoColors::accent()).withWeight(600)));
        rowColumn->addLayout(line);
        rowColumn->addWidget(new ShareBar(group.fraction));
        _gpuRows->addWidget(row);
        // Shown now rather than a turn later, as the layout would: the scroll area reads the
        // content's height in this pass, and a row that appears after it is cut from the card.
        row->show();
    }
}

void SpendingDashboardScreen::renderLayout()
{
    // The limit is inclusive: with sideBySideWidth at 720, a viewport of 720 pixels is wide and
    // one of 719 is stacked. At 1000 pixels, taking off 32 for the margins and 14 for the gap
    // leaves 954, shared as about 572 and 382 if the cards' minimum widths permit.
    const bool wide = _scroll->viewport()->width() >= sideBySideWidth;
    const auto direction = wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (_cards->direction() != direction)
        _cards->setDirection(direction);
    // Side by side the cards share the width 3 to 2; stacked each takes the whole width.
    _cards->setStretch(0, wide ? 3 : 0);
    // Stacked, the stretch is zero because it would then divide height instead of width.
    _cards->setStretch(1, wide ? 2 : 0);
}

// Replays the reveal from the start. Stopping first keeps a run still in progress from overwriting
// the progress set below, which matters most when the scaled duration is zero or less and the
// chart jumps straight to its full state.
void SpendingDashboardScreen::startReveal()
{
    _reveal->stop();
    const int duration = UiTiming::scaled(revealMs);
    if (duration <= 0) {
        _chart->setProgress(1);
        return;
    }
    // Resets the chart before the animation starts, so the new data does not appear fully drawn
    // for a moment.
    _chart->setProgress(0);
    _reveal->setDuration(duration);
    _reveal->start();
}

void SpendingDashboardScreen::showSnack(const SpendingSnack& snack)
{
    SnackBarMessage message;
    message.text = snack.text;
    message.kind = snack.success ? SnackBarKind::Success : SnackBarKind::Error;
    message.duration = SnackBarDuration(snack.durationMs);
    // If no host is found for this page, the message is dropped silently.
    if (SnackBarHost* host = SnackBarHost::of(this))
        host->show(message);
}
