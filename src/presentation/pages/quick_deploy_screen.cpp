/*
 * Draws the deploy page for one marketplace server and keeps it in step with a
 * QuickDeployController, which holds the state and carries out the actions. The constructor gives
 * the controller its hand-offs, builds the widgets once, renders them and then starts the
 * controller. From there a click calls into the controller, and its changed signal brings render()
 * back to read the state again. Prices, pickers, the bid field and the banners are updated in
 * place, while template cards are replaced on each render and credential tiles when the
 * credentials differ. open() pushes the page and waits for the result that close() pops with, so a
 * caller learns the outcome as a single bool.
 */
#include "presentation/pages/quick_deploy_screen.h"

#include "core/utils/clipboard_secret_guard.h"
#include "domain/entities/coin_vocabulary.h"
#include "infrastructure/repositories/templates_repository_impl.h"
#include "platform/async.h"
#include "platform/ui/flow_layout.h"
#include "platform/ui/navigator.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/confirm_dialog.h"
#include "presentation/kit/dialog_buttons.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/page_header.h"
#include "presentation/kit/plain_text.h"
#include "presentation/kit/scroll_into_view.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Fixed-point text with as many decimals as currencyDecimals gives for the coin, so price, minimum
// bid and fee in one coin are shown with the same precision. QString::number ignores the locale:
// with 2 decimals, 1234.5 becomes "1234.50", with a dot and no thousands separator.
QString amount(double value, const QString& coin)
{
    return QString::number(value, 'f', currencyDecimals(coin));
}

// The colour is set through the text style, not a style sheet. Several callers pass an empty text
// for labels that a render step fills later.
QLabel* colouredLabel(const QString& text, const TextStyle& style, const QColor& color)
{
    return plainLabel(text, style.withColor(color));
}

// A rounded box with a faint wash of `color` and a tinted border.
QWidget* tintedBox(const QString& name, const QColor& color)
{
    auto* box = new QWidget;
    box->setObjectName(name);
    // Asks Qt to paint the style sheet's background and border on a bare QWidget, which paints
    // nothing of its own.
    box->setAttribute(Qt::WA_StyledBackground, true);
    // The rule is bound to the object name, so it styles the box and not the labels laid inside
    // it. Giving the box another name later would detach the rule.
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; "
                                      "border-radius: 12px; }")
                           .arg(name, TavrinoTheme::css(TavrinoColors::withAlpha(color, 26)),
                               TavrinoTheme::css(TavrinoColors::withAlpha(color, 80))));
    return box;
}

// Without a frame until hovered, as auto-raise has it. The name serves to find the button from
// outside; the caller connects clicked and may enlarge the icon, as the back button does.
QToolButton* iconButton(const QString& glyph, const QColor& color, const QString& name)
{
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setIcon(TavrinoIcons::icon(glyph, color, 16));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The label of a small action: its colour on a faint wash when it can be pressed, dim otherwise.
QPushButton* secondaryAction(
    const QString& glyph, const QString& text, const QColor& color, bool enabled)
{
    // `enabled` picks the look alone: the button itself is not disabled here. A caller that passes
    // false must also call setEnabled(false), as templateCard() does, or the dim button still
    // takes clicks.
    const QColor shown = enabled ? color : TavrinoColors::white40();
    auto* button = new QPushButton(text);
    page_header::setLeadingGlyph(button, glyph, shown, 14);
    button->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                       "border-radius: 8px; padding: 5px 10px; font-size: 12px; }")
            .arg(TavrinoTheme::css(shown),
                TavrinoTheme::css(TavrinoColors::withAlpha(shown, enabled ? 20 : 8)),
                TavrinoTheme::css(TavrinoColors::withAlpha(shown, enabled ? 60 : 20))));
    return button;
}

// A highlighted chip gets the warning colour and a border, a plain one dim text and no border.
// templateCard() highlights the VRAM requirement, so that it stands out from the descriptive tags.
QLabel* tagChip(const QString& text, bool highlighted)
{
    QLabel* chip = plainLabel(text);
    const QColor color = highlighted ? TavrinoColors::warning() : TavrinoColors::white60();
    chip->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border: %3; border-radius: 6px; "
                       "padding: 2px 8px; font-size: 11px; }")
            .arg(TavrinoTheme::css(color),
                TavrinoTheme::css(TavrinoColors::withAlpha(color, highlighted ? 26 : 13)),
                highlighted ? QStringLiteral("1px solid ")
                        + TavrinoTheme::css(TavrinoColors::withAlpha(color, 90))
                            : QStringLiteral("none")));
    return chip;
}

// The error tone leaves the switch and meets the final return, so a value outside the enumerators
// also comes out as Error. With no default branch, the compiler can warn when a new tone is added
// and not handled here.
SnackBarKind toneKind(QuickDeploySnackTone tone)
{
    switch (tone) {
    case QuickDeploySnackTone::success:
        return SnackBarKind::Success;
    case QuickDeploySnackTone::warning:
        return SnackBarKind::Warning;
    case QuickDeploySnackTone::info:
        return SnackBarKind::Info;
    case QuickDeploySnackTone::error:
        break;
    }
    return SnackBarKind::Error;
}

} // namespace

