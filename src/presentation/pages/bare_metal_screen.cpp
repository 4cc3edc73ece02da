/*
 * Loads the account's bare-metal orders, shows them as cards and opens the web page where a server
 * is configured. _load() updates _orders, _skipped, _error and _loading, and render() redraws the
 * page from these four. The error box, empty box and partial-data banner are built once and shown
 * or hidden, while the cards are rebuilt on each redraw that is not a loading one. Both coroutines
 * can outlive the screen, so they check that it still exists before touching it after a wait. The
 * text getters at the end report what is currently displayed.
 */
#include "presentation/pages/bare_metal_screen.h"

#include "core/utils/display_text.h"
#include "core/utils/money_amount.h"
#include "core/utils/number_format.h"
#include "core/utils/safe_launch.h"
#include "domain/entities/bm_order_parser.h"
#include "infrastructure/repositories/bare_metal_repository.h"
#include "platform/async.h"
#include "platform/service_hosts.h"
#include "platform/ui/progress_ring.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/glyph_label.h"
#include "presentation/kit/page_header.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/partial_data_banner.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Returns a frame without a parent, so the caller must add it to a layout to give it an owner. The
// name in the selector keeps the border off the labels inside, which are QFrames too.
QFrame* outlinedCard(const char* name, const QColor& fill, const QColor& border)
{
    auto* frame = new QFrame;
    frame->setObjectName(QLatin1String(name));
    frame->setStyleSheet(
        QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3;"
                       " border-radius: 12px; }")
            .arg(QLatin1String(name), TavrinoTheme::css(fill), TavrinoTheme::css(border)));
    return frame;
}

// Plain text format makes any markup in a string appear as typed instead of being rendered.
QLabel* textLabel(const TextStyle& style, const QColor& color)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    style.withColor(color).apply(label);
    return label;
}

// A box with an icon and a wrapped text, for the error and the empty list.
QLabel* messageBox(QWidget** box, const char* name, const QString& glyph, const QColor& accent,
    const QColor& textColor)
{
    // The caller gets the label as the result and the frame through box. Adding the label to the
    // frame's own layout makes the frame its parentWidget(), and render(), errorText() and
    // emptyText() rely on that to show, hide or test the whole box. Putting another widget between
    // the two would break them.
    QFrame* frame = outlinedCard(
        name, TavrinoColors::withAlpha(accent, 24), TavrinoColors::withAlpha(accent, 80));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    row->addWidget(glyphLabel(glyph, accent, 18), 0, Qt::AlignTop);
    QLabel* text = textLabel(ThemeTextStyle::textCaption(), textColor);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    *box = frame;
    return text;
}

} // namespace

// The nulls select the defaults in the constructor below: a new repository and safeLaunchUrl.
BareMetalScreen::BareMetalScreen(QWidget* parent)
    : BareMetalScreen(nullptr, nullptr, parent)
{
}

