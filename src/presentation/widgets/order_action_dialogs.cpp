/*
 * Builds the dialogs in which a user cancels an order, sets a new spot price or picks an overclock
 * profile, on one shared frame of title, content and two buttons. Each subclass fills content()
 * and connects the confirm button itself, while the base class ties the close button to dismiss().
 * An answer leaves through finish(), which hands it to the enclosing overlay. The cancel and spot
 * price dialogs send no request themselves. The overclock dialog talks to the repository in two
 * coroutines, keeps its state in members and redraws from them through _buildContent(), which has
 * to run after each change of that state.
 */
#include "presentation/widgets/order_action_dialogs.h"

#include "core/utils/number_format.h"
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
#include "presentation/widgets/glyph_view.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The label starts without a parent and gets one when the layout it is put in belongs to a widget,
// so a caller has to add it to a layout.
QLabel* wrappingLabel(const QString& text, const TextStyle& style)
{
    auto* label = new QLabel(text);
    // QLabel guesses the format by default, so a profile label that contains something like <b>
    // would be drawn as markup instead of as its characters.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    style.apply(label);
    return label;
}

// One profile: a radio mark, the label and its price under it.
class ProfileRow : public QAbstractButton {
public:
    ProfileRow(const QString& label, const QString& price, QWidget* parent = nullptr)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // The button's own text stays empty because the label is a child widget, so assistive
        // tools need the name set here.
        setAccessibleName(label);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        column->addWidget(wrappingLabel(
            label, ThemeTextStyle::textB4().withWeight(600).withColor(TavrinoColors::white())));
        auto* priceLabel
            = wrappingLabel(price, ThemeTextStyle::textSmall().withColor(TavrinoColors::white40()));
        priceLabel->setObjectName(QStringLiteral("profilePrice"));
        // The button's own text colour would otherwise win over the label's.
        priceLabel->setStyleSheet(
            QStringLiteral("color: %1;").arg(TavrinoTheme::css(TavrinoColors::white40())));
        column->addWidget(priceLabel);
        auto* row = new QHBoxLayout(this);
        // The left margin of 40 keeps the labels clear of the radio mark from paintEvent():
        // centred at x 22 with radius 8 and a pen 2 wide, it reaches to 31.
        row->setContentsMargins(40, 10, 12, 10);
        row->addLayout(column, 1);
    }
    // Selection is a flag of this class, apart from QAbstractButton's checked state, so a click
    // alone does not change it. OverclockDialog::_buildContent() sets it from the chosen profile
    // whenever it makes the rows.
    void setSelected(bool selected)
    {
        _selected = selected;
        update();
    }
    bool isSelected() const { return _selected; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // A pen is centred on its path, so the half-pixel inset keeps the 1 px outline wholly
        // inside the widget. Without it the outer half would be clipped.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        const QColor accent = TavrinoColors::accent();
        painter.fillPath(
            path, _selected ? TavrinoColors::withAlpha(accent, 0x1F) : TavrinoColors::white5());
        painter.setPen(
            QPen(_selected ? TavrinoColors::withAlpha(accent, 0x80) : TavrinoColors::white10(), 1));
        painter.drawPath(path);
        const QPointF centre(22, height() / 2.0);
        painter.setPen(QPen(_selected ? accent : TavrinoColors::white40(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, 8, 8);
        if (_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent);
            painter.drawEllipse(centre, 4.5, 4.5);
        }
    }

private:
    bool _selected = false;
};

} // namespace

// ---- the shared frame ----

OrderActionDialog::OrderActionDialog(const QString& glyph, const QColor& glyphColor,
    const QString& title, const QString& closeText, const QString& confirmText, QWidget* parent)
    : QWidget(parent)
    , _content(new QVBoxLayout)
    , _close(secondaryButton(closeText))
    , _confirm(new QPushButton(confirmText))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(16);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new GlyphView(glyph, glyphColor, 22));
    auto* heading = wrappingLabel(
        title, ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white()));
    heading->setObjectName(QStringLiteral("dialogTitle"));
    head->addWidget(heading, 1);
    column->addLayout(head);
    // The content layout goes in empty at this point. Subclass constructors run later, and what
    // they add still lands between the title and the buttons.
    _content->setSpacing(12);
    column->addLayout(_content);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    _confirm->setStyleSheet(QStringLiteral("QPushButton { padding: 10px 20px; min-width: 72px; }"));
    actions->addWidget(_close);
    actions->addWidget(_confirm);
    column->addLayout(actions);
    connect(_close, &QPushButton::clicked, this, &OrderActionDialog::dismiss);
}

