/*
 * Builds the wallet page as a stack that shows placeholders while balances load, an error view
 * when the load fails, or a scrolled column with the total, the wallet cards and market prices.
 * The controller drives it: `changed` picks the stack page, and `loaded` rebuilds the scrolled
 * content from the new bundle. Cards hold a snapshot of their inputs and are replaced, not
 * updated, by a load. They report a withdrawal by signal and ask the controller for a deposit
 * address themselves. The withdraw dialog hangs on the page, so each load has to hand it the fresh
 * balance separately.
 */
#include "presentation/pages/wallet_screen.h"
#include "presentation/kit/page_header.h"

#include "core/utils/display_text.h"
#include "core/utils/number_format.h"
#include "core/validators/withdraw_address.h"
#include "domain/entities/coin_vocabulary.h"
#include "domain/entities/wallet_entity.h"
#include "platform/async.h"
#include "platform/ui/navigator.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/button_spinner.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/plain_text.h"
#include "presentation/kit/qr_view.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/kit/wrapping_text.h"
#include "presentation/pages/transactions_screen.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/error_state_widget.h"
#include "presentation/widgets/glyph_view.h"
#include "presentation/widgets/partial_data_banner.h"
#include "presentation/widgets/withdraw_dialog.h"

#include <QClipboard>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

// QLabel guesses whether its text is rich text, so this helper gets only fixed captions, known
// coin names and formatted numbers. Text that may come from the service goes through plainLabel or
// ElidedLabel instead.
QLabel* walletLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr)
{
    auto* widget = new QLabel(text, parent);
    style.apply(widget);
    return widget;
}

// The id selector keeps the fill and border on the frame itself; a bare property list would spread
// to the child widgets. The border colour is written with HexArgb because a plain name() gives
// #rrggbb and drops the alpha.
QFrame* walletCard(QWidget* parent = nullptr)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("walletCard"));
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet(
        QStringLiteral("#walletCard { background-color: %1; border: 1px solid %2;"
                       " border-radius: 16px; }")
            .arg(TavrinoColors::cardFill().name(), TavrinoColors::white10().name(QColor::HexArgb)));
    return frame;
}

// The glyph takes half the side of the square, so the default 40 gives a 20 pixel icon and 48
// gives 24. The background is the same colour at 15% alpha, which again needs the HexArgb form.
QWidget* iconSquare(const QString& icon, const QColor& colour, int size = 40)
{
    auto* square = new QWidget;
    square->setFixedSize(size, size);
    square->setObjectName(QStringLiteral("iconSquare"));
    QColor tint = colour;
    tint.setAlphaF(0.15);
    square->setAttribute(Qt::WA_StyledBackground);
    square->setStyleSheet(
        QStringLiteral("#iconSquare { background-color: %1; border-radius: 10px; }")
            .arg(tint.name(QColor::HexArgb)));
    auto* layout = new QHBoxLayout(square);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new GlyphView(icon, colour, size / 2), 0, Qt::AlignCenter);
    return square;
}

QString textButtonStyle(const QColor& colour)
{
    return QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                          " padding: 6px 10px; font-weight: 600; }"
                          " QPushButton:hover { background-color: %2; border-radius: 8px; }")
        .arg(colour.name(), TavrinoColors::white5().name(QColor::HexArgb));
}

} // namespace

WalletSkeletonCard::WalletSkeletonCard(int height, QWidget* parent)
    : QWidget(parent)
    , _pulse(new QVariantAnimation(this))
{
    setFixedHeight(height);
    _pulse->setStartValue(0.0);
    _pulse->setEndValue(1.0);
    _pulse->setDuration(UiTiming::scaled(1500));
    // A loop count of -1 repeats until stop() is called, so the hide handler is what ends the
    // repaints.
    _pulse->setLoopCount(-1);
    // No colour is stored: each tick only asks for a repaint, and paintEvent reads the animation's
    // current value.
    connect(_pulse, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

// The pulse runs only while the card shows: once the balances are in, the stack hides the
// placeholders, and a hidden tab hides them too.
void WalletSkeletonCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _pulse->start();
}

void WalletSkeletonCard::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    _pulse->stop();
}