// The controller is a child of the page and goes with it. The order in the body matters: render()
// uses widgets that buildPage() creates, and start() comes last so that a change it signals at
// once finds the hand-offs, the connection and the widgets in place.
QuickDeployScreen::QuickDeployScreen(MarketplaceServer server, double mexalUsd, double btcUsd,
    OrderType orderType, std::optional<SpotMarket> spotMarket,
    QuickDeployController::Services services, QWidget* parent)
    : QWidget(parent)
    , _controller(new QuickDeployController(std::move(server), mexalUsd, btcUsd, orderType,
          std::move(spotMarket), std::move(services), this))
{
    setObjectName(QStringLiteral("quickDeployScreen"));
    // A child widget does not fill its own background unless told to. With the fill on, the Window
    // colour of the palette makes the page opaque over whatever lies behind it.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, TavrinoColors::pageBackground());
    setPalette(background);

    // The pointer turns null when the page is destroyed. The hand-offs that test it then do
    // nothing on a late call, where a captured `this` would be left dangling.
    const QPointer<QuickDeployScreen> self(this);
    QuickDeployController::Handoffs handoffs;
    handoffs.confirm = [self](QString title, QString message, QString confirmLabel) {
        return showConfirmDialog(
            self, std::move(title), std::move(message), std::move(confirmLabel));
    };
    // Unlike the snack hand-offs, this one has to return something to await even when the page is
    // gone. It then gives a task that yields no name, the same answer as a cancelled prompt. The
    // inner lambda captures nothing, so its coroutine does not depend on the closure, which dies
    // with the statement.
    handoffs.promptName = [self](QString initialName) -> QCoro::Task<std::optional<QString>> {
        if (!self)
            return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
        return self->promptTemplateName(std::move(initialName));
    };
    handoffs.snack = [self](QString text, QuickDeploySnackTone tone) {
        if (self)
            self->showSnack(text, tone);
    };
    // Goes past showSnack(), so the two-second duration set there does not apply, and the kind is
    // fixed to Success.
    handoffs.windowSnack = [self](QString text) {
        if (self)
            showSnackBar(self, text, SnackBarKind::Success);
    };
    handoffs.close = [self](std::optional<bool> result) {
        if (self)
            self->close(result);
    };
    // Needs no page: the guard belongs to the application, so nothing of this screen is captured.
    handoffs.copySecret = [](QString secret) { ClipboardSecretGuard::application()->copy(secret); };
    _controller->setHandoffs(std::move(handoffs));
    connect(_controller, &QuickDeployController::changed, this, &QuickDeployScreen::render);

    buildPage();
    render();
    _controller->start();

    // Fades in over 500 ms.
    const int fade = UiTiming::scaled(500);
    // A scaled time of zero skips the effect altogether and the page shows at full opacity from
    // the start.
    if (fade > 0) {
        auto* effect = new QGraphicsOpacityEffect(this);
        // Transparent before the animation starts, or the page could flash at full opacity for a
        // frame. The animation is a child of the effect, so the two go together.
        effect->setOpacity(0);
        setGraphicsEffect(effect);
        auto* animation = new QPropertyAnimation(effect, "opacity", effect);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(fade);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        // Dropping the effect at the end lets the page paint directly again; while an opacity
        // effect is set, Qt draws the page and its children through an offscreen pixmap on each
        // repaint.
        connect(
            animation, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

// Resolves when the page has been popped, and to true just when it was closed with a true result.
// Without a navigator above `context` it answers false and creates no page. `context` is not used
// after the wait, so the widget that asked need not outlive it.
QCoro::Task<bool> QuickDeployScreen::open(QWidget* context, MarketplaceServer server,
    double mexalUsd, double btcUsd, OrderType orderType, std::optional<SpotMarket> spotMarket)
{
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return false;
    auto* page = new QuickDeployScreen(
        std::move(server), mexalUsd, btcUsd, orderType, std::move(spotMarket));
    const std::optional<QVariant> result
        = co_await navigator->pushForResult(page, PushTransition::slideUp);
    // The back button closes with no value, which ends up as false here, just like an explicit
    // false.
    co_return result && result->toBool();
}

// Reached from the back button and from the controller's close hand-off, so it has to stand being
// called twice or at the wrong moment.
void QuickDeployScreen::close(std::optional<bool> result)
{
    if (_closing)
        return;
    Navigator* navigator = Navigator::of(this);
    // pop() works on the navigator's current page. If another page covers this one, popping would
    // take that page away, so the call is ignored. _closing is still false then, and a later
    // close() can succeed.
    if (!navigator || navigator->currentPage() != this)
        return;
    // Set before the pop, so that a second request arriving while the page is on its way out does
    // not pop the page below it.
    _closing = true;
    if (result)
        navigator->pop(QVariant(*result));
    else
        navigator->pop();
}

// Where no host is found for the page, the message is dropped without notice.
void QuickDeployScreen::showSnack(const QString& text, QuickDeploySnackTone tone)
{
    SnackBarMessage bar;
    bar.text = text;
    bar.kind = toneKind(tone);
    bar.duration = SnackBarDuration::TwoSeconds;
    // The information blue is no feedback kind of its own.
    if (tone == QuickDeploySnackTone::info)
        bar.fill = TavrinoColors::info();
    if (SnackBarHost* host = SnackBarHost::of(this))
        host->show(bar);
}

// Runs once, from the constructor. The title bar stays put above the scroll area, and the rest
// scrolls beneath it. Labels whose text depends on the controller's state are created empty and
// filled by the render methods.
void QuickDeployScreen::buildPage()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QWidget;
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 16, 8);
    auto* back = iconButton(
        QStringLiteral("arrow-left"), TavrinoColors::white70(), QStringLiteral("back"));
    back->setIconSize(QSize(22, 22));
    back->setToolTip(QStringLiteral("Back"));
    connect(back, &QToolButton::clicked, this, [this] { close(std::nullopt); });
    barRow->addWidget(back);
    auto* rocket = new QLabel;
    rocket->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("rocket"), TavrinoColors::accent(), 20, devicePixelRatioF()));
    barRow->addWidget(rocket);
    barRow->addWidget(colouredLabel(QStringLiteral("Quick Deploy"),
        ThemeTextStyle::textB2().withWeight(600), TavrinoColors::white()));
    barRow->addStretch(1);
    outer->addWidget(bar);

    auto* scroll = new QScrollArea;
    useThinScrollBars(scroll);
    // The content follows the width of the viewport, which lets the banner texts wrap and the tags
    // flow instead of running off to the side.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);
    column->addWidget(buildServerCard());
    column->addWidget(buildPickers());
    column->addWidget(buildSpotField());
    column->addWidget(buildBanners());
    // A layout of its own for the cards, so that renderTemplates() can swap the whole list without
    // touching the widgets above it. It must exist before the first render().
    _templatesColumn = new QVBoxLayout;
    _templatesColumn->setSpacing(0);
    column->addLayout(_templatesColumn);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
}