// Does nothing when the dialog sits in no overlay or the overlay is already closing. The second
// case matters for a repeated click, or for a request that completes after the user has closed the
// dialog.
void OrderActionDialog::finish(const QVariant& result)
{
    if (OverlayDialog* dialog = OverlayDialog::of(this); dialog && !dialog->isClosing())
        dialog->closeWith(result);
}

// Has the same guard as finish() but passes no result, which keeps "Keep" distinct from a
// confirmed cancellation with a rating of 0.
void OrderActionDialog::dismiss()
{
    if (OverlayDialog* dialog = OverlayDialog::of(this); dialog && !dialog->isClosing())
        dialog->dismiss();
}

// ---- cancel ----

int CancelOrderDialog::initialRating(const Order& order, bool askRating)
{
    // A past rating of 3.5 gives 4, 4.4 gives 4, 7 is cut to 5 and a negative one becomes 0. When
    // no rating is asked for, the stored one is ignored and the dialog answers 0.
    if (!askRating || !order.myPastRating)
        return 0;
    // std::round takes halves away from zero.
    return static_cast<int>(std::clamp(std::round(*order.myPastRating), 0.0, 5.0));
}

// The member order matters: _order is filled first, and _rating is computed from _order because
// the parameter has been moved from by then. The dialog holds its own copy, so later changes to
// the caller's order do not reach it.
CancelOrderDialog::CancelOrderDialog(Order order, bool askRating, QWidget* parent)
    : OrderActionDialog(QStringLiteral("triangle-alert"), TavrinoColors::warning(),
        QStringLiteral("Cancel Order"), QStringLiteral("Keep"), QStringLiteral("Cancel Order"),
        parent)
    , _order(std::move(order))
    , _askRating(askRating)
    , _rating(initialRating(_order, askRating))
{
    setObjectName(QStringLiteral("cancelOrderDialog"));
    auto* text = wrappingLabel(QStringLiteral("Cancel order #") + QString::number(_order.id)
            + QStringLiteral(" on server #") + QString::number(_order.si)
            + QStringLiteral("?\n\nThis action cannot be undone."),
        ThemeTextStyle::textCaption().withColor(TavrinoColors::white70()));
    text->setObjectName(QStringLiteral("dialogText"));
    content()->addWidget(text);
    if (_askRating) {
        // A stored rating of 0 counts as not rated, so the caption then asks for a first rating.
        const bool rated = _order.myPastRating && *_order.myPastRating > 0;
        _caption = wrappingLabel(
            rated ? QStringLiteral("Update your rating") : QStringLiteral("Rate this machine"),
            ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()));
        content()->addWidget(_caption);
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        // Stars are numbered from 1 but stored from index 0. The append order has to follow n,
        // because _renderStars() and star() look up star n at index n - 1.
        for (int n = 1; n <= 5; ++n) {
            auto* star = new QToolButton;
            star->setObjectName(QStringLiteral("star%1").arg(n));
            star->setAccessibleName(QStringLiteral("%1 stars").arg(n));
            star->setAutoRaise(true);
            star->setIconSize(QSize(28, 28));
            star->setCursor(Qt::PointingHandCursor);
            connect(star, &QToolButton::clicked, this, [this, n] { _tapStar(n); });
            row->addWidget(star);
            _stars.append(star);
        }
        row->addStretch(1);
        content()->addLayout(row);
        _renderStars();
    }
    // The colour rule is appended to the sheet set by the base class. Replacing that sheet would
    // drop the button's padding and minimum width.
    confirmButton()->setStyleSheet(confirmButton()->styleSheet()
        + QStringLiteral("QPushButton { background-color: %1; }")
              .arg(TavrinoTheme::css(TavrinoColors::error())));
    // The rating is read at the moment of the click, so the answer matches the stars as they are
    // then lit.
    connect(confirmButton(), &QPushButton::clicked, this, [this] { finish(_rating); });
}

OverlayDialog* CancelOrderDialog::open(QWidget* owner, const Order& order, bool askRating)
{
    return OverlayDialog::open(owner, new CancelOrderDialog(order, askRating));
}

// The caption label exists only when a rating is asked for; otherwise the text is empty.
QString CancelOrderDialog::caption() const { return _caption ? _caption->text() : QString(); }