// Folds the 0 to 1 run into a there-and-back blend. Values 0 and 1 both give t = 1, the lighter
// colour, and 0.5 gives t = 0, the darker one, so the endless loop has no jump where it restarts.
// At 0.25, t is 0.5 and red lies halfway between 17 and 43, at 30.
QColor WalletSkeletonCard::colorAt(double value)
{
    const double t = std::fabs(2 * value - 1);
    const QColor from = QColor::fromRgba(0xFF111014);
    const QColor to = QColor::fromRgba(0xFF2B2933);
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
        from.greenF() + (to.greenF() - from.greenF()) * t,
        from.blueF() + (to.blueF() - from.blueF()) * t);
}

void WalletSkeletonCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TavrinoColors::cardFill());
    painter.drawRoundedRect(rect(), 16, 16);
    painter.setBrush(colorAt(_pulse->currentValue().toDouble()));
    painter.drawRoundedRect(QRect(16, 16, 40, 40), 10, 10);
    painter.drawRoundedRect(QRect(68, 18, 120, 14), 4, 4);
    painter.drawRoundedRect(QRect(68, 40, 70, 12), 4, 4);
    // The last bar stands for the amount and is anchored to the right edge: in a card 400 wide it
    // runs from 264 to 384, leaving the same 16 margin as on the left.
    painter.drawRoundedRect(QRect(width() - 136, 18, 120, 18), 4, 4);
}

// Builds the card once from its inputs. Which parts exist (deposit box, generate box, withdraw
// button) is settled here, so a changed balance or address needs a new card.
WalletCard::WalletCard(
    WalletCardInputs inputs, QPointer<WalletController> controller, QWidget* parent)
    : QFrame(parent)
    , _inputs(std::move(inputs))
    , _controller(std::move(controller))
{
    setObjectName(QStringLiteral("walletCard"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#walletCard { background-color: %1; border: 1px solid %2;"
                       " border-radius: 16px; }")
            .arg(TavrinoColors::cardFill().name(), TavrinoColors::white10().name(QColor::HexArgb)));
    // Read from the member, since the `inputs` parameter has already been moved from.
    const WalletInfo& wallet = _inputs.wallet;
    const CoinPresentation coin = coinPresentation(wallet.name);
    const QColor colour = QColor::fromRgba(coin.colour);
    // Has to come before the deposit box is built, which reads the selection for its menu and
    // rows. The id may still be absent when the first network carries none; selectedNetwork() then
    // falls back to that first network.
    if (wallet.name == CoinKey::usd && !_inputs.usdNetworks.isEmpty())
        _selectedNetwork = usdNetworkId(_inputs.usdNetworks.first());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(iconSquare(coin.icon, colour));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    // An unknown coin is named by its key as sent, which may run to 64 KiB: each line is cut to
    // the card, or the card would push the page past the window.
    names->addWidget(new ElidedLabel(coin.displayName, ThemeTextStyle::textB3(), 1));
    names->addWidget(new ElidedLabel(coin.ticker, ThemeTextStyle::textSmall(), 1));
    top->addLayout(names, 1);
    auto* amounts = new QVBoxLayout;
    amounts->setSpacing(2);
    auto* balance
        = new ElidedLabel(Format::balance(wallet.balance, coin.decimals) + u' ' + coin.ticker,
            ThemeTextStyle::textB3().withColor(colour).withWeight(700), 1);
    balance->setObjectName(QStringLiteral("walletBalance"));
    balance->setAlignment(Qt::AlignRight);
    amounts->addWidget(balance);
    // A balance the service sent as null is held as NaN, and the product with the unit price stays
    // NaN, so the formatter gets no false zero.
    QLabel* usd = walletLabel(u"≈ "_qs + Format::dollars(_inputs.unitPrice * wallet.balance, 2),
        ThemeTextStyle::textSmall());
    usd->setAlignment(Qt::AlignRight);
    amounts->addWidget(usd);
    top->addLayout(amounts);
    column->addLayout(top);

    // An address that can be shown wins. Without one, only an EVM coin that accepts deposits
    // offers to generate it; other coins get neither box.
    if (const std::optional<QString> address = shownAddress())
        column->addWidget(buildDepositBox(*address));
    else if (isEvmCoin(wallet.name) && !wallet.noDeposit)
        column->addWidget(buildGenerateBox());

    // Strictly greater, with a missing fee counted as 0: a balance of 0.5 against a fee of 0.5
    // gives no button, and neither does an empty wallet. A NaN balance compares false, so an
    // unknown balance cannot be withdrawn either.
    if (wallet.balance > wallet.withdrawalFee.value_or(0)) {
        _withdraw = new QPushButton(QStringLiteral("Withdraw"));
        _withdraw->setIcon(TavrinoIcons::leadingIcon(QStringLiteral("send"), colour, 16));
        _withdraw->setIconSize(QSize(24, 16));
        _withdraw->setCursor(Qt::PointingHandCursor);
        _withdraw->setStyleSheet(textButtonStyle(colour));
        connect(_withdraw, &QPushButton::clicked, this, [this, colour] {
            const CoinPresentation coin = coinPresentation(_inputs.wallet.name);
            // The values are filled in by position, so their order must follow the fields of the
            // dialog's inputs. They come from the card's snapshot; the page refuses the request
            // while a load is running.
            Q_EMIT withdrawRequested({ _inputs.wallet.name, coin.ticker, colour.rgba(),
                _inputs.wallet.balance, _inputs.wallet.withdrawalFee, _inputs.mexalNetworkId,
                _inputs.mexalWithdrawalFee, _inputs.limits, _inputs.acceptedTokens });
        });
        column->addWidget(_withdraw, 0, Qt::AlignRight);
    }
}