// The two price labels stay empty here and are written by render(), since they change with the
// controller's state.
QWidget* QuickDeployScreen::buildServerCard()
{
    auto* card = tintedBox(QStringLiteral("serverCard"), TavrinoColors::white());
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto* chip = new QLabel;
    chip->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("microchip"), TavrinoColors::accent(), 24, devicePixelRatioF()));
    row->addWidget(chip);
    auto* names = new QVBoxLayout;
    _gpuName = colouredLabel(
        QString(), ThemeTextStyle::textB3().withWeight(600), TavrinoColors::white());
    _gpuName->setObjectName(QStringLiteral("gpuName"));
    _serverLine = colouredLabel(QString(), ThemeTextStyle::textSmall(), TavrinoColors::white60());
    names->addWidget(_gpuName);
    names->addWidget(_serverLine);
    row->addLayout(names, 1);
    auto* prices = new QVBoxLayout;
    _coinPrice = colouredLabel(
        QString(), ThemeTextStyle::textMono().withWeight(600), TavrinoColors::accent());
    _coinPrice->setObjectName(QStringLiteral("coinPrice"));
    _usdPrice = colouredLabel(QString(), ThemeTextStyle::textSmall(), TavrinoColors::white60());
    _usdPrice->setObjectName(QStringLiteral("usdPrice"));
    prices->addWidget(_coinPrice, 0, Qt::AlignRight);
    prices->addWidget(_usdPrice, 0, Qt::AlignRight);
    row->addLayout(prices);

    // The server's name and hardware are read once: no render step refreshes these labels.
    const MarketplaceServer& server = _controller->server();
    const QString name = MarketplaceServer::stripGpuVendorWords(server.gpuName());
    _gpuName->setText(name);
    _gpuName->setToolTip(name);
    // RAM is rounded to whole gigabytes: 63.7 is shown as "64GB RAM".
    _serverLine->setText(QStringLiteral("#%1 · %2GB VRAM · %3GB RAM")
                             .arg(server.id())
                             .arg(server.gpuRam())
                             .arg(QString::number(server.ramGb(), 'f', 0)));
    return card;
}

// The click handlers just tell the controller. Which chip looks selected is decided by
// renderPickers() from the controller's state, so a choice the controller does not take up is not
// left showing.
QWidget* QuickDeployScreen::buildPickers()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* typeRow = new QHBoxLayout;
    typeRow->setSpacing(8);
    typeRow->addWidget(colouredLabel(
        QStringLiteral("Type"), ThemeTextStyle::textSmall(), TavrinoColors::white60()));
    _onDemandChip = new ChipButton(QStringLiteral("On-Demand"));
    _onDemandChip->setObjectName(QStringLiteral("onDemandChip"));
    _spotChip = new ChipButton(QStringLiteral("Spot"));
    _spotChip->setObjectName(QStringLiteral("spotChip"));
    connect(_onDemandChip, &ChipButton::clicked, this,
        [this] { _controller->setOrderType(OrderType::onDemand); });
    connect(_spotChip, &ChipButton::clicked, this,
        [this] { _controller->setOrderType(OrderType::spot); });
    typeRow->addWidget(_onDemandChip);
    typeRow->addWidget(_spotChip);
    _spotUnavailable = colouredLabel(QStringLiteral("(spot not available)"),
        ThemeTextStyle::textSmall(), TavrinoColors::white40());
    typeRow->addWidget(_spotUnavailable);
    typeRow->addStretch(1);
    column->addLayout(typeRow);

    _coinRow = new QWidget;
    auto* coinRow = new QHBoxLayout(_coinRow);
    coinRow->setContentsMargins(0, 0, 0, 0);
    coinRow->setSpacing(8);
    coinRow->addWidget(colouredLabel(
        QStringLiteral("Pay in"), ThemeTextStyle::textSmall(), TavrinoColors::white60()));
    // The set of chips is fixed here, and later renders change nothing but which one is selected.
    // Each handler holds its own copy of the coin, because the loop variable is a reference that
    // ends with the loop.
    for (const QString& coin : _controller->availableCurrencies()) {
        auto* chip = new ChipButton(QuickDeployController::currencyLabel(coin));
        chip->setObjectName(QStringLiteral("coinChip"));
        connect(chip, &ChipButton::clicked, this,
            [this, coin] { _controller->setSelectedCurrency(coin); });
        _coinChips.insert(coin, chip);
        coinRow->addWidget(chip);
    }
    coinRow->addStretch(1);
    // With one coin or none there is nothing to choose, so the row is hidden.
    _coinRow->setVisible(_coinChips.size() >= 2);
    column->addWidget(_coinRow);
    return box;
}