// A null repository or an empty launcher is replaced here, so later code can use both without
// testing them. _errorBox and _emptyBox start as null because their frames are made in the body;
// they must be set before the first render().
BareMetalScreen::BareMetalScreen(
    std::shared_ptr<BareMetalRepository> repository, Launcher launcher, QWidget* parent)
    : QWidget(parent)
    , _repository(repository ? std::move(repository) : std::make_shared<BareMetalRepository>())
    , _launcher(launcher ? std::move(launcher) : Launcher(safeLaunchUrl))
    , _body(new QStackedWidget)
    , _ring(new ProgressRing(32, TavrinoColors::accent()))
    , _configure(new QPushButton(QStringLiteral("Configure")))
    , _refresh(new QPushButton(QStringLiteral("Refresh")))
    , _caption(textLabel(ThemeTextStyle::textSmall().withWeight(600), TavrinoColors::white60()))
    , _banner(new PartialDataBanner)
    , _errorBox(nullptr)
    , _emptyBox(nullptr)
    , _cardColumn(new QVBoxLayout)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_body);

    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(_ring, 0, Qt::AlignCenter);
    // The first page added has index 0, which render() selects while loading; the scroll area
    // added later becomes index 1.
    _body->addWidget(loading);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    QFrame* header
        = outlinedCard("bareMetalHeader", TavrinoColors::cardFill(), TavrinoColors::white10());
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 14, 16, 14);
    headerRow->setSpacing(14);
    headerRow->addWidget(glyphLabel(QStringLiteral("warehouse"), TavrinoColors::accent(), 28));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(page_header::title(QStringLiteral("Bare Metal")));
    QLabel* subtitle = textLabel(ThemeTextStyle::textCaption(), TavrinoColors::white60());
    subtitle->setText(QStringLiteral("Dedicated GPU servers, long-term leases"));
    titles->addWidget(subtitle);
    headerRow->addLayout(titles, 1);
    _refresh->setProperty("variant", QStringLiteral("text"));
    page_header::setLeadingGlyph(_refresh, QStringLiteral("refresh-cw"), TavrinoColors::accent());
    headerRow->addWidget(_refresh);
    page_header::setLeadingGlyph(
        _configure, QStringLiteral("external-link"), TavrinoColors::white());
    headerRow->addWidget(_configure);
    column->addWidget(header);

    column->addWidget(_caption);
    column->addWidget(_banner);
    QWidget* errorFrame = nullptr;
    _errorBox = messageBox(&errorFrame, "bareMetalError", QStringLiteral("circle-alert"),
        TavrinoColors::error(), TavrinoColors::error());
    column->addWidget(errorFrame);
    QWidget* emptyFrame = nullptr;
    _emptyBox = messageBox(&emptyFrame, "bareMetalEmpty", QStringLiteral("info"),
        TavrinoColors::white40(), TavrinoColors::white60());
    _emptyBox->setText(QStringLiteral(
        "No active bare-metal orders. Pending payments or provisioning orders aren't shown "
        "here — manage them on the web. Click Configure to order a new server."));
    column->addWidget(emptyFrame);
    _cardColumn->setSpacing(10);
    column->addLayout(_cardColumn);
    // Takes up the spare height, so a few cards stay at the top instead of spreading over the
    // page.
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    useThinScrollBars(scroll);
    scroll->setWidget(content);
    // The content follows the viewport's width, which lets the wrapped texts fold instead of
    // forcing the page wider.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(TavrinoTheme::thinScrollBarStyleSheet());
    _body->addWidget(scroll);

    connect(
        _configure, &QPushButton::clicked, this, [this] { runDetached(_openConfigInBrowser()); });
    connect(_refresh, &QPushButton::clicked, this, [this] { runDetached(_load()); });

    // Must come after the boxes, banner and card column exist, since it can touch all of them. The
    // load that follows starts by itself, so the owner of the screen has nothing to call.
    render();
    runDetached(_load());
}

BareMetalScreen::~BareMetalScreen() = default;

// Each load takes the next generation number, and only the newest may store its result. If load 4
// is still waiting when Refresh starts load 5, the reply to 4 finds that 4 differs from 5 and
// returns, leaving the spinner up for 5. Without this a slow old reply could overwrite a newer
// one.
QCoro::Task<void> BareMetalScreen::_load()
{
    QPointer<BareMetalScreen> self(this);
    const quint64 generation = ++_loadGeneration;
    _loading = true;
    _error.reset();
    render();
    // The local copy keeps the repository alive through the wait, even if the screen and its own
    // pointer are destroyed meanwhile.
    auto repository = _repository;
    const BareMetalLoad load = co_await repository->fetchOrders();
    // The pointer is tested first because _loadGeneration is a member and cannot be read once the
    // screen is gone.
    if (!self || generation != _loadGeneration)
        co_return;
    // A failure leaves _orders and _skipped from the last good load untouched; render() then shows
    // the error and no cards.
    if (load.orders) {
        _orders = *load.orders;
        _skipped = load.skipped;
    } else
        _error = load.error;
    _loading = false;
    render();
}

QCoro::Task<void> BareMetalScreen::_openConfigInBrowser()
{
    QPointer<BareMetalScreen> self(this);
    // Copied into the coroutine, so the function object outlasts the screen if that is closed
    // while the browser is being opened.
    const Launcher launch = _launcher;
    const bool opened
        = co_await launch(ServiceHosts::webUrl(QStringLiteral("/bare-metal")).toString());
    // If the screen has gone, a failed launch passes without a message, as there is nothing left
    // to show it on.
    if (!opened && self)
        showSnackBar(this, QStringLiteral("Could not open browser"), SnackBarKind::Error,
            SnackBarDuration::FourSeconds);
}

