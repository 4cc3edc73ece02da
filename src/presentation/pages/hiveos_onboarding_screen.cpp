/*
 * Runs a pushed page that loads pricing limits, takes a price and a rental length, and shows an
 * onboarding token to copy. The constructor builds the spinner, error and form views in one stack;
 * the controller is created and started at the first show. From then on its changed signal leads
 * to _render, which picks the view and refreshes the token and the price hint. Field errors take
 * another path: they come straight back from the controller's _generate call. Until the first show
 * there is no controller, so the handlers that can run earlier test for it.
 */
#include "presentation/pages/hiveos_onboarding_screen.h"

#include "core/utils/clipboard_secret_guard.h"
#include "infrastructure/repositories/hiveos_onboarding_repository_impl.h"
#include "platform/async.h"
#include "platform/ui/progress_ring.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/kit/toggle_switch.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/host/host_sheet_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

using host_sheet::plainLabel;

namespace {

// A title over a small description.
QWidget* titleWithNote(const QString& title, const QString& description)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(plainLabel(
        title, ThemeTextStyle::textB4().withWeight(600).withColor(TavrinoColors::white())));
    auto* small
        = plainLabel(description, ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()));
    small->setWordWrap(true);
    column->addWidget(small);
    return box;
}

QLineEdit* field(const QString& icon, const QString& hint)
{
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(hint);
    edit->addAction(
        TavrinoIcons::icon(icon, TavrinoColors::white60(), 16), QLineEdit::LeadingPosition);
    edit->setMinimumHeight(40);
    return edit;
}

// Starts hidden so that it takes no room in the column until showError has a message for it.
QLabel* errorLine()
{
    auto* label
        = plainLabel(QString(), ThemeTextStyle::textSmall().withColor(TavrinoColors::error()));
    label->setWordWrap(true);
    label->hide();
    return label;
}

// The token: selectable, in monospace, broken anywhere (it has no spaces) and as tall as its text.
class TokenView : public QTextEdit {
public:
    TokenView()
    {
        setReadOnly(true);
        setWordWrapMode(QTextOption::WrapAnywhere);
        // The box grows to fit its text, so scroll bars are not needed, and one appearing would
        // narrow the wrap width that fitHeight measures.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        setFont(ThemeTextStyle::textMono().font());
        setObjectName(QStringLiteral("tokenText"));
        setStyleSheet(QStringLiteral("#tokenText { background-color: %1; color: %2;"
                                     " border-radius: 10px; padding: 6px; }")
                          .arg(TavrinoTheme::css(TavrinoColors::raised()),
                              TavrinoTheme::css(ThemeTextStyle::textMono().color)));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The height depends on both text and width: this covers a new text, resizeEvent a new
        // width.
        connect(this, &QTextEdit::textChanged, this, [this] { fitHeight(); });
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QTextEdit::resizeEvent(event);
        fitHeight();
    }

private:
    void fitHeight()
    {
        // Wrapping has to be computed at the visible width first, or the document's height would
        // belong to another line count.
        document()->setTextWidth(viewport()->width());
        // The 12 is the style sheet's padding, 6 above and 6 below. With a frame width of 0, a
        // document 60 high gives 72.
        const int height = int(document()->size().height()) + frameWidth() * 2 + 12;
        // setFixedHeight causes a resize, which calls this method again; the comparison ends that
        // round once the height has settled.
        if (height != this->height())
            setFixedHeight(height);
    }
};

// No message both empties and hides the label, so an earlier error does not linger. A message that
// is present but empty would still show the label.
void showError(QLabel* label, const std::optional<QString>& message)
{
    label->setText(message.value_or(QString()));
    label->setVisible(message.has_value());
}

} // namespace