// Created for on-demand orders too, as the user can switch type on the page; renderSpotField()
// decides whether it shows.
QWidget* QuickDeployScreen::buildSpotField()
{
    _spotField = new QWidget;
    auto* column = new QVBoxLayout(_spotField);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->addWidget(colouredLabel(QStringLiteral("Spot bid"),
        ThemeTextStyle::textSmall().withWeight(600), TavrinoColors::white()));
    header->addWidget(colouredLabel(
        QStringLiteral("1.25% fee"), ThemeTextStyle::textSmall(), TavrinoColors::info()));
    _spotFee = colouredLabel(QString(), ThemeTextStyle::textSmall(), TavrinoColors::white40());
    _spotFee->setObjectName(QStringLiteral("spotFee"));
    header->addWidget(_spotFee);
    header->addStretch(1);
    column->addLayout(header);

    auto* fieldRow = new QHBoxLayout;
    _spotEdit = new QLineEdit;
    _spotEdit->setObjectName(QStringLiteral("spotBid"));
    // Limits which characters can be typed, not whether they form a number: "1,5" and "1..2" both
    // pass, "-1" and "1e3" do not. Judging the bid is left to the controller, whose spotError() is
    // shown under the field.
    _spotEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), _spotEdit));
    _spotEdit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _spotEdit->setFont(ThemeTextStyle::textMono().font());
    // textEdited fires for the user's typing and not for setText(), so the texts that
    // renderSpotField() puts in do not come back to the controller as edits. The text is filed
    // under _spotCoin, the coin the field was last filled for; it is empty until the field has
    // been shown once.
    connect(_spotEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!_spotCoin.isEmpty())
            _controller->setSpotText(_spotCoin, text);
    });
    fieldRow->addWidget(_spotEdit, 1);
    _spotSuffix = colouredLabel(QString(), ThemeTextStyle::textSmall(), TavrinoColors::white60());
    fieldRow->addWidget(_spotSuffix);
    column->addLayout(fieldRow);
    _spotError = colouredLabel(QString(), ThemeTextStyle::textSmall(), TavrinoColors::error());
    _spotError->setObjectName(QStringLiteral("spotError"));
    column->addWidget(_spotError);
    return _spotField;
}

// Creates the error, pending and credentials banners in that order from the top. renderBanners()
// shows and hides them, and relies on this order when it picks the one to scroll to.
QWidget* QuickDeployScreen::buildBanners()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    _errorBanner = tintedBox(QStringLiteral("errorBanner"), TavrinoColors::error());
    auto* errorRow = new QHBoxLayout(_errorBanner);
    errorRow->setContentsMargins(12, 10, 8, 10);
    auto* errorGlyph = new QLabel;
    errorGlyph->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("circle-alert"), TavrinoColors::error(), 18, devicePixelRatioF()));
    errorRow->addWidget(errorGlyph, 0, Qt::AlignTop);
    _errorText = colouredLabel(QString(), ThemeTextStyle::textSmall(), TavrinoColors::error());
    _errorText->setObjectName(QStringLiteral("errorText"));
    _errorText->setWordWrap(true);
    // Room for three lines and 2 px to spare: a line spacing of 16 px gives 16 * 3 + 2 = 50 px. A
    // longer message is cut off there, so it cannot push the template cards far down.
    _errorText->setMaximumHeight(_errorText->fontMetrics().lineSpacing() * 3 + 2);
    errorRow->addWidget(_errorText, 1);
    auto* closeError
        = iconButton(QStringLiteral("x"), TavrinoColors::error(), QStringLiteral("closeError"));
    // The banner is not hidden here. The controller clears its error, and the next render takes
    // the banner away.
    connect(closeError, &QToolButton::clicked, this, [this] { _controller->clearError(); });
    errorRow->addWidget(closeError, 0, Qt::AlignTop);
    column->addWidget(_errorBanner);

    // Has no close button, as it stands for work in progress: it goes when the controller has no
    // pending message any more.
    _pendingBanner = tintedBox(QStringLiteral("pendingBanner"), TavrinoColors::warning());
    auto* pendingRow = new QHBoxLayout(_pendingBanner);
    pendingRow->setContentsMargins(12, 10, 12, 10);
    pendingRow->addWidget(new ProgressRing(14, TavrinoColors::warning()), 0, Qt::AlignTop);
    _pendingText = colouredLabel(QString(), ThemeTextStyle::textSmall(), TavrinoColors::warning());
    _pendingText->setObjectName(QStringLiteral("pendingText"));
    _pendingText->setWordWrap(true);
    _pendingText->setMaximumHeight(_pendingText->fontMetrics().lineSpacing() * 3 + 2);
    pendingRow->addWidget(_pendingText, 1);
    column->addWidget(_pendingBanner);

    _credentialsBanner = tintedBox(QStringLiteral("credentialsBanner"), TavrinoColors::success());
    auto* credentials = new QVBoxLayout(_credentialsBanner);
    credentials->setContentsMargins(12, 10, 8, 10);
    credentials->setSpacing(8);
    auto* heading = new QHBoxLayout;
    auto* key = new QLabel;
    key->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("key"), TavrinoColors::success(), 18, devicePixelRatioF()));
    heading->addWidget(key);
    heading->addWidget(
        colouredLabel(QStringLiteral("Save these credentials now — they are not shown again"),
            ThemeTextStyle::textSmall().withWeight(600), TavrinoColors::success()),
        1);
    auto* closeCredentials = iconButton(
        QStringLiteral("x"), TavrinoColors::success(), QStringLiteral("closeCredentials"));
    connect(
        closeCredentials, &QToolButton::clicked, this, [this] { _controller->closeCredentials(); });
    heading->addWidget(closeCredentials);
    credentials->addLayout(heading);
    // Stays empty until renderBanners() has credentials to put in, one tile for each pair.
    _credentialTiles = new QVBoxLayout;
    _credentialTiles->setSpacing(6);
    credentials->addLayout(_credentialTiles);
    credentials->addWidget(
        colouredLabel(QStringLiteral("Copy and store them before leaving this screen."),
            ThemeTextStyle::textSmall(), TavrinoColors::white40()));
    column->addWidget(_credentialsBanner);
    return box;
}