// Gives no address both when the service sent none and when nothing is left after cleaning, so the
// callers need a single check.
std::optional<QString> WalletCard::shownAddress() const
{
    const std::optional<QString>& deposit = _inputs.wallet.deposit;
    // One text for the label, the QR code and the clipboard: nothing hidden can reorder it.
    const QString address = deposit ? display_text::copyable(*deposit) : QString();
    if (address.isEmpty())
        return std::nullopt;
    // For EVM coins the checksum is carried by the upper and lower case of the letters, so the
    // address must be shown and copied in exactly this form.
    return isEvmCoin(_inputs.wallet.name) ? toEip55Checksum(address) : address;
}

// Expects the result of shownAddress(), already cleaned and never empty. Besides the box it sets
// the QR view and, for the USD wallet, the network menu and rows that renderNetworkRows() later
// refills.
QWidget* WalletCard::buildDepositBox(const QString& address)
{
    const CoinPresentation coin = coinPresentation(_inputs.wallet.name);
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("depositBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#depositBox { background-color: %1; border-radius: 12px; }")
                           .arg(TavrinoColors::white5().name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* line = new QHBoxLayout;
    line->addWidget(new GlyphView(QStringLiteral("qr-code"), TavrinoColors::white60(), 14));
    line->addWidget(
        walletLabel(QStringLiteral("Deposit Address"), ThemeTextStyle::textCaption()), 1);
    auto* copy = new QPushButton(QStringLiteral("Copy"));
    copy->setIcon(
        TavrinoIcons::leadingIcon(QStringLiteral("copy"), TavrinoColors::white70(), 12, 6));
    copy->setIconSize(QSize(18, 12));
    copy->setCursor(Qt::PointingHandCursor);
    copy->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background-color: %2; border: none;"
                       " border-radius: 10px; padding: 3px 10px; font-size: 12px; }")
            .arg(TavrinoColors::white70().name(QColor::HexArgb),
                TavrinoColors::white10().name(QColor::HexArgb)));
    // The address is captured by value because the parameter is a reference that ends with this
    // call, while the button can be clicked at any later time.
    connect(copy, &QPushButton::clicked, this, [this, address, ticker = coin.ticker] {
        QGuiApplication::clipboard()->setText(address);
        showSnackBar(this, ticker + u" address copied to clipboard"_qs, SnackBarKind::Success,
            SnackBarDuration::OneSecond);
    });
    line->addWidget(copy);
    column->addLayout(line);

    _qr = new QrView(address);
    column->addWidget(_qr, 0, Qt::AlignHCenter);
    // Breaks inside the address, so two columns of cards fit from 720 wide.
    auto* text = new WrappingText(address, ThemeTextStyle::textMono());
    text->setTextAlignment(Qt::AlignHCenter);
    column->addWidget(text);

    if (_inputs.wallet.name == CoinKey::usd && !_inputs.usdNetworks.isEmpty()) {
        auto* divider = new QFrame;
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background-color: %1;")
                                   .arg(TavrinoColors::white10().name(QColor::HexArgb)));
        column->addWidget(divider);
        // With a single network there is nothing to choose, so the menu is left out and only the
        // rows below describe it.
        if (_inputs.usdNetworks.size() >= 2) {
            auto* menuLine = new QHBoxLayout;
            menuLine->addWidget(
                walletLabel(QStringLiteral("Network"), ThemeTextStyle::textCaption()));
            _networkMenu = new QComboBox;
            // Narrower than its longest entry when the card is: the entry is cut.
            _networkMenu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            _networkMenu->setMinimumContentsLength(8);
            for (const json::Object& network : _inputs.usdNetworks) {
                // A network without an id is entered under 0, and one without a name as well is
                // listed as "Network 0".
                const qint64 id = usdNetworkId(network).value_or(0);
                const std::optional<QString> name = json::getString(network, "network");
                _networkMenu->addItem(networkLabelWithStandard(
                                          name.value_or(u"Network "_qs + QString::number(id)), id),
                    id);
            }
            // findData returns -1 when no entry has the id; the clamp turns that into the first
            // entry, matching the fallback in selectedNetwork().
            const int selected = _networkMenu->findData(_selectedNetwork.value_or(0));
            _networkMenu->setCurrentIndex(std::max(0, selected));
            // `activated` fires only for a choice by the user, so setting the index in code does
            // not redraw the rows.
            connect(_networkMenu, &QComboBox::activated, this, [this](int index) {
                _selectedNetwork = _networkMenu->itemData(index).toLongLong();
                renderNetworkRows();
            });
            menuLine->addWidget(_networkMenu, 1);
            column->addLayout(menuLine);
        }
        _networkRows = new QVBoxLayout;
        _networkRows->setSpacing(6);
        column->addLayout(_networkRows);
        renderNetworkRows();
    }
    return box;
}

