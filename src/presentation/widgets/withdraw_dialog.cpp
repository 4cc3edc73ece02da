/*
 * Builds the withdraw form and keeps it in step with its controller. Edits and menu choices go to
 * the controller, whose changed signal renders the widgets again from its state; the typed text is
 * never written back. Success dismisses the overlay, while Cancel and the close button first ask
 * whether leaving is allowed. Opening wires the outcome notice and the backdrop before the
 * controller starts. If the dialog is destroyed during a submission, the controller is handed to
 * the snack bar host and deletes itself once settled.
 */
#include "presentation/widgets/withdraw_dialog.h"

#include "domain/entities/coin_vocabulary.h"
#include "platform/async.h"
#include "platform/ui/progress_ring.h"
#include "presentation/kit/dialog_buttons.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The label text serves three times: as the visible title, as the object name for lookups and as
// the accessible name. Changing a label therefore also changes the name by which the field is
// found.
QLineEdit* addField(QVBoxLayout* column, const QString& label)
{
    auto* title = new QLabel(label);
    ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()).apply(title);
    auto* field = new QLineEdit;
    field->setObjectName(label);
    field->setAccessibleName(label);
    title->setBuddy(field);
    column->addWidget(title);
    column->addWidget(field);
    return field;
}

// Returns only the value label, still empty, for renderBreakdown to fill. It carries the row's
// label as its object name; the caption beside it never changes.
QLabel* addBreakdownRow(QVBoxLayout* box, const QString& label)
{
    auto* row = new QHBoxLayout;
    auto* name = new QLabel(label);
    ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()).apply(name);
    auto* value = new QLabel;
    value->setObjectName(label);
    ThemeTextStyle::textMono().withSize(13).apply(value);
    row->addWidget(name);
    row->addStretch(1);
    row->addWidget(value);
    box->addLayout(row);
    return value;
}

} // namespace

OverlayDialog* WithdrawDialog::open(
    QWidget* owner, WithdrawDialogInputs inputs, WithdrawController::Services services)
{
    auto* content = new WithdrawDialog(std::move(inputs), std::move(services));
    OverlayDialogOptions options;
    options.maxWidth = 420;
    options.background = QColor::fromRgba(0xFF1E1E1E);
    options.cornerRadius = 16;
    OverlayDialog* dialog = OverlayDialog::open(owner, content, options);
    // The window's snack bars outlive the dialog: an outcome that arrives late still shows.
    QPointer<SnackBarHost> host(SnackBarHost::of(owner));
    // The callback holds the host through a QPointer, so an outcome arriving after the window has
    // gone is dropped instead of reaching a deleted host.
    content->controller()->setOutcomeNotice([host](const QString& text, bool success) {
        if (host)
            host->show({ text, success ? SnackBarKind::Success : SnackBarKind::Error,
                SnackBarDuration::FourSeconds, {}, {} });
    });
    QPointer<OverlayDialog> handle(dialog);
    // Whether a click on the backdrop closes the dialog is decided again at each change, by the
    // same canDismiss that leave() asks. The dialog is the connection's context, so the connection
    // ends with it.
    connect(content->controller(), &WithdrawController::changed, dialog, [handle, content] {
        if (handle)
            handle->setBarrierDismissible(content->controller()->canDismiss());
    });
    // Started after the connections are in place, so a change or outcome it reports straight away
    // is not missed.
    content->controller()->start();
    return dialog;
}