// Gives two lines, or three when there is a region; _orderCard() counts on the first always being
// there. Quantity 2, GPU "X", id 17, 30 days, price 1299.5 and currency USD give "2x X" and "#17 ·
// 30d · $1299.50 (USD)". A missing GPU name becomes a dash.
QStringList BareMetalScreen::orderLines(const json::Object& order)
{
    const QString gpu = display_text::shown(BmOrderParser::orderGpu(order));
    // A price that is no amount is the dash, never "$inf" or three hundred digits.
    const double price = BmOrderParser::orderPriceUsd(order);
    const QString priceText = money::isAmount(price)
        ? QStringLiteral("$") + QString::number(price, 'f', 2)
        : Format::unreadable.toString();
    QStringList lines {
        QString::number(BmOrderParser::orderQuantity(order)) + QStringLiteral("x ")
            + (gpu.isEmpty() ? QStringLiteral("—") : gpu),
        QStringLiteral("#") + display_text::shown(BmOrderParser::displayId(order))
            + QStringLiteral(" · ") + QString::number(BmOrderParser::orderDurationDays(order))
            + QStringLiteral("d · ") + priceText + QStringLiteral(" (")
            + display_text::shown(BmOrderParser::orderCurrency(order)) + QStringLiteral(")"),
    };
    const QString region = display_text::shown(BmOrderParser::orderRegion(order));
    if (!region.isEmpty())
        lines.append(region);
    return lines;
}

QWidget* BareMetalScreen::_orderCard(const json::Object& order)
{
    const QStringList lines = orderLines(order);
    QFrame* frame
        = outlinedCard("bareMetalOrder", TavrinoColors::cardFill(), TavrinoColors::white10());
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(4);
    auto* first = new QHBoxLayout;
    // Lines fit the card, whatever length the service sent.
    auto* gpu = new ElidedLabel(
        lines.at(0), ThemeTextStyle::textB4().withWeight(600).withColor(TavrinoColors::white()), 2);
    // cardTexts() finds the lines by this object name, so each line carries it; the badge has no
    // name and stays out of those texts.
    gpu->setObjectName(QStringLiteral("orderLine"));
    first->addWidget(gpu, 1);
    QLabel* paid = textLabel(ThemeTextStyle::textSmall().withWeight(700), TavrinoColors::success());
    paid->setText(QStringLiteral("PAID"));
    paid->setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; border-radius: 6px;"
                       " padding: 2px 8px; }")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::success(), 40))));
    first->addWidget(paid);
    column->addLayout(first);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        auto* line = new ElidedLabel(lines.at(i),
            ThemeTextStyle::textCaption().withColor(
                i == 1 ? TavrinoColors::white70() : TavrinoColors::white40()),
            2);
        line->setObjectName(QStringLiteral("orderLine"));
        column->addWidget(line);
    }
    return frame;
}

// While loading, only the spinner page is selected and the method stops, so the content page keeps
// its old state unseen until the load ends.
void BareMetalScreen::render()
{
    if (_loading) {
        _body->setCurrentIndex(0);
        return;
    }
    _body->setCurrentIndex(1);
    _caption->setText(QStringLiteral("MY BARE METAL ORDERS (") + QString::number(_orders.size())
        + QStringLiteral(")"));
    _errorBox->parentWidget()->setVisible(_error.has_value());
    _errorBox->setText(_error.value_or(QString()));
    // With two entries skipped and no orders left, the banner shows and the empty box does not;
    // with none skipped it is the other way round.
    _banner->setVisible(!_error && _skipped > 0);
    // An empty list only says "none" when nothing in it was left out.
    _emptyBox->parentWidget()->setVisible(!_error && _orders.isEmpty() && _skipped == 0);
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // The old card stays a child of the page until the event loop deletes it, and hiding it stops
    // it from being drawn under the new ones.
    while (QLayoutItem* item = _cardColumn->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    // Orders kept from an earlier load are not drawn beneath an error.
    if (_error)
        return;
    for (const json::Object& order : _orders)
        _cardColumn->addWidget(_orderCard(order));
}

// Returns one entry per card, its lines joined by line breaks. Going through the layout, not the
// page's children, leaves out replaced cards still waiting for deletion.
QStringList BareMetalScreen::cardTexts() const
{
    QStringList texts;
    for (int i = 0; i < _cardColumn->count(); ++i) {
        QWidget* cardWidget = _cardColumn->itemAt(i)->widget();
        if (!cardWidget)
            continue;
        QStringList lines;
        for (ElidedLabel* line :
            cardWidget->findChildren<ElidedLabel*>(QStringLiteral("orderLine")))
            lines.append(line->text());
        texts.append(lines.join(QLatin1Char('\n')));
    }
    return texts;
}

// Visibility is judged relative to the screen, so this works before the window is shown. It also
// gives an empty string during a load, because the stack then hides the page that holds the box.
QString BareMetalScreen::errorText() const
{
    return _errorBox->parentWidget()->isVisibleTo(this) ? _errorBox->text() : QString();
}

// The text of this box never changes after construction, so only its visibility tells whether the
// empty state applies.
QString BareMetalScreen::emptyText() const
{
    return _emptyBox->parentWidget()->isVisibleTo(this) ? _emptyBox->text() : QString();
}