// The pointer leads into the card's own input list, so it stays valid only while that list is
// unchanged. It is null only when there are no networks; an absent or unmatched selection gives
// the first one.
const json::Object* WalletCard::selectedNetwork() const
{
    if (_inputs.usdNetworks.isEmpty())
        return nullptr;
    for (const json::Object& network : _inputs.usdNetworks) {
        // The selection is tested first because two empty optionals compare equal: without that,
        // no selection would match the first network lacking an id, wherever it stands in the
        // list.
        if (_selectedNetwork && usdNetworkId(network) == _selectedNetwork)
            return &network;
    }
    return &_inputs.usdNetworks.first();
}

// Collects the caption and value pairs for the selected network. A field that is absent or null
// gives no row at all, so the list may come out shorter or empty.
QList<std::pair<QString, QString>> WalletCard::networkRows() const
{
    QList<std::pair<QString, QString>> rows;
    const json::Object* network = selectedNetwork();
    if (!network)
        return rows;
    const json::Value* name = network->if_contains("network");
    if (name && !name->is_null()) {
        QString text = json::textForm(*name);
        if (!text.isEmpty()) {
            if (const std::optional<QString> standard = tokenStandardFor(_selectedNetwork))
                text += u" (" + *standard + u')';
            rows.append({ QStringLiteral("Network"), text });
        }
    }
    if (!_inputs.acceptedTokens.isEmpty())
        rows.append({ QStringLiteral("Accepted tokens"), _inputs.acceptedTokens.join(u", ") });
    const json::Value* confirmations = network->if_contains("deposit_confirmations");
    if (confirmations && !confirmations->is_null()) {
        // A value that cannot be read as a number drops the row instead of showing a made-up
        // count.
        if (const std::optional<qint64> count = json::truncatedNumber(*confirmations))
            rows.append({ QStringLiteral("Confirmations"), QString::number(*count) });
    }
    return rows;
}

