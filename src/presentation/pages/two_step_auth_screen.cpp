/*
 * Asks for the authenticator code of a sign-in already begun and has the bloc verify it. There is
 * no submit button: when the code field is full, onCodeChanged takes the token from the page's
 * arguments and adds an event to the bloc. The answer comes back through stateChanged, which
 * either moves on to the root route or has render show the error or the progress ring. The back
 * button resets the bloc's flow and goes to the login route.
 */
#include "presentation/pages/two_step_auth_screen.h"

#include "platform/ui/fade_scale_effect.h"
#include "platform/ui/navigator.h"
#include "platform/ui/progress_ring.h"
#include "presentation/controllers/auth_screen/auth_screen_bloc.h"
#include "presentation/kit/glyph_label.h"
#include "presentation/kit/pin_field.h"
#include "presentation/kit/plain_text.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/icon_tile.h"
#include "presentation/widgets/radial_backdrop.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The column's upper limit; resizeEvent applies it.
constexpr int maxColumnWidth = 460;
// The two margins add up at the sides, one from the page inside the scroll area and one from the
// screen's own layout: 56 on each side, 112 in all. resizeEvent subtracts the same sum, so the
// layouts and that formula have to change together.
constexpr int sideMargin = 32;
constexpr int outerMargin = 24;

// The shield in a round badge tinted with the accent.
IconTile* shieldBadge()
{
    auto* badge = new IconTile(IconTile::Shape::Circle, 80, QStringLiteral("shield"), 36);
    // Alpha runs to 255, so 0x1F is about 12 percent for the tint and 0x4D about 30 percent for
    // the outline.
    const QColor tint = TavrinoColors::withAlpha(TavrinoColors::accent(), 0x1F);
    badge->setTint(tint, tint);
    badge->setOutline(TavrinoColors::withAlpha(TavrinoColors::accent(), 0x4D));
    return badge;
}

} // namespace