HiveosOnboardingScreen::HiveosOnboardingScreen(
    std::shared_ptr<HiveosOnboardingRepositoryImpl> repository, QWidget* parent)
    : PushedPage(QStringLiteral("HiveOS Onboarding"), parent)
    , _repository(std::move(repository))
    , _stack(new QStackedWidget)
    , _errorMessage(
          plainLabel(QString(), ThemeTextStyle::textCaption().withColor(TavrinoColors::white70())))
    , _retry(new QPushButton(QStringLiteral("Retry")))
{
    auto* spinnerPage = new QWidget;
    auto* spinnerBox = new QVBoxLayout(spinnerPage);
    spinnerBox->addWidget(new ProgressRing(28, TavrinoColors::accent()), 0, Qt::AlignCenter);

    auto* errorPage = new QWidget;
    auto* errorBox = new QVBoxLayout(errorPage);
    errorBox->setSpacing(12);
    errorBox->addStretch(1);
    auto* errorIcon = new QLabel;
    errorIcon->setPixmap(
        TavrinoIcons::pixmap(QStringLiteral("circle-alert"), TavrinoColors::error(), 40));
    errorBox->addWidget(errorIcon, 0, Qt::AlignHCenter);
    _errorMessage->setAlignment(Qt::AlignCenter);
    _errorMessage->setWordWrap(true);
    errorBox->addWidget(_errorMessage);
    _retry->setProperty("variant", QStringLiteral("outlined"));
    errorBox->addWidget(_retry, 0, Qt::AlignHCenter);
    errorBox->addStretch(1);

    // The order fixes the indices 0, 1 and 2 that _render and shownState use. The first page added
    // is also the current one, so the spinner shows before any render.
    _stack->addWidget(spinnerPage);
    _stack->addWidget(errorPage);
    _stack->addWidget(_buildForm());
    setContent(_stack);
    // Retry repeats the same load as the first show, and its outcome likewise arrives through the
    // changed signal.
    connect(_retry, &QPushButton::clicked, this, [this] {
        if (_controller)
            runDetached(_controller->_load());
    });
}