// Runs once from the constructor and then on each changed signal. It reads everything afresh from
// the controller, so the order in which changes came does not matter.
void QuickDeployScreen::render()
{
    const std::optional<QString> coin = _controller->currencyInUse();
    // With no currency in use, the price is shown in mexal rather than left blank.
    const QString priced = coin.value_or(CoinKey::mexal);
    _coinPrice->setText(amount(_controller->priceFor(priced), priced) + u' '
        + QuickDeployController::currencyLabel(priced));
    _usdPrice->setText(
        QStringLiteral("$%1/day").arg(QString::number(_controller->usdPerDay(), 'f', 2)));
    renderPickers();
    renderSpotField();
    renderBanners();
    renderTemplates();
}

// Exactly one of the two type chips is selected, since both follow the same flag. Without spot
// pricing on the server, the Spot chip is disabled and the note beside it says why.
void QuickDeployScreen::renderPickers()
{
    const bool spot = _controller->orderType() == OrderType::spot;
    const bool spotPossible = _controller->serverHasSpotPricing();
    _onDemandChip->setSelected(!spot);
    _spotChip->setSelected(spot);
    _spotChip->setEnabled(spotPossible);
    _spotUnavailable->setVisible(!spotPossible);
    // An empty optional equals none of the keys, so with no currency in use no coin chip is
    // selected.
    const std::optional<QString> coin = _controller->currencyInUse();
    for (auto it = _coinChips.begin(); it != _coinChips.end(); ++it)
        it.value()->setSelected(coin == it.key());
}

void QuickDeployScreen::renderSpotField()
{
    const std::optional<QString> coin = _controller->currencyInUse();
    // Both conditions are needed: the lines below the early return dereference `coin`.
    const bool shown = _controller->orderType() == OrderType::spot && coin;
    _spotField->setVisible(shown);
    if (!shown)
        return;
    const QString ticker = QuickDeployController::currencyLabel(*coin);
    // Text is put into the field in two cases: the coin changed, so the bid kept for the new coin
    // replaces the old one, or the field is empty and the user is not in it. Otherwise it is left
    // alone, because render() also runs while the user types. Without the focus test, clearing the
    // field to type a new bid would bring the old text straight back.
    if (_spotCoin != *coin) {
        _spotCoin = *coin;
        _spotEdit->setText(_controller->spotTextFor(*coin));
    } else if (_spotEdit->text().isEmpty() && !_spotEdit->hasFocus()) {
        _spotEdit->setText(_controller->spotTextFor(*coin));
    }
    // A minimum of zero or less counts as none, and the placeholder then asks for a price without
    // naming a limit.
    const double min = _controller->spotMinBidFor(*coin);
    _spotEdit->setPlaceholderText(
        min > 0 ? QStringLiteral("Min ") + amount(min, *coin) : QStringLiteral("Bid price"));
    _spotSuffix->setText(ticker + QStringLiteral("/day"));
    // No fee from the controller hides the label, so that it never reads as a fee of zero.
    const std::optional<double> fee = _controller->spotCreationFee(*coin);
    _spotFee->setVisible(fee.has_value());
    if (fee)
        _spotFee->setText(QStringLiteral("+ %1 %2 creation fee").arg(amount(*fee, *coin), ticker));
    const std::optional<QString> error = _controller->spotError(*coin);
    _spotError->setVisible(error.has_value());
    _spotError->setText(error.value_or(QString()));
}