// Clears and refills the rows in place, both on the first build and after each menu choice. Cards
// without the USD network section have no rows layout and return at once.
void WalletCard::renderNetworkRows()
{
    if (!_networkRows)
        return;
    // takeAt hands the item over to the caller, so each one has to be deleted here.
    while (QLayoutItem* item = _networkRows->takeAt(0)) {
        if (QLayout* row = item->layout()) {
            // Deleting a layout does not delete the widgets it arranges. The labels are therefore
            // deleted first, or the old rows would stay painted over the new ones.
            while (QLayoutItem* inner = row->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        // For a row this is null, and deleting null does nothing; the row layout is itself the
        // item deleted next.
        delete item->widget();
        delete item;
    }
    for (const auto& [name, value] : networkRows()) {
        auto* row = new QHBoxLayout;
        row->addWidget(walletLabel(name, ThemeTextStyle::textSmall()));
        row->addStretch(1);
        // Network names and tokens come from the service, so they are put through the display
        // filter and shown as plain text.
        row->addWidget(plainLabel(display_text::shown(value),
            ThemeTextStyle::textCaption().withColor(TavrinoColors::white())));
        _networkRows->addLayout(row);
    }
}

// Offers to create an address for a coin that has none. It also creates the button and spinner
// that renderGenerate() switches between idle and busy.
QWidget* WalletCard::buildGenerateBox()
{
    const CoinPresentation coin = coinPresentation(_inputs.wallet.name);
    const QColor colour = QColor::fromRgba(coin.colour);
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("generateBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#generateBox { background-color: %1; border-radius: 12px; }")
                           .arg(TavrinoColors::white5().name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(
        walletLabel(QStringLiteral("No deposit address yet"), ThemeTextStyle::textB4()));
    // A plain label, because the ticker of an unknown coin may be text the service sent.
    QLabel* line
        = plainLabel(u"Generate a "_qs + coin.ticker + u" deposit address to receive funds.",
            ThemeTextStyle::textCaption());
    line->setWordWrap(true);
    column->addWidget(line);
    _generate = new QPushButton;
    _generate->setCursor(Qt::PointingHandCursor);
    _generate->setMinimumHeight(40);
    _generate->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background-color: %1;"
                       " border: none; border-radius: 10px; font-weight: 600; }"
                       " QPushButton:disabled { background-color: %2; }")
            .arg(colour.name(), colour.darker(160).name()));
    _generate->setText(QStringLiteral("Generate address"));
    _generate->setIcon(TavrinoIcons::leadingIcon(QStringLiteral("plus"), Qt::white, 16));
    _generate->setIconSize(QSize(24, 16));
    _generateSpinner = new ButtonSpinner(_generate);
    connect(_generate, &QPushButton::clicked, this, [this] { runDetached(_generateAddress()); });
    column->addWidget(_generate);
    // Sets the idle look, and must come after both the button and its spinner exist.
    renderGenerate();
    return box;
}

// Brings the button in line with `_generating`, so call it after each change of that flag. A card
// without the generate box has no button and is skipped.
void WalletCard::renderGenerate()
{
    if (!_generate)
        return;
    // The kit's busy look: the spinner in place of the caption, the button disabled.
    _generateSpinner->setBusy(_generating);
    _generate->setEnabled(!_generating);
    // The spinner hides the caption, so a screen reader is told what is going on. An empty name
    // lets it fall back to the button's text.
    _generate->setAccessibleName(_generating ? QStringLiteral("Generating...") : QString());
}

// Asks the controller for a new address and then reloads the page. A second call while one is
// running returns at once, as does a call after the controller is gone.
QCoro::Task<void> WalletCard::_generateAddress()
{
    if (_generating || !_controller)
        co_return;
    // Taken before the first suspension: a refresh during the request can replace the cards and
    // destroy this one. After the wait no member may be touched until this pointer has been
    // checked.
    const QPointer<WalletCard> self(this);
    QPointer<WalletController> controller = _controller;
    _generating = true;
    renderGenerate();
    const DepositAddressOutcome outcome
        = co_await controller->_generateAddress(_inputs.wallet.name);
    if (!self || !controller)
        co_return;
    if (outcome.success) {
        // Shown before the reload, while this card still exists to anchor the message.
        showSnackBar(this, outcome.text, SnackBarKind::Success);
        // The reload brings the address in and replaces this card.
        co_await controller->_loadData();
        // No member is touched after the reload, since the card may be gone by now. The busy flag
        // is left set, so the button cannot start a second request while the reload runs.
        co_return;
    }
    // After a failure the card stays in place, so the button is freed for another try.
    _generating = false;
    renderGenerate();
    showSnackBar(this, outcome.text, SnackBarKind::Error);
}

// Takes the cards as children, so they live and die with this area, and starts them in a single
// column.
WalletCardsArea::WalletCardsArea(QList<WalletCard*> cards, QWidget* parent)
    : QWidget(parent)
    , _cards(std::move(cards))
{
    for (WalletCard* card : _cards)
        card->setParent(this);
    arrange(1);
}

void WalletCardsArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The own width counts only until setAvailableWidth() has given one. Inside a resizable scroll
    // area the content is not made narrower than its minimum, so two columns could hold the area
    // wide and the own width would not show that the window shrank.
    if (_available < 0)
        arrange(width() >= twoColumnWidth ? 2 : 1);
}

void WalletCardsArea::setAvailableWidth(int width)
{
    _available = width;
    arrange(width >= twoColumnWidth ? 2 : 1);
}