// `arguments` should carry the sign-in's "token"; it is looked up only when a code is complete.
// `navigator` may be null, in which case navigator() searches from the widget.
TwoStepAuthScreen::TwoStepAuthScreen(
    AuthScreenBloc& bloc, Navigator* navigator, QVariant arguments, QWidget* parent)
    : QWidget(parent)
    , _bloc(&bloc)
    , _navigator(navigator)
    , _arguments(std::move(arguments))
{
    setObjectName(QStringLiteral("twoStepAuthScreen"));

    _back = new QPushButton;
    // The style sheet below selects by this name, so the two must be changed together.
    _back->setObjectName(QStringLiteral("twoStepBack"));
    _back->setAccessibleName(QStringLiteral("Back"));
    _back->setCursor(Qt::PointingHandCursor);
    _back->setFixedSize(44, 44);
    _back->setIcon(TavrinoIcons::icon(QStringLiteral("arrow-left"), TavrinoColors::white(), 20));
    _back->setIconSize(QSize(20, 20));
    _back->setStyleSheet(QStringLiteral("#twoStepBack { background-color: %1; border: 1px solid %2;"
                                        " border-radius: 12px; padding: 0px; }"
                                        "#twoStepBack:hover { background-color: %2; }")
                             .arg(TavrinoTheme::css(TavrinoColors::white5()),
                                 TavrinoTheme::css(TavrinoColors::white10())));
    connect(_back, &QPushButton::clicked, this, &TwoStepAuthScreen::goBack);

    auto* scroll = new QScrollArea;
    useThinScrollBars(scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    auto* centred = new QVBoxLayout(page);
    centred->setContentsMargins(sideMargin, outerMargin, sideMargin, outerMargin);
    centred->addStretch(1);
    _content = buildContent();
    // Without an alignment flag, so the wrapped texts get the height their width needs.
    auto* row = new QHBoxLayout;
    // The stretches take whatever width the content leaves and so centre it; its own width is
    // fixed in resizeEvent.
    row->addStretch(1);
    row->addWidget(_content);
    row->addStretch(1);
    centred->addLayout(row);
    centred->addStretch(1);
    scroll->setWidget(page);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(outerMargin, outerMargin, outerMargin, 0);
    column->setSpacing(0);
    column->addWidget(_back, 0, Qt::AlignLeft);
    column->addWidget(scroll, 1);

    connect(&bloc, &AuthScreenBloc::stateChanged, this, &TwoStepAuthScreen::onStateChanged);
    // The signal tells only of later changes, so the state the bloc is already in is drawn here.
    // It goes to render and not to onStateChanged, which could navigate away in the middle of
    // construction.
    render(bloc.state());
}

QString TwoStepAuthScreen::missingTokenMessage()
{
    return QStringLiteral("This sign-in has expired. Go back and sign in again.");
}

// Sets _code, _errorBox, _errorLabel and _progress on the way, so it has to run before the first
// render or resizeEvent, which use them unchecked.
QWidget* TwoStepAuthScreen::buildContent()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("twoStepContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(shieldBadge(), 0, Qt::AlignHCenter);
    column->addSpacing(28);
    auto* title = new QLabel(QStringLiteral("Two-Factor Authentication"));
    ThemeTextStyle::textH1().withWeight(700).apply(title);
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    column->addWidget(title);
    column->addSpacing(10);
    auto* subtitle
        = new QLabel(QStringLiteral("Enter the 6-digit code from your authenticator app"));
    ThemeTextStyle::textCaption().withColor(TavrinoColors::white60()).apply(subtitle);
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);
    column->addSpacing(36);

    _code = new PinField(codeLength);
    _code->setObjectName(QStringLiteral("twoFactorCode"));
    _code->setAccessibleName(QStringLiteral("Authentication code"));
    _code->setBoxGeometry(QSize(48, 56), 12);
    _code->setDigitPopDuration(200);
    column->addWidget(_code, 0, Qt::AlignHCenter);
    connect(_code, &PinField::textChanged, this, &TwoStepAuthScreen::onCodeChanged);

    column->addSpacing(20);
    _errorBox = new QWidget;
    _errorBox->setObjectName(QStringLiteral("twoStepError"));
    _errorBox->setAttribute(Qt::WA_StyledBackground);
    _errorBox->setStyleSheet(
        QStringLiteral(
            "#twoStepError { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::error(), 0x1A)),
                TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::error(), 0x4D))));
    auto* errorRow = new QHBoxLayout(_errorBox);
    errorRow->setContentsMargins(14, 10, 14, 10);
    errorRow->setSpacing(10);
    // Aligned to the top, so the icon stays beside the first line when a long message wraps.
    errorRow->addWidget(
        glyphLabel(QStringLiteral("circle-alert"), TavrinoColors::error(), 18), 0, Qt::AlignTop);
    _errorLabel = plainLabel(QString());
    _errorLabel->setObjectName(QStringLiteral("twoStepErrorText"));
    _errorLabel->setWordWrap(true);
    ThemeTextStyle::textCaption().withColor(TavrinoColors::error()).apply(_errorLabel);
    errorRow->addWidget(_errorLabel, 1);
    _errorBox->hide();
    column->addWidget(_errorBox);

    // The ring's room is kept so the column does not jump when it comes and goes.
    _progressSlot = new QWidget;
    auto* progressRow = new QHBoxLayout(_progressSlot);
    progressRow->setContentsMargins(0, 16, 0, 0);
    _progress = new ProgressRing(24, TavrinoColors::accent());
    _progress->setObjectName(QStringLiteral("twoStepProgress"));
    progressRow->addWidget(_progress, 0, Qt::AlignHCenter);
    // Set on the ring and not on the slot around it, because the ring is the widget that gets
    // hidden.
    QSizePolicy keep = _progress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    _progress->setSizePolicy(keep);
    _progress->hide();
    column->addWidget(_progressSlot);
    return content;
}

// Accepts the arguments as a hash or as a map. If they are neither, or have no "token" entry, the
// defaults along the way end in an empty string, which onCodeChanged takes as a missing sign-in.
QString TwoStepAuthScreen::loginToken() const
{
    const QString key = QStringLiteral("token");
    if (_arguments.typeId() == QMetaType::QVariantHash)
        return _arguments.toHash().value(key).toString();
    return _arguments.toMap().value(key).toString();
}