// Sets the banners first and then, if need be, rebuilds the credential tiles. The early return in
// the middle ends the method, so anything that must run on each render belongs above it.
void QuickDeployScreen::renderBanners()
{
    const std::optional<TextPairs>& credentials = _controller->shownCredentials();
    // A deploy starts from a card that may stand far below the banners: the first banner that
    // appears is brought into view, and those after it stand right below.
    QWidget* appeared = nullptr;
    // isHidden() asks whether the banner itself was hidden, whatever its parents do; isVisible()
    // would also be false for a banner already shown on a page that is not on screen, and would
    // count it as new. Just the first one is kept: if an error and credentials appear in one
    // render, `appeared` is the error banner, which stands higher.
    const auto show = [&appeared](QWidget* banner, bool shown) {
        if (shown && banner->isHidden() && !appeared)
            appeared = banner;
        banner->setVisible(shown);
    };
    show(_errorBanner, _controller->error().has_value());
    _errorText->setText(_controller->error().value_or(QString()));
    show(_pendingBanner, _controller->pendingMessage().has_value());
    _pendingText->setText(_controller->pendingMessage().value_or(QString()));
    // An empty list of credentials shows no banner, the same as no credentials at all.
    show(_credentialsBanner, credentials && !credentials->isEmpty());
    // Waits until the three banners are set, because showing or hiding one moves those below it.
    if (appeared)
        scrollIntoView(appeared);
    // Most state changes leave the credentials as they were. Keeping the tiles then spares the
    // user's text selection in a secret, which a rebuild would lose.
    if (credentials == _renderedCredentials)
        return;
    _renderedCredentials = credentials;
    // takeAt() hands over the layout item but leaves its widget a child of the banner, so both
    // have to be deleted. The widget goes through deleteLater(), as this may run in response to a
    // click inside it. When the credentials are gone, this also takes the old secrets off the
    // page.
    while (QLayoutItem* item = _credentialTiles->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    if (!credentials)
        return;
    for (const auto& [key, value] : *credentials) {
        const QString secretLabel = QuickDeployController::secretLabel(key);
        auto* tile = new QWidget;
        tile->setObjectName(QStringLiteral("credentialTile"));
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(
            colouredLabel(secretLabel, ThemeTextStyle::textSmall(), TavrinoColors::white60()));
        auto* secret = colouredLabel(value, ThemeTextStyle::textMono(), TavrinoColors::white());
        secret->setObjectName(QStringLiteral("secretValue"));
        secret->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(secret);
        row->addLayout(texts, 1);
        auto* copy = secondaryAction(
            QStringLiteral("copy"), QStringLiteral("Copy"), TavrinoColors::success(), true);
        copy->setObjectName(QStringLiteral("copySecret"));
        // The handler keeps its own copies of the label and the value, because the pairs belong to
        // the controller and may be gone by the time of the click.
        connect(copy, &QPushButton::clicked, this,
            [this, secretLabel, value] { _controller->_copySecret(secretLabel, value); });
        row->addWidget(copy);
        _credentialTiles->addWidget(tile);
        // Adding a widget to a layout shows it through a queued call. Asking for it now lets the
        // tile come up together with its banner.
        tile->setVisible(true);
    }
}

void QuickDeployScreen::renderTemplates()
{
    // Cards are rebuilt on every change; the old ones go once the event that changed them ends. A
    // card's dimming fades from what the old card showed, so a rebuild never makes it jump.
    QHash<QString, double> shown;
    // Notes the opacity of each old card under its template id before the list goes. A card in
    // mid-fade gives its current value, and one without an effect counts as fully opaque, 1.0.
    if (_templatesList) {
        for (QWidget* old : _templatesList->findChildren<QWidget*>(
                 QStringLiteral("templateCard"), Qt::FindDirectChildrenOnly)) {
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(old->graphicsEffect());
            shown.insert(old->property("templateId").toString(), effect ? effect->opacity() : 1.0);
        }
        // Deletion waits for the event loop, so the old list is hidden at once; otherwise it would
        // stand above the new one and take up room until then.
        _templatesList->hide();
        _templatesList->deleteLater();
    }
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("templateList"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(10);
    const auto sectionHeader = [column](const QString& title) {
        auto* header = colouredLabel(title.toUpper(),
            ThemeTextStyle::textSmall().withWeight(600).withLetterSpacing(1.2),
            TavrinoColors::white40());
        header->setObjectName(QStringLiteral("sectionHeader"));
        column->addWidget(header);
    };
    // While the user's templates load, a ring takes their place. An empty list gets neither ring
    // nor heading, and the featured templates are shown in each of these cases.
    if (_controller->loadingUserTemplates()) {
        column->addWidget(new ProgressRing(18, TavrinoColors::accent()), 0, Qt::AlignHCenter);
    } else if (!_controller->userTemplates().isEmpty()) {
        sectionHeader(QStringLiteral("My templates"));
        // The -1 stands for a template that had no card before, which tells templateCard() to
        // start without a fade.
        for (const DeployTemplate& t : _controller->userTemplates())
            column->addWidget(templateCard(t, false, shown.value(t.id, -1)));
    }
    sectionHeader(QStringLiteral("Featured"));
    for (const DeployTemplate& t : DeployTemplate::builtIns())
        column->addWidget(templateCard(t, true, shown.value(t.id, -1)));
    _templatesColumn->addWidget(list);
    // Shown now rather than on the next turn, so that the page never draws without its cards.
    list->setVisible(true);
    // The next render reads the opacities from this list and then discards it. The old pointer is
    // replaced in the same call that scheduled its deletion, so it is not used afterwards.
    _templatesList = list;
}

// Builds one card for the controller's state at this moment. Nothing on the card is updated later
// except its running fade: a change of state gives a new card.
QWidget* QuickDeployScreen::templateCard(const DeployTemplate& t, bool builtIn, double shownOpacity)
{
    // While a deploy runs, its own card counts as deploying and the others as dimmed. With no
    // deploy running, both flags are false for each card.
    const bool deploying = _controller->deploying() && _controller->deployingTemplateId() == t.id;
    const bool dimmed = _controller->deploying() && _controller->deployingTemplateId() != t.id;
    const bool rented = _controller->serverRented();
    // fromRgba() keeps the alpha of the stored value; the QColor constructor that takes a QRgb
    // would ignore it.
    const QColor color = QColor::fromRgba(t.color);

    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("templateCard"));
    // renderTemplates() reads this property to match the old card with its successor.
    card->setProperty("templateId", t.id);
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("#templateCard { background: %1; border: 1px solid %2; "
                                       "border-radius: 14px; }")
                            .arg(TavrinoTheme::css(TavrinoColors::cardFill()),
                                TavrinoTheme::css(deploying ? TavrinoColors::withAlpha(color, 80)
                                                            : TavrinoColors::white10())));
    // Half opacity while dimmed, reached over 200 ms from what the card showed before; a new card
    // (shownOpacity below 0) starts where it belongs.
    const double target = dimmed ? 0.5 : 1.0;
    const double from = shownOpacity < 0 ? target : shownOpacity;
    const int fade = UiTiming::scaled(200);
    // If a rebuild comes while a card has faded to 0.7 on its way to 0.5, the new card starts at
    // 0.7 and takes the full time again for the rest. If it had already reached 0.5, `from` equals
    // the target and the branch below sets the dimming without animation. A zero fade time takes
    // that branch too.
    if (from != target && fade > 0) {
        auto* effect = new QGraphicsOpacityEffect(card);
        effect->setOpacity(from);
        card->setGraphicsEffect(effect);
        auto* animation = new QPropertyAnimation(effect, "opacity", effect);
        animation->setStartValue(from);
        animation->setEndValue(target);
        animation->setDuration(fade);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        // The effect is dropped once a card is back at full opacity. A dimmed card must keep it,
        // both to stay at 0.5 and so that the next rebuild can read the value from it.
        if (!dimmed)
            connect(animation, &QPropertyAnimation::finished, card,
                [card] { card->setGraphicsEffect(nullptr); });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else if (dimmed) {
        auto* effect = new QGraphicsOpacityEffect(card);
        effect->setOpacity(0.5);
        card->setGraphicsEffect(effect);
    }
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* tile = new QLabel;
    tile->setFixedSize(36, 36);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(TavrinoIcons::pixmap(t.icon, color, 20, devicePixelRatioF()));
    tile->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 9px; }")
                            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(color, 30))));
    header->addWidget(tile);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* title
        = colouredLabel(t.name, ThemeTextStyle::textB3().withWeight(700), TavrinoColors::white());
    title->setObjectName(QStringLiteral("templateName"));
    names->addWidget(title);
    names->addWidget(
        colouredLabel(t.subtitle, ThemeTextStyle::textSmall(), TavrinoColors::white40()));
    header->addLayout(names, 1);
    // One of three things stands at the right: a tag for a custom template, which cannot be
    // deployed from this page, a ring for the card being deployed, or the Deploy button.
    if (t.isCustom) {
        header->addWidget(tagChip(QStringLiteral("GPU Tab"), false));
    } else if (deploying) {
        header->addWidget(new ProgressRing(18, color));
    } else {
        // Pressing is ruled out while another template deploys and once the server is rented. This
        // card's own deploy needs no test, as the branch above has dealt with it.
        const bool disabled = dimmed || rented;
        const QColor shown = disabled ? TavrinoColors::white40() : color;
        auto* deploy = new QPushButton(QStringLiteral("Deploy"));
        deploy->setObjectName(QStringLiteral("deployButton"));
        page_header::setLeadingGlyph(deploy, QStringLiteral("rocket"), shown, 14);
        deploy->setEnabled(!disabled);
        deploy->setCursor(Qt::PointingHandCursor);
        deploy->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px "
                                             "solid %3; border-radius: 8px; padding: 6px 12px; "
                                             "font-weight: 600; }")
                                  .arg(TavrinoTheme::css(shown),
                                      TavrinoTheme::css(TavrinoColors::withAlpha(shown, 26)),
                                      TavrinoTheme::css(TavrinoColors::withAlpha(shown, 90))));
        // The template is captured by value: `t` refers to an element of a list that may change or
        // go before the click. The coroutine runs detached, so the click returns at once and
        // progress shows through the controller's changed signal.
        connect(deploy, &QPushButton::clicked, this,
            [this, t] { runDetached(_controller->_deploy(t)); });
        header->addWidget(deploy);
    }
    column->addLayout(header);

    auto* description = new ElidedLabel(
        t.description, ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()), 3);
    description->setObjectName(QStringLiteral("templateDescription"));
    // A box of three lines whatever the text, so the cards' other rows stand level.
    description->setFixedHeight(description->lineSpacing() * 3);
    column->addWidget(description);

    auto* tags = new QWidget;
    auto* flow = new FlowLayout(tags, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QString& tag : t.tags)
        flow->addWidget(tagChip(tag, false));
    // A minimum of 0 means no requirement and gets no chip; 24 gives "24GB+ VRAM", highlighted.
    if (t.minVramGb > 0)
        flow->addWidget(tagChip(QStringLiteral("%1GB+ VRAM").arg(t.minVramGb), true));
    column->addWidget(tags);

    // A built-in template can be saved, a custom one of the user's own can be deleted, and a user
    // template that is not custom offers both. A custom built-in would have neither, and then the
    // row is left out.
    const bool canSave = !t.isCustom;
    const bool canDelete = !builtIn;
    if (canSave || canDelete) {
        // Not while this card deploys, nor while a lost write's list is read again.
        const bool writable = !deploying && !_controller->rereadingTemplates();
        auto* actions = new QHBoxLayout;
        actions->setSpacing(8);
        if (canSave) {
            auto* save = secondaryAction(QStringLiteral("bookmark-plus"),
                QStringLiteral("Save as template"), TavrinoColors::accent(), writable);
            save->setObjectName(QStringLiteral("saveAsTemplate"));
            save->setEnabled(writable);
            // The handler is connected just for a writable card. A card does not turn writable
            // later: the change that allows writing again rebuilds it, this time with the handler.
            if (writable)
                connect(save, &QPushButton::clicked, this,
                    [this, t] { runDetached(_controller->_saveAsTemplate(t)); });
            actions->addWidget(save);
        }
        // A template whose own name breaks the name rule cannot be named in a removal.
        if (canDelete && QuickDeployController::canDelete(t)) {
            auto* remove = secondaryAction(QStringLiteral("trash-2"), QStringLiteral("Delete"),
                TavrinoColors::error(), writable);
            remove->setObjectName(QStringLiteral("deleteTemplate"));
            remove->setEnabled(writable);
            if (writable)
                connect(remove, &QPushButton::clicked, this,
                    [this, t] { runDetached(_controller->_deleteTemplate(t)); });
            actions->addWidget(remove);
        }
        actions->addStretch(1);
        column->addLayout(actions);
    }
    return card;
}