// Deals the cards into the given number of columns. An unchanged count returns early, so dragging
// the window edge rebuilds nothing until the width crosses the threshold.
void WalletCardsArea::arrange(int columns)
{
    if (columns == _columns)
        return;
    _columns = columns;
    // A widget accepts a new layout only once the old one is gone. Deleting it leaves the cards
    // alive, as they belong to this widget.
    delete layout();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    QList<QVBoxLayout*> stacks;
    for (int i = 0; i < columns; ++i) {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(12);
        row->addLayout(stack, 1);
        stacks.append(stack);
    }
    // Cards are dealt in turn: with five cards and two columns, 0, 2 and 4 go left and 1 and 3 go
    // right. With one column the order is unchanged.
    for (int i = 0; i < _cards.size(); ++i)
        stacks[i % columns]->addWidget(_cards[i]);
    // The stretch takes up the spare height, so the shorter column keeps its cards at the top
    // instead of spreading them.
    for (QVBoxLayout* stack : stacks)
        stack->addStretch(1);
}

WalletScreen::WalletScreen(QWidget* parent)
    : WalletScreen(WalletController::Services::fromRegistry(), parent)
{
}

// Builds the parts that last for the life of the page: header, placeholders, scroll area and fade.
// The scroll area stays empty until the first load, and nothing is requested before the page is
// shown.
WalletScreen::WalletScreen(WalletController::Services services, QWidget* parent)
    : QWidget(parent)
    , _controller(new WalletController(std::move(services), this))
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* headerBar = new QWidget;
    QHBoxLayout* header = page_header::row(headerBar);
    page->addWidget(headerBar);
    // Under the header the wallet keeps its wider margins.
    auto* column = new QVBoxLayout;
    column->setContentsMargins(24, 6, 24, 0);
    column->setSpacing(16);
    page->addLayout(column, 1);

    header->addWidget(page_header::glyph(QStringLiteral("wallet"), TavrinoColors::accent()));
    header->addWidget(page_header::title(QStringLiteral("Wallet")));
    header->addStretch(1);
    _history = page_header::textButton(QStringLiteral("receipt"), QStringLiteral("History"));
    connect(_history, &QPushButton::clicked, this, &WalletScreen::openHistory);
    header->addWidget(_history);
    _refresh = new QToolButton;
    _refresh->setToolTip(QStringLiteral("Refresh"));
    _refresh->setIcon(
        TavrinoIcons::icon(QStringLiteral("refresh-cw"), TavrinoColors::white70(), 18));
    _refresh->setIconSize(QSize(18, 18));
    _refresh->setAutoRaise(true);
    _refresh->setCursor(Qt::PointingHandCursor);
    connect(_refresh, &QToolButton::clicked, this, [this] {
        if (_controller->usable())
            runDetached(_controller->_loadData());
    });
    header->addWidget(_refresh);

    _body = new QStackedWidget;
    column->addWidget(_body, 1);

    _skeleton = new QWidget;
    auto* skeletons = new QVBoxLayout(_skeleton);
    skeletons->setContentsMargins(0, 0, 0, 0);
    skeletons->setSpacing(12);
    const int heights[] = { 130, 100, 100, 80 };
    for (int i = 0; i < 4; ++i) {
        skeletons->addWidget(new WalletSkeletonCard(heights[i]));
        if (i == 0)
            skeletons->addSpacing(4);
    }
    skeletons->addStretch(1);
    _body->addWidget(_skeleton);

    _scroll = new QScrollArea;
    useThinScrollBars(_scroll);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->viewport()->setAutoFillBackground(false);
    _body->addWidget(_scroll);
    // The cards choose their columns from the viewport's width, which also changes without a
    // resize of the page, for instance when a scroll bar takes up room.
    _scroll->viewport()->installEventFilter(this);
    _fade = new QGraphicsOpacityEffect(_scroll);
    _fade->setOpacity(1.0);
    // The scroll area takes ownership of the effect. The animation below only writes its opacity,
    // which stays at 1 between loads.
    _scroll->setGraphicsEffect(_fade);
    _fadeIn = new QVariantAnimation(this);
    _fadeIn->setStartValue(0.0);
    _fadeIn->setEndValue(1.0);
    _fadeIn->setEasingCurve(QEasingCurve::OutCubic);
    connect(_fadeIn, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { _fade->setOpacity(value.toDouble()); });

    // The two signals have separate jobs: `changed` only switches the visible page, while `loaded`
    // rebuilds the content, passes the new balance to the withdraw dialog and plays the fade.
    connect(_controller, &WalletController::changed, this, &WalletScreen::render);
    connect(_controller, &WalletController::loaded, this, [this] {
        renderContent();
        renderWithdrawBalance();
        // Starting an animation that is already running does nothing, so it is stopped first; a
        // load that ends during an earlier fade then begins again from transparent.
        _fadeIn->stop();
        _fadeIn->setDuration(UiTiming::scaled(400));
        _fadeIn->start();
    });
    render();
}