QWidget* HiveosOnboardingScreen::_buildForm()
{
    auto* scroll = new QScrollArea;
    useThinScrollBars(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    // The body already has its layout here, which QScrollArea requires of a widget handed to it;
    // the scroll area then owns the body.
    scroll->setWidget(body);

    column->addWidget(plainLabel(QStringLiteral("Get the token"),
        ThemeTextStyle::textB2().withWeight(700).withColor(TavrinoColors::white())));
    auto* intro = wrappedPlainLabel(
        QStringLiteral("Configure your price and limits, generate a token, then paste it into "
                       "HiveOS to rent out your rig on Mexal."),
        ThemeTextStyle::textCaption().withColor(TavrinoColors::white70()));
    column->addWidget(intro);
    column->addSpacing(8);

    column->addWidget(titleWithNote(QStringLiteral("Price per 24h (USD)"),
        QStringLiteral("Converted to MEXAL at the live rate. Payout is in MEXAL.")));
    _price = field(QStringLiteral("dollar-sign"), QStringLiteral("Enter price in USD"));
    // Set before textChanged is connected: the handler, _renderHint, uses _hint, which is created
    // only further down.
    _price->setText(QStringLiteral("5"));
    _price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _hint = plainLabel(QString(), ThemeTextStyle::textCaption().withColor(TavrinoColors::accent()));
    auto* priceRow = new QHBoxLayout;
    priceRow->setSpacing(10);
    priceRow->addWidget(_price, 1);
    priceRow->addWidget(_hint);
    column->addLayout(priceRow);
    _priceError = errorLine();
    column->addWidget(_priceError);
    connect(_price, &QLineEdit::textChanged, this, [this] { _renderHint(); });
    column->addSpacing(6);

    column->addWidget(titleWithNote(QStringLiteral("Max rental length (h)"),
        QStringLiteral(
            "How long your server can stay booked in one go. You can change this later.")));
    _mrl = field(QStringLiteral("timer"), QStringLiteral("Enter duration in hours"));
    _mrl->setText(QStringLiteral("300"));
    // Input method hints only steer an on-screen keyboard and reject nothing, so the typed text
    // reaches the controller as it stands.
    _mrl->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(_mrl);
    _mrlError = errorLine();
    column->addWidget(_mrlError);
    column->addSpacing(6);

    auto* options = new QWidget;
    options->setObjectName(QStringLiteral("advancedOptions"));
    // A plain QWidget needs this attribute to paint style sheet decoration; the object name in the
    // selector keeps the border off the child widgets.
    options->setAttribute(Qt::WA_StyledBackground);
    options->setStyleSheet(
        QStringLiteral("#advancedOptions { border: 1px solid %1; border-radius: 12px; }")
            .arg(TavrinoTheme::css(TavrinoColors::white10())));
    auto* optionColumn = new QVBoxLayout(options);
    optionColumn->setContentsMargins(14, 6, 14, 6);
    optionColumn->setSpacing(0);
    // The order here is a contract: _generateToken reads the switches by position, 0 for
    // autopricing up to 3 for the stock overclock. A row inserted in between would shift the later
    // values into the wrong form fields.
    for (const QString& label :
        { QStringLiteral("Use USD autopricing"), QStringLiteral("Keep mining parameters"),
            QStringLiteral("Save configuration"), QStringLiteral("Set stock overclock") }) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 8, 0, 8);
        row->addWidget(
            plainLabel(label, ThemeTextStyle::textB4().withColor(TavrinoColors::white())), 1);
        auto* toggle = new ToggleSwitch;
        toggle->setChecked(true);
        // The visible text is a separate label, so the switch needs its own name for assistive
        // tools.
        toggle->setAccessibleName(label);
        row->addWidget(toggle);
        optionColumn->addLayout(row);
        _switches.append(toggle);
    }
    column->addWidget(options);
    column->addSpacing(8);

    _generate = new QPushButton(QStringLiteral("Generate token"));
    _generate->setMinimumHeight(48);
    column->addWidget(_generate);
    connect(_generate, &QPushButton::clicked, this, [this] { _generateToken(); });

    _tokenBox = new QWidget;
    auto* tokenColumn = new QVBoxLayout(_tokenBox);
    tokenColumn->setContentsMargins(0, 12, 0, 0);
    tokenColumn->setSpacing(8);
    tokenColumn->addWidget(plainLabel(QStringLiteral("Onboarding token"),
        ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white())));
    tokenColumn->addWidget(
        plainLabel(QStringLiteral("Paste this into the HiveOS Mexal Rentals setup."),
            ThemeTextStyle::textSmall().withColor(TavrinoColors::white60())));
    _token = new TokenView;
    tokenColumn->addWidget(_token);
    _copy = new QPushButton(QStringLiteral("Copy token"));
    _copy->setProperty("variant", QStringLiteral("outlined"));
    _copy->setIcon(TavrinoIcons::icon(QStringLiteral("copy"), TavrinoColors::white70(), 16));
    tokenColumn->addWidget(_copy);
    connect(_copy, &QPushButton::clicked, this, [this] { runDetached(_copyToken()); });
    // Hidden until _render finds a token in the controller.
    _tokenBox->hide();
    column->addWidget(_tokenBox);
    column->addStretch(1);
    return scroll;
}

// Loading waits for the first show, so building the page alone starts no request. Later shows
// return early and keep the typed values, the controller and its token.
void HiveosOnboardingScreen::showEvent(QShowEvent* event)
{
    PushedPage::showEvent(event);
    if (_started)
        return;
    _started = true;
    if (!_repository)
        _repository = std::make_shared<HiveosOnboardingRepositoryImpl>();
    _controller = new HiveosOnboardingController(_repository, this);
    // Connected before the load starts, so a change signalled at once during _load still reaches
    // _render.
    connect(
        _controller, &HiveosOnboardingController::changed, this, &HiveosOnboardingScreen::_render);
    runDetached(_controller->_load());
}