// Asks for a name in a dialog over the page and suspends until the dialog closes. It yields no
// value on cancel, otherwise the name as validateName() returned it. `initialName` is taken by
// value, so the coroutine keeps its own copy.
QCoro::Task<std::optional<QString>> QuickDeployScreen::promptTemplateName(QString initialName)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("templateNamePrompt"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(10);
    column->addWidget(colouredLabel(QStringLiteral("Save as template"),
        ThemeTextStyle::textB3().withWeight(600), TavrinoColors::white()));
    // The suggestion is cut to the same 63 characters that the field accepts from the keyboard, so
    // a name of 70 characters starts out with its last 7 removed.
    auto* field = new QLineEdit(initialName.left(63));
    field->setObjectName(QStringLiteral("templateNameField"));
    field->setPlaceholderText(QStringLiteral("Template name"));
    field->setMaxLength(63);
    column->addWidget(field);
    auto* error = colouredLabel(QString(), ThemeTextStyle::textSmall(), TavrinoColors::error());
    error->setObjectName(QStringLiteral("templateNameError"));
    error->hide();
    column->addWidget(error);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = secondaryButton(QStringLiteral("Cancel"));
    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("templateNameSave"));
    save->setProperty("variant", QStringLiteral("text"));
    save->setStyleSheet(QStringLiteral("QPushButton { color: %1; }")
                            .arg(TavrinoTheme::css(TavrinoColors::accent())));
    actions->addWidget(cancel);
    actions->addWidget(save);
    column->addLayout(actions);

    // The dialog has to exist before the connections below, which use it both as their target and
    // as the object that bounds their lifetime.
    OverlayDialog* dialog = OverlayDialog::open(this, content);
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->dismiss(); });
    // A message about the old text would mislead once the user corrects it, so the first edit
    // hides it.
    connect(field, &QLineEdit::textEdited, error, [error] { error->hide(); });
    // validateName() either returns the name to close with or throws. When it throws, closeWith()
    // is not reached: the dialog stays open, with the typed text kept and the reason shown below
    // the field.
    const auto submit = [dialog, field, error] {
        try {
            dialog->closeWith(TemplatesRepositoryImpl::validateName(field->text()));
        } catch (const TemplateException& failure) {
            error->setText(failure.text());
            error->show();
        }
    };
    // With the dialog as context, the connection ends when the dialog is destroyed, so `submit` is
    // not run with pointers to deleted widgets. Enter in the field takes the same path as the Save
    // button.
    connect(save, &QPushButton::clicked, dialog, submit);
    connect(field, &QLineEdit::returnPressed, dialog, submit);
    field->setFocus();
    // Nothing after the wait touches the page or the dialog's widgets. The answer is held by the
    // coroutine itself, so the dialog may be gone when it resumes.
    BottomSheetAwaiter awaiter = dialog->result();
    const std::optional<QVariant> answer = co_await awaiter;
    if (!answer)
        co_return std::nullopt;
    co_return answer->toString();
}