QString TwoStepAuthScreen::errorMessage() const
{
    // isHidden() asks only about the box's own flag, so the message is reported even while the
    // page around it is not on screen.
    return _errorBox->isHidden() ? QString() : _errorLabel->text();
}

bool TwoStepAuthScreen::isVerifying() const
{
    // Read from the bloc's state instead of a flag of the page's own, so the two cannot drift
    // apart.
    return _bloc && std::holds_alternative<VerifyTwoFactorCodeStarted>(_bloc->state());
}

void TwoStepAuthScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The animation and the focus belong to the first show; later ones leave the content and the
    // focus alone.
    if (_shownOnce)
        return;
    _shownOnce = true;
    playEntryAnimation(_content, fadeInMs, 1.0, 1.0);
    _code->setFocus(Qt::OtherFocusReason);
}

void TwoStepAuthScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // As wide as the window allows up to a limit, never narrower than the code boxes.
    const int available = width() - 2 * (outerMargin + sideMargin);
    // A width of 500 leaves 388 for the column, one of 800 leaves 688, cut to 460. std::clamp
    // needs its lower bound not above the upper, so the code field's hint must stay within
    // maxColumnWidth.
    _content->setFixedWidth(std::clamp(available, _code->sizeHint().width(), maxColumnWidth));
}

void TwoStepAuthScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintRadialBackdrop(&painter, rect());
}

// The navigator given to the constructor comes first, then the one found from this widget. The
// result can be null, so callers check it.
Navigator* TwoStepAuthScreen::navigator() const
{
    return _navigator ? _navigator.data() : Navigator::of(this);
}

// The first test needs both halves: a page hidden inside a visible window has been left, while one
// whose whole window is hidden still follows the bloc.
void TwoStepAuthScreen::onStateChanged(const AuthState& state)
{
    // Put aside and waiting for deletion: nothing left to do.
    if (window()->isVisible() && !isVisible())
        return;
    // Success is not rendered, as the root route takes this page's place.
    if (std::holds_alternative<VerifyTwoFactorCodeDone>(state)) {
        if (Navigator* nav = navigator())
            nav->replaceNamed(RouteNames::root);
        return;
    }
    // Empties the boxes for another try before render puts up the message. A textChanged from this
    // carries an empty code and ends at the length check in onCodeChanged.
    if (std::holds_alternative<VerifyTwoFactorCodeFailed>(state))
        _code->clear();
    render(state);
}

// Any state other than a failure clears the error, so an old message goes away as soon as a new
// check starts.
void TwoStepAuthScreen::render(const AuthState& state)
{
    if (const auto* failed = std::get_if<VerifyTwoFactorCodeFailed>(&state))
        showError(failed->message);
    else
        showError(QString());
    _progress->setVisible(std::holds_alternative<VerifyTwoFactorCodeStarted>(state));
}

// An empty message switches the error off. Box, text and the field's own error look are set
// together here so they cannot disagree.
void TwoStepAuthScreen::showError(const QString& message)
{
    _errorLabel->setText(message);
    _errorBox->setVisible(!message.isEmpty());
    _code->setErrorShown(!message.isEmpty());
}

void TwoStepAuthScreen::onCodeChanged(const QString& code)
{
    // Runs at each change of the text, and only a full code gets past: with a codeLength of 6,
    // "12345" stops here. A check already under way also stops it, so no second request is added.
    if (code.size() != codeLength || !_bloc || isVerifying())
        return;
    const QString token = loginToken();
    if (token.isEmpty()) {
        // Nothing to verify the code against: the page was opened without a sign-in behind it.
        _code->clear();
        // The bloc was not asked and will send no state for this, so the page shows the error
        // itself.
        showError(missingTokenMessage());
        return;
    }
    _bloc->add(VerifyTwoFactorCode { token, code });
}

void TwoStepAuthScreen::goBack()
{
    // The bloc belongs to the caller and not to this page, so leaving does not end its flow; the
    // reset has to be asked for before login takes over.
    if (_bloc)
        _bloc->add(ResetAuthFlow {});
    if (Navigator* nav = navigator())
        nav->pushNamedAndRemoveAll(RouteNames::login);
}