WalletScreen::~WalletScreen() = default;

void WalletScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first load waits for the first show. If the controller is not usable yet, the flag stays
    // unset and the next show tries again.
    if (_started || !_controller->usable())
        return;
    _started = true;
    runDetached(_controller->_loadData());
}

// Watches the viewport only for its new width and passes the event on to the base class. Before
// the first load there are no cards to tell.
bool WalletScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize && _cards)
        _cards->setAvailableWidth(_scroll->viewport()->width());
    return QWidget::eventFilter(watched, event);
}

QWidget* WalletScreen::currentBody() const { return _body->currentWidget(); }

// Chooses the page by priority: loading, then error, then content. A reload therefore covers the
// old balances with the placeholders, though the old content stays in the scroll area until it is
// replaced.
void WalletScreen::render()
{
    if (_controller->loading()) {
        _body->setCurrentWidget(_skeleton);
        return;
    }
    if (const std::optional<QString>& error = _controller->error()) {
        // A new error widget is made each time because the message may differ. removeWidget does
        // not delete the old one, and deleteLater is used because this can run from that widget's
        // own retry callback.
        if (_error) {
            _body->removeWidget(_error);
            _error->deleteLater();
        }
        _error = new ErrorStateWidget(QStringLiteral("Failed to load wallet"), *error, [this] {
            if (_controller->usable())
                runDetached(_controller->_loadData());
        });
        _body->addWidget(_error);
        _body->setCurrentWidget(_error);
        return;
    }
    // Before the first load there is no content, and the stack stays on the placeholders, which
    // were added first.
    if (_content)
        _body->setCurrentWidget(_scroll);
}