WithdrawDialog::WithdrawDialog(
    WithdrawDialogInputs inputs, WithdrawController::Services services, QWidget* parent)
    : QWidget(parent)
    , _controller(new WithdrawController(std::move(inputs), std::move(services), this))
{
    setObjectName(QStringLiteral("withdrawDialog"));
    // The argument has been moved into the controller, so the inputs are read from the
    // controller's copy from here on.
    const WithdrawDialogInputs& in = _controller->inputs();
    const QColor coinColour = QColor::fromRgba(in.colour);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    auto* arrow = new QLabel;
    arrow->setPixmap(
        TavrinoIcons::pixmap(QStringLiteral("send"), coinColour, 20, devicePixelRatioF()));
    auto* title = new QLabel(u"Withdraw " + in.ticker);
    title->setObjectName(QStringLiteral("dialogTitle"));
    ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white()).apply(title);
    _close = new QToolButton;
    _close->setObjectName(QStringLiteral("withdrawClose"));
    _close->setIcon(TavrinoIcons::icon(QStringLiteral("x"), TavrinoColors::white60(), 18));
    _close->setAutoRaise(true);
    _close->setAccessibleName(QStringLiteral("Close"));
    titleRow->addWidget(arrow);
    titleRow->addWidget(title, 1);
    titleRow->addWidget(_close);
    column->addLayout(titleRow);

    _available = new QLabel(_controller->availableText());
    _available->setObjectName(QStringLiteral("withdrawAvailable"));
    ThemeTextStyle::textCaption().apply(_available);
    column->addWidget(_available);

    _address = addField(column, QStringLiteral("Destination address"));
    _amount = addField(column, QStringLiteral("Amount"));
    _amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);

    _feeLine = new QLabel;
    _feeLine->setObjectName(QStringLiteral("withdrawFeeLine"));
    ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()).apply(_feeLine);
    column->addWidget(_feeLine);
    _breakdown = new QFrame;
    _breakdown->setObjectName(QStringLiteral("withdrawBreakdown"));
    _breakdown->setStyleSheet(
        QStringLiteral("QFrame#withdrawBreakdown { border: 1px solid %1; border-radius: 8px; }")
            .arg(TavrinoTheme::css(TavrinoColors::white10())));
    auto* box = new QVBoxLayout(_breakdown);
    box->setContentsMargins(12, 8, 12, 8);
    _send = addBreakdownRow(box, QStringLiteral("You send"));
    _send->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 700;").arg(TavrinoTheme::css(coinColour)));
    _fee = addBreakdownRow(box, QStringLiteral("Fee"));
    _total = addBreakdownRow(box, QStringLiteral("Total deducted"));
    column->addWidget(_breakdown);

    _code = addField(column, QStringLiteral("2FA code"));
    _code->setMaxLength(6);
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    // The pattern also matches empty text, so the field can be cleared. Together with the length
    // limit it admits zero to six digits; whether a code is complete is not decided here.
    _code->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), _code));

    _error = new QLabel;
    _error->setObjectName(QStringLiteral("dialogError"));
    _error->setWordWrap(true);
    // Without this, QLabel guesses the format, and an error text that looks like markup would be
    // rendered as such.
    _error->setTextFormat(Qt::PlainText);
    ThemeTextStyle::textSmall().withColor(TavrinoColors::error()).apply(_error);
    column->addWidget(_error);

    _networkRing = new ProgressRing(16, TavrinoColors::accent());
    column->addWidget(_networkRing, 0, Qt::AlignLeft);
    // The wording is chosen once from the coin. For coins other than these two, renderNetworks
    // keeps the label hidden.
    _networkMissing
        = new QLabel(in.coinKey == CoinKey::usd ? QStringLiteral("No EVM networks available.")
                                                : QStringLiteral("MEXAL network unavailable."));
    _networkMissing->setObjectName(QStringLiteral("withdrawNetworkMissing"));
    ThemeTextStyle::textSmall().withColor(TavrinoColors::error()).apply(_networkMissing);
    column->addWidget(_networkMissing);
    _networkMenus = new QWidget;
    auto* menus = new QVBoxLayout(_networkMenus);
    menus->setContentsMargins(0, 0, 0, 0);
    menus->setSpacing(6);
    // The first pass stores its menu in _networks and the second in _assets, picked by comparing
    // the name, so renaming "Network" here means changing that comparison too.
    for (const QString& name : { QStringLiteral("Network"), QStringLiteral("Asset") }) {
        auto* label = new QLabel(name);
        ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()).apply(label);
        auto* menu = new QComboBox;
        menu->setObjectName(name);
        menu->setAccessibleName(name);
        label->setBuddy(menu);
        menus->addWidget(label);
        menus->addWidget(menu);
        (name == u"Network" ? _networks : _assets) = menu;
    }
    column->addWidget(_networkMenus);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    _cancel = secondaryButton(QStringLiteral("Cancel"));
    _withdraw = new QPushButton(QStringLiteral("Withdraw"));
    _withdraw->setObjectName(QStringLiteral("withdrawButton"));
    _withdraw->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; padding: 10px; }")
                                 .arg(TavrinoTheme::css(coinColour)));
    // The ring is a child of the button but in no layout, so render() has to place it by hand.
    _withdrawRing = new ProgressRing(16, TavrinoColors::white(), _withdraw);
    _withdrawRing->hide();
    buttons->addWidget(_cancel, 1);
    buttons->addWidget(_withdraw, 1);
    column->addLayout(buttons);
    setFocusProxy(_address);

    connect(_address, &QLineEdit::textChanged, _controller, &WithdrawController::setAddress);
    connect(_amount, &QLineEdit::textChanged, _controller, &WithdrawController::setAmount);
    connect(_code, &QLineEdit::textChanged, _controller, &WithdrawController::setCode);
    // Index -1 means the menu has no current item, and there is no id to read then. The id comes
    // from the item's data, not from its label.
    connect(_networks, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!_renderingMenus && index >= 0)
            _controller->selectNetwork(_networks->itemData(index).toLongLong());
    });
    // Unlike the network menu, an empty selection is passed on, as an empty asset name.
    connect(_assets, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!_renderingMenus)
            _controller->selectAsset(index >= 0 ? _assets->itemText(index) : QString());
    });
    connect(_withdraw, &QPushButton::clicked, this, [this] { runDetached(_controller->submit()); });
    connect(_cancel, &QPushButton::clicked, this, &WithdrawDialog::leave);
    connect(_close, &QToolButton::clicked, this, &WithdrawDialog::leave);
    connect(_controller, &WithdrawController::changed, this, &WithdrawDialog::render);
    // Dismisses directly instead of through leave(), so success closes the dialog without asking
    // canDismiss.
    connect(_controller, &WithdrawController::succeeded, this, [this] {
        if (OverlayDialog* dialog = OverlayDialog::of(this))
            dialog->dismiss();
    });
    // Shows the controller's initial state; later renders follow its changed signal.
    render();
}