// A tap on the star that equals the current rating clears it: at 3, tapping star 3 gives 0, while
// tapping star 2 gives 2. That is how a user gets back to no rating.
void CancelOrderDialog::_tapStar(int n)
{
    _rating = _rating == n ? 0 : n;
    _renderStars();
}

// Lights the stars up to the rating, so 3 fills stars 1 to 3. The "lit" property repeats the state
// in a form that can be read without comparing icons.
void CancelOrderDialog::_renderStars()
{
    for (int n = 1; n <= _stars.size(); ++n) {
        const bool lit = _rating >= n;
        QToolButton* star = _stars[n - 1];
        star->setIcon(
            TavrinoIcons::icon(lit ? QStringLiteral("star-filled") : QStringLiteral("star"),
                lit ? TavrinoColors::accent() : TavrinoColors::white40(), 28));
        star->setProperty("lit", lit);
    }
}

// ---- spot price ----

QString SpotPriceDialog::_currencyLabel(const QString& coinKey)
{
    if (coinKey == CoinKey::mexal)
        return QStringLiteral("MEXAL");
    if (coinKey == CoinKey::bitcoin)
        return QStringLiteral("BTC");
    if (coinKey == CoinKey::usd)
        return QStringLiteral("USD");
    return coinKey;
}

std::optional<double> SpotPriceDialog::parsePrice(const QString& text)
{
    QString plain = text.trimmed();
    plain.replace(u',', u'.');
    static const QRegularExpression decimal(QStringLiteral(R"(^[0-9]*\.?[0-9]*$)"));
    if (plain.isEmpty() || plain == u"." || !decimal.match(plain).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The C locale fixes the point as the decimal sign whatever the user's system settings are.
    const double price = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(price) || price <= 0 || price > 1000000)
        return std::nullopt;
    return price;
}

SpotPriceDialog::SpotPriceDialog(Order order, QWidget* parent)
    : OrderActionDialog(QStringLiteral("arrow-up-down"), TavrinoColors::info(),
        QStringLiteral("Change Spot Price"), QStringLiteral("Cancel"), QStringLiteral("Update"),
        parent)
    , _order(std::move(order))
    , _field(new QLineEdit)
    , _error(new QLabel)
{
    setObjectName(QStringLiteral("spotPriceDialog"));
    auto* text = wrappingLabel(QStringLiteral("Set a new spot price for order #")
            + QString::number(_order.id)
            + QStringLiteral(".\nRaising the price is immediate. Lowering is rate-limited."),
        ThemeTextStyle::textCaption().withColor(TavrinoColors::white70()));
    text->setObjectName(QStringLiteral("dialogText"));
    content()->addWidget(text);

    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(8);
    _field->setObjectName(QStringLiteral("spotPriceField"));
    _field->setAccessibleName(QStringLiteral("Spot price"));
    _field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // An order without a price leaves the field blank, and submitting it blank shows the error.
    if (_order.price)
        _field->setText(Format::fixed(*_order.price, currencyDecimals(_order.currency)));
    fieldRow->addWidget(_field, 1);
    auto* suffix = wrappingLabel(_currencyLabel(_order.currency) + QStringLiteral("/day"),
        ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()));
    suffix->setObjectName(QStringLiteral("spotPriceSuffix"));
    // wrappingLabel() turns wrapping on; the unit has to stay on one line beside the field.
    suffix->setWordWrap(false);
    fieldRow->addWidget(suffix);
    content()->addLayout(fieldRow);
    _error->setObjectName(QStringLiteral("dialogError"));
    _error->setTextFormat(Qt::PlainText);
    ThemeTextStyle::textSmall().withColor(TavrinoColors::error()).apply(_error);
    _error->hide();
    content()->addWidget(_error);
    // Focus given to the dialog goes to the price field, so the user can type at once.
    setFocusProxy(_field);

    // Filtered after each edit: a validator would refuse a pasted text as a whole.
    connect(_field, &QLineEdit::textEdited, this, [this](const QString& edited) {
        static const QRegularExpression outside(QStringLiteral("[^0-9.,]"));
        QString kept = edited;
        kept.remove(outside);
        if (kept == edited)
            return;
        // Counts the characters dropped left of the cursor so it can be put back in the same
        // place. For "12a,5" with the cursor after the "a" at 3, one is dropped, the text becomes
        // "12,5" and the cursor goes to 2. This has to be worked out before setText(), which moves
        // the cursor to the end. setText() does not emit textEdited, so the handler does not call
        // itself.
        const int removedBefore = static_cast<int>(edited.left(_field->cursorPosition()).size()
            - QString(edited.left(_field->cursorPosition())).remove(outside).size());
        const int cursor = _field->cursorPosition() - removedBefore;
        _field->setText(kept);
        _field->setCursorPosition(cursor);
    });
    connect(_field, &QLineEdit::returnPressed, this, &SpotPriceDialog::_submit);
    connect(confirmButton(), &QPushButton::clicked, this, &SpotPriceDialog::_submit);
}