// Builds a complete new column from the controller's bundle and swaps it in at the end. The member
// pointers to the banner, total, cards and prices are redirected along the way, so they refer to
// the new widgets.
void WalletScreen::renderContent()
{
    const BalancesBundle& bundle = _controller->bundle();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(16);

    // A balance the service sent as null shows as the dash, here and in the total; the banner
    // says why.
    _banner = new PartialDataBanner;
    _banner->setVisible(_controller->partial());
    column->addWidget(_banner);

    QFrame* portfolio = walletCard();
    auto* portfolioRow = new QHBoxLayout(portfolio);
    portfolioRow->setContentsMargins(20, 20, 20, 20);
    portfolioRow->setSpacing(16);
    portfolioRow->addWidget(iconSquare(QStringLiteral("banknote"), TavrinoColors::accent(), 48));
    auto* totals = new QVBoxLayout;
    totals->setSpacing(4);
    totals->addWidget(
        walletLabel(QStringLiteral("Total Portfolio"), ThemeTextStyle::textCaption()));
    _portfolio = walletLabel(Format::dollars(_controller->usdTotal(), 2),
        ThemeTextStyle::textH3().withColor(TavrinoColors::white()));
    totals->addWidget(_portfolio);
    totals->addWidget(walletLabel(
        QStringLiteral("USD equivalent across all wallets"), ThemeTextStyle::textSmall()));
    portfolioRow->addLayout(totals, 1);
    column->addWidget(portfolio);

    QList<WalletCard*> cards;
    for (const WalletInfo& wallet : bundle.wallets) {
        // Filled in by position, so the order must follow the struct's fields. The limits start
        // empty and are set only when the bundle has an entry for this coin, which keeps "no
        // limits known" apart from limits of zero.
        WalletCardInputs inputs { wallet, _controller->unitPrice(wallet.name),
            bundle.mexalNetworkId, bundle.mexalWithdrawalFee, std::nullopt, bundle.usdNetworks,
            bundle.availableTokens };
        const auto limits = bundle.limits.constFind(wallet.name);
        if (limits != bundle.limits.cend())
            inputs.limits = *limits;
        auto* walletCard
            = new WalletCard(std::move(inputs), QPointer<WalletController>(_controller));
        // The page owns the dialog: every load replaces the cards, and the dialog with its typed
        // fields must outlive that.
        connect(walletCard, &WalletCard::withdrawRequested, this, &WalletScreen::openWithdraw);
        cards.append(walletCard);
    }
    _cards = new WalletCardsArea(std::move(cards));
    // Given at once, so the cards have the right number of columns from the start without waiting
    // for a viewport resize.
    _cards->setAvailableWidth(_scroll->viewport()->width());
    column->addWidget(_cards);

    QFrame* prices = walletCard();
    auto* priceColumn = new QVBoxLayout(prices);
    priceColumn->setContentsMargins(20, 16, 20, 16);
    priceColumn->setSpacing(10);
    auto* title = new QHBoxLayout;
    title->addWidget(new GlyphView(QStringLiteral("chart-column"), TavrinoColors::accent(), 18));
    title->addWidget(walletLabel(QStringLiteral("Market Prices"), ThemeTextStyle::textB3()), 1);
    priceColumn->addLayout(title);
    // The old labels go away with the old content, so their pointers must not stay in the list.
    _prices.clear();
    // These two prices are listed whether or not the user has a wallet in the coin.
    for (const QString& coinKey : { CoinKey::bitcoin, CoinKey::mexal }) {
        const CoinPresentation coin = coinPresentation(coinKey);
        auto* row = new QHBoxLayout;
        row->addWidget(new GlyphView(coin.icon, QColor::fromRgba(coin.colour), 16));
        row->addWidget(walletLabel(coin.displayName + u" (" + coin.ticker + u')',
                           ThemeTextStyle::textCaption()),
            1);
        // A price missing from the map counts as 0, and priceText() decides how that is written.
        const double value = _controller->prices().value(coin.priceKey.value_or(QString()), 0);
        QLabel* price = walletLabel(WalletController::priceText(value),
            ThemeTextStyle::textB4().withColor(TavrinoColors::white()));
        row->addWidget(price);
        _prices.append(price);
        priceColumn->addLayout(row);
    }
    column->addWidget(prices);
    column->addStretch(1);

    // setWidget would delete the previous content immediately. Taking it out and using deleteLater
    // keeps the old cards alive until control is back in the event loop, as one of their own
    // handlers may have led here.
    QWidget* old = _scroll->takeWidget();
    if (old)
        old->deleteLater();
    _content = content;
    _scroll->setWidget(content);
    _body->setCurrentWidget(_scroll);
}

QString WalletScreen::portfolioText() const { return _portfolio ? _portfolio->text() : QString(); }

QStringList WalletScreen::priceTexts() const
{
    QStringList texts;
    for (QLabel* price : _prices)
        texts.append(price->text());
    return texts;
}

// Opens the dialog over the page and keeps its controller, so that later loads can update the
// balance in it.
void WalletScreen::openWithdraw(const WithdrawDialogInputs& inputs)
{
    // While the balances are being read the cards may show what is no longer there.
    if (_controller->loading())
        return;
    OverlayDialog* dialog = WithdrawDialog::open(this, inputs);
    WithdrawController* withdraw = dialog->findChild<WithdrawDialog*>()->controller();
    _withdraw = withdraw;
    // The dialog's controller is captured as a raw pointer; it is the sender of the signal, so it
    // exists whenever this runs.
    connect(withdraw, &WithdrawController::fundsMayHaveMoved, this, [this, withdraw] {
        if (!_controller->usable())
            return;
        // Must come before the load, so the dialog is already waiting when renderWithdrawBalance()
        // delivers the figure. The check above returns first, so the dialog is not left waiting
        // when no load will start.
        withdraw->awaitBalance();
        runDetached(_controller->_loadData());
    });
}

// Runs after each successful load and finds the dialog's wallet by its coin key. If the coin is
// missing from the bundle or its balance is NaN, the dialog is told nothing.
void WalletScreen::renderWithdrawBalance()
{
    if (!_withdraw)
        return;
    const QString coin = _withdraw->inputs().coinKey;
    for (const WalletInfo& wallet : _controller->bundle().wallets) {
        // A balance the service sent as null is no figure to withdraw against.
        if (wallet.name == coin && !std::isnan(wallet.balance))
            _withdraw->setBalance(wallet.balance);
    }
}

// The navigator is looked up at the time of the click, from where the page then sits; outside of
// one the button does nothing.
void WalletScreen::openHistory()
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        return;
    navigator->push(new TransactionsScreen);
}