// Runs before the base class deletes the children. The controller is a child, so moving it to
// another parent here is what lets it outlive the dialog; otherwise it is destroyed with the other
// children.
WithdrawDialog::~WithdrawDialog()
{
    if (_controller->isSubmitting()) {
        // The withdrawal in flight keeps its controller, under the window's snack bars, until its
        // outcome has been shown there.
        _controller->setParent(SnackBarHost::of(window()));
        // Deletion is deferred to the event loop, so the controller is not destroyed inside its
        // own signal.
        connect(_controller, &WithdrawController::settled, _controller, &QObject::deleteLater);
    }
    // Told in both cases, while the controller still exists: an idle one is deleted only after
    // this body ends.
    _controller->dismiss();
}

// isHidden() reports the label's own hidden flag, whereas isVisible() would also be false while a
// parent is not shown. The text can thus be read before the dialog appears.
QString WithdrawDialog::errorText() const
{
    return _error->isHidden() ? QString() : _error->text();
}

void WithdrawDialog::leave()
{
    if (!_controller->canDismiss())
        return;
    if (OverlayDialog* dialog = OverlayDialog::of(this))
        dialog->dismiss();
}

// Safe to repeat at every change: it reads the state from the controller and leaves the typed text
// alone, so the cursor stays put and no textChanged signal comes back from here.
void WithdrawDialog::render()
{
    const bool busy = _controller->isSubmitting();
    for (QWidget* input : std::initializer_list<QWidget*> {
             _address, _amount, _code, _networks, _assets, _close, _cancel })
        input->setEnabled(!busy);
    // After a withdrawal that may have moved funds, the next waits for the balance re-read.
    _withdraw->setEnabled(_controller->canSubmit());
    _available->setText(_controller->availableText());
    _withdraw->setText(busy ? QString() : QStringLiteral("Withdraw"));
    _withdrawRing->setVisible(busy);
    // Centres the ring over the blanked caption: a button of 180 by 36 and a ring of 16 by 16 give
    // the position 82, 10.
    if (busy)
        _withdrawRing->move((_withdraw->width() - _withdrawRing->width()) / 2,
            (_withdraw->height() - _withdrawRing->height()) / 2);
    _address->setPlaceholderText(_controller->addressHint());
    const auto error = _controller->error();
    _error->setText(error.value_or(QString()));
    _error->setVisible(error.has_value());
    renderBreakdown();
    renderNetworks();
}

// The fee line and the breakdown are optional independently of each other. Without rows the frame
// is hidden and its old amounts stay in the labels, unseen until new rows overwrite them.
void WithdrawDialog::renderBreakdown()
{
    const auto rows = _controller->breakdownRows();
    const auto feeLine = _controller->feeLine();
    _feeLine->setText(feeLine.value_or(QString()));
    _feeLine->setVisible(feeLine.has_value());
    _breakdown->setVisible(rows.has_value());
    if (rows) {
        _send->setText(rows->send);
        _fee->setText(rows->fee);
        _total->setText(rows->total);
    }
}

void WithdrawDialog::renderNetworks()
{
    const QString coin = _controller->inputs().coinKey;
    const bool usd = coin == CoinKey::usd;
    const bool mexal = coin == CoinKey::mexal;
    const bool loading = _controller->isNetworkLoading();
    _networkRing->setVisible((usd || mexal) && loading);
    // While loading, nothing counts as missing, so an empty list does not flash the error.
    // Afterwards USD lacks a network when its list is empty, MEXAL when no network id is selected.
    const bool missing = !loading
        && ((usd && _controller->usdNetworks().isEmpty())
            || (mexal && !_controller->selectedNetworkId()));
    _networkMissing->setVisible(missing);
    _networkMenus->setVisible(usd && !loading && !missing);
    if (!usd)
        return;
    // Refilling emits currentIndexChanged: clear() reports -1 and the first added item becomes
    // current. With ids 5 and 9 and 9 selected, adding 5 would otherwise choose 5 in the
    // controller. The flag keeps both handlers quiet until the menus match the controller again.
    _renderingMenus = true;
    _networks->clear();
    for (const WithdrawNetworkEntry& entry : _controller->networkEntries()) {
        _networks->addItem(entry.label, entry.id);
        if (entry.id == _controller->selectedNetworkId().value_or(-1))
            _networks->setCurrentIndex(_networks->count() - 1);
    }
    _assets->clear();
    _assets->addItems(_controller->assetEntries());
    // Text that matches no item leaves the current one in place, as the menu is not editable.
    _assets->setCurrentText(_controller->selectedAsset());
    _renderingMenus = false;
}