OverlayDialog* SpotPriceDialog::open(QWidget* owner, const Order& order)
{
    return OverlayDialog::open(owner, new SpotPriceDialog(order));
}

std::optional<QString> SpotPriceDialog::error() const
{
    // isHidden() reports the label's own hidden flag. isVisible() would also be false while the
    // dialog itself is not on screen, and would lose the error then.
    if (_error->isHidden())
        return std::nullopt;
    return _error->text();
}

// Both Return and the "Update" button arrive here. A text that parsePrice() refuses keeps the
// dialog open with the message under the field.
void SpotPriceDialog::_submit()
{
    if (const std::optional<double> price = parsePrice(_field->text())) {
        finish(*price);
        return;
    }
    _error->setText(QStringLiteral("Enter a valid price greater than 0."));
    _error->show();
}

// ---- overclock ----

QString OverclockDialog::_priceLabel(const OcProfileOption& option, const QString& coinKey)
{
    const QString free = QStringLiteral("No extra cost");
    if (option.isStock())
        return free;
    // MEXAL is the default, so a coin key that is neither bitcoin nor usd is priced from
    // mexalPrice.
    QString ticker = QStringLiteral("MEXAL");
    std::optional<double> price = option.mexalPrice;
    if (coinKey == CoinKey::bitcoin) {
        ticker = QStringLiteral("BTC");
        price = option.btcPrice;
    } else if (coinKey == CoinKey::usd) {
        ticker = QStringLiteral("USD");
        price = option.usdPrice;
    }
    // A missing price reads the same as a price of zero.
    if (!price || *price == 0)
        return free;
    return QStringLiteral("+") + Format::fixed(*price, currencyDecimals(coinKey))
        + QStringLiteral(" ") + ticker + QStringLiteral(" / day");
}

OverclockDialog::OverclockDialog(
    Order order, std::shared_ptr<HttpOrdersRepository> repository, QWidget* parent)
    : OrderActionDialog(QStringLiteral("gauge"), TavrinoColors::accent(),
        QStringLiteral("Overclocking"), QStringLiteral("Close"), QStringLiteral("Apply"), parent)
    , _order(std::move(order))
    , _repository(std::move(repository))
    , _body(new QWidget)
    , _applyRing(new ProgressRing(16, TavrinoColors::white(), confirmButton()))
{
    // The base class is complete by now, so the ring could be made a child of the confirm button
    // in the initialiser list. It lies over that button and stays hidden until _apply() runs.
    setObjectName(QStringLiteral("overclockDialog"));
    setFixedWidth(360);
    new QVBoxLayout(_body);
    _body->layout()->setContentsMargins(0, 0, 0, 0);
    _body->layout()->setSpacing(8);
    content()->addWidget(_body);
    _applyRing->hide();
    connect(confirmButton(), &QPushButton::clicked, this, [this] { runDetached(_apply()); });
    _buildContent();
    runDetached(_fetch());
}

OverlayDialog* OverclockDialog::open(
    QWidget* owner, const Order& order, std::shared_ptr<HttpOrdersRepository> repository)
{
    OverlayDialogOptions options;
    options.maxWidth = 360;
    return OverlayDialog::open(owner, new OverclockDialog(order, std::move(repository)), options);
}

QCoro::Task<void> OverclockDialog::_fetch()
{
    // The user may close the dialog during the request, which can destroy it. After the wait, self
    // has to be tested before a member is touched.
    QPointer<OverclockDialog> self(this);
    _loading = true;
    _error.reset();
    _buildContent();
    // The local copy keeps the repository alive in the coroutine's frame even if the dialog, and
    // its own pointer, are gone before the reply comes.
    std::shared_ptr<HttpOrdersRepository> repository = _repository;
    const qint64 serverId = _order.si;
    std::optional<QList<OcProfileOption>> profiles;
    try {
        profiles = co_await repository->fetchOcProfiles(serverId);
    } catch (...) {
        profiles.reset();
    }
    if (!self)
        co_return;
    if (profiles) {
        _profiles = *profiles;
        // The first profile is preselected. An empty list leaves nothing selected, and
        // _buildContent() then keeps "Apply" disabled.
        _selected = _profiles.isEmpty() ? std::nullopt : std::optional(_profiles.first());
    } else {
        _error = QStringLiteral("Could not load overclock profiles");
    }
    _loading = false;
    _buildContent();
}