// Needs the controller, which holds because only its own signal calls this. Loading is tested
// before the error, so a retry shows the spinner even if the old error is still set.
void HiveosOnboardingScreen::_render()
{
    if (_controller->loading()) {
        _stack->setCurrentIndex(0);
    } else if (_controller->error()) {
        _errorMessage->setText(*_controller->error());
        _stack->setCurrentIndex(1);
    } else {
        _stack->setCurrentIndex(2);
    }
    _generate->setEnabled(!_controller->generating());
    const std::optional<QString>& token = _controller->onboardingToken();
    _tokenBox->setVisible(token.has_value());
    // setPlainText drops the user's selection and cursor, so the text is replaced only when it
    // differs. Without a token the view is emptied as well.
    if (_token->toPlainText() != token.value_or(QString()))
        _token->setPlainText(token.value_or(QString()));
    // The hint depends on the loaded price as well as the typed one, so it is refreshed here and
    // not only on typing.
    _renderHint();
}

void HiveosOnboardingScreen::_renderHint()
{
    // Typing can come before the controller exists; the price is then passed as 0.
    const double price = _controller ? _controller->limits().mexalUsdPrice : 0;
    const std::optional<QString> hint = hiveos_form::mexalEquivalentHint(_price->text(), price);
    _hint->setText(hint.value_or(QString()));
    _hint->setVisible(hint.has_value());
}

void HiveosOnboardingScreen::_generateToken()
{
    if (!_controller)
        return;
    HiveosOnboardingController::Form form;
    form.price = _price->text();
    form.mrl = _mrl->text();
    form.usdAutoprice = _switches[0]->isChecked();
    form.keepParams = _switches[1]->isChecked();
    form.saveConfig = _switches[2]->isChecked();
    form.setStockOc = _switches[3]->isChecked();
    // Only the field errors are returned here; a token appears later, when _render reads it from
    // the controller. Both labels are updated on each press, so a corrected field loses its
    // message while the other may keep one.
    const HiveosOnboardingController::FieldErrors errors = _controller->_generate(form);
    showError(_priceError, errors.price);
    showError(_mrlError, errors.mrl);
}

// There is no co_await inside, so the whole body runs within the click. Adding one would call for
// a guard on `this`, since the page could close meanwhile.
QCoro::Task<void> HiveosOnboardingScreen::_copyToken()
{
    if (!_controller || !_controller->onboardingToken())
        co_return;
    // The token signs rigs into the user's account: it leaves the clipboard after a while.
    ClipboardSecretGuard::application()->copy(*_controller->onboardingToken());
    if (SnackBarHost* host = SnackBarHost::of(this))
        host->show({ QStringLiteral("Onboarding token copied."), SnackBarKind::Success,
            SnackBarDuration::FourSeconds, TavrinoColors::success(), {} });
}

QString HiveosOnboardingScreen::shownState() const
{
    static const QStringList names { QStringLiteral("loading"), QStringLiteral("error"),
        QStringLiteral("form") };
    // The names follow the order in which the constructor filled the stack; value() gives an empty
    // string for an index outside the list.
    return names.value(_stack->currentIndex());
}

QString HiveosOnboardingScreen::errorText() const { return _errorMessage->text(); }

std::optional<QString> HiveosOnboardingScreen::mexalHint() const
{
    // Asking relative to the parent reads the label's own shown or hidden state. Plain isVisible()
    // would be false whenever the page is not on screen or another stack view is current.
    return _hint->isVisibleTo(_hint->parentWidget()) ? std::optional<QString>(_hint->text())
                                                     : std::nullopt;
}

std::optional<QString> HiveosOnboardingScreen::priceError() const
{
    return _priceError->isVisibleTo(_priceError->parentWidget())
        ? std::optional<QString>(_priceError->text())
        : std::nullopt;
}

std::optional<QString> HiveosOnboardingScreen::mrlError() const
{
    return _mrlError->isVisibleTo(_mrlError->parentWidget())
        ? std::optional<QString>(_mrlError->text())
        : std::nullopt;
}

std::optional<QString> HiveosOnboardingScreen::shownToken() const
{
    // The box is what gets hidden, not the token view inside it, so the box has to be asked.
    return _tokenBox->isVisibleTo(_tokenBox->parentWidget())
        ? std::optional<QString>(_token->toPlainText())
        : std::nullopt;
}