QCoro::Task<void> OverclockDialog::_apply()
{
    // Refuses to start without a choice, during loading, or while an earlier request is still
    // running, so two requests from this dialog cannot overlap.
    if (!_selected || _loading || _applying)
        co_return;
    QPointer<OverclockDialog> self(this);
    _applying = true;
    _buildContent();
    std::shared_ptr<HttpOrdersRepository> repository = _repository;
    // The settings are copied out before the wait, since the coroutine must not depend on the
    // dialog's members once it is suspended.
    boost::json::object settings = _selected->settings;
    const qint64 orderId = _order.id;
    bool applied = false;
    try {
        co_await repository->setOrderOcProfile(std::move(settings), orderId);
        applied = true;
    } catch (...) {
        applied = false;
    }
    if (!self)
        co_return;
    if (applied) {
        finish(true);
        co_return;
    }
    // After a failure the dialog stays open with the same selection and both buttons enabled
    // again, so the user can retry or pick another profile.
    _applying = false;
    _buildContent();
    showSnackBar(this, QStringLiteral("Failed to apply overclock profile"), SnackBarKind::Error,
        SnackBarDuration::FourSeconds);
}

// The choice is frozen while a request runs, so the marked row remains the profile being applied.
// An index outside the list is ignored.
void OverclockDialog::select(int index)
{
    if (index < 0 || index >= _profiles.size() || _applying)
        return;
    _selected = _profiles[index];
    _buildContent();
}

// Rebuilds the whole body from the members: a ring while loading, else the error, else the hint
// and the rows. The loading state wins, so an old error is not shown during a fetch.
void OverclockDialog::_buildContent()
{
    auto* layout = static_cast<QVBoxLayout*>(_body->layout());
    // takeAt() hands over the layout item but not its widget, so both are disposed of here. The
    // widget goes through deleteLater() because this can run inside a row's own clicked signal, by
    // way of select(), and deleting the sender at once would break the emission.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The old rows are about to be deleted, so their pointers must not stay in the list.
    _rows.clear();
    if (_loading) {
        auto* ring = new ProgressRing(20, TavrinoColors::accent());
        layout->addWidget(ring, 0, Qt::AlignHCenter);
    } else if (_error) {
        auto* error = wrappingLabel(
            *_error, ThemeTextStyle::textCaption().withColor(TavrinoColors::error()));
        error->setObjectName(QStringLiteral("dialogError"));
        layout->addWidget(error);
    } else {
        auto* hint
            = wrappingLabel(QStringLiteral("Pick a profile the host has enabled for this machine."),
                ThemeTextStyle::textCaption().withColor(TavrinoColors::white70()));
        layout->addWidget(hint);
        for (int index = 0; index < _profiles.size(); ++index) {
            const OcProfileOption& option = _profiles[index];
            auto* row = new ProfileRow(option.label, _priceLabel(option, _order.currency));
            row->setSelected(_selected && _selected->id == option.id);
            connect(row, &QAbstractButton::clicked, this, [this, index] { select(index); });
            layout->addWidget(row);
            _rows.append(row);
        }
    }
    // Closing is blocked only while a profile is being applied; during loading the user can still
    // leave.
    closeButton()->setEnabled(!_applying);
    confirmButton()->setEnabled(!_loading && !_applying && _selected.has_value());
    confirmButton()->setText(_applying ? QString() : QStringLiteral("Apply"));
    _applyRing->setVisible(_applying);
    if (_applying)
        _applyRing->move((confirmButton()->width() - _applyRing->width()) / 2,
            (confirmButton()->height() - _applyRing->height()) / 2);
    // The rows are shown now rather than on a later turn, and the surface around the dialog is
    // told that the size it fitted to has changed; neither happens by itself for a nested body.
    for (int index = 0; index < layout->count(); ++index) {
        if (QWidget* widget = layout->itemAt(index)->widget())
            widget->show();
    }
    _body->updateGeometry();
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}
