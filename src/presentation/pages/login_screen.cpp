/*
 * Shows the sign-in card and runs its two routes: email and password behind a captcha, and sign-in
 * through an outside identity in the browser. Each route creates a bridge, stores it as the active
 * one and starts a detached coroutine, which awaits the bridge and passes the result to the bloc
 * as an event. The bloc's answer returns through onStateChanged(), which navigates, shows a toast
 * or redraws. render() derives buttons, cancel row and password display from the member flags and
 * the bloc's state, so code that changes a flag has to call it. A coroutine that finds its bridge
 * no longer active leaves without touching the page.
 */
#include "presentation/pages/login_screen.h"

#include "core/utils/safe_launch.h"
#include "platform/async.h"
#include "platform/logging.h"
#include "platform/service_hosts.h"
#include "platform/ui/fade_scale_effect.h"
#include "platform/ui/navigator.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/rounded_panel.h"
#include "platform/ui/ui_timing.h"
#include "presentation/controllers/auth_screen/auth_screen_bloc.h"
#include "presentation/elements/button_primary.h"
#include "presentation/elements/notification_snackbar.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/glyph_label.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/pages/login_widgets.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/radial_backdrop.h"

#include <QAbstractButton>
#include <QAction>
#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace {

// Both kinds of bridge exception are compared with this code: an attempt that the user ended
// closes without an error toast.
const QString cancelledByUser = QStringLiteral("cancelled_by_user");
constexpr int cardPadding = 28;
constexpr int pageMargin = 20;
// Less above and below than at the sides: a 1280x800 window has height to spare for little more
// than the card.
constexpr int pageMarginY = 12;

struct IdentityButtonSpec {
    OAuthProvider provider;
    QString label;
    QString glyph;
    QColor glyphColor;
    QString objectName;
};

// The order is part of the contract: render() turns a button's index into an OAuthProvider and
// oauthButton() does the reverse. The entry at index 1 must therefore be the provider whose enum
// value is 1, and a new provider has to be inserted at its enum position.
QList<IdentityButtonSpec> identityButtons()
{
    return {
        { OAuthProvider::google, QStringLiteral("Continue with Google"), QStringLiteral("G"),
            TavrinoColors::googleBlue(), QStringLiteral("oauthGoogle") },
        { OAuthProvider::github, QStringLiteral("Continue with GitHub"), QString(QChar(0x2318)),
            TavrinoColors::white(), QStringLiteral("oauthGitHub") },
        { OAuthProvider::huggingface, QStringLiteral("Continue with Hugging Face"),
            QString::fromUcs4(U"\U0001F917", 1), TavrinoColors::huggingFaceYellow(),
            QStringLiteral("oauthHuggingFace") },
    };
}

QLabel* fieldLabel(const QString& text)
{
    auto* label = new QLabel(text);
    ThemeTextStyle::textCaption().withWeight(600).withColor(TavrinoColors::white70()).apply(label);
    return label;
}

// Builds a button that looks like a text link. The object name doubles as the style sheet's id
// selector, so it has to be a valid identifier, and the style then reaches this button alone and
// not others around it.
QPushButton* linkButton(const QString& text, const QString& objectName)
{
    auto* link = new QPushButton(text);
    link->setObjectName(objectName);
    link->setCursor(Qt::PointingHandCursor);
    // Reachable with the Tab key, but a mouse click does not take the focus away from the field
    // being edited.
    link->setFocusPolicy(Qt::TabFocus);
    // The padding leaves the keyboard's focus ring, drawn just inside the button, room around
    // the text.
    link->setProperty("focusRingRadius", 6);
    link->setStyleSheet(
        QStringLiteral("#%1 { background: transparent; border: none; padding: 4px 6px;"
                       " color: %2; font-weight: 600; }"
                       "#%1:hover { text-decoration: underline; }")
            .arg(objectName, TavrinoTheme::css(TavrinoColors::accent())));
    link->setFont(ThemeTextStyle::textCaption().withWeight(600).font());
    return link;
}

void setField(QLineEdit* field, const QString& objectName, const QString& placeholder,
    const QString& leadingIcon)
{
    field->setObjectName(objectName);
    field->setPlaceholderText(placeholder);
    field->addAction(
        TavrinoIcons::icon(leadingIcon, TavrinoColors::white40(), 18), QLineEdit::LeadingPosition);
}

// The page's scroll area, whose hint does not ask the card for its own: that would lay out and
// polish the whole card as soon as the page is placed in a hidden window, also on a launch that
// drops the page unseen. A scroll area's hint is bounded by its font anyway; this is that bound.
class CardScroll final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        // With a font height of 16 pixels this gives 576 by 384, whatever the card contains.
        const int h = fontMetrics().height();
        return QSize(36 * h, 24 * h);
    }
};
} // namespace

// The bloc and the navigator come from outside, and an empty factory is replaced by the default
// one. The card is built before the bloc is connected and render() runs last, since both
// onStateChanged() and render() use the widgets that buildCard() creates.
LoginScreen::LoginScreen(AuthScreenBloc& bloc, Navigator* navigator,
    RecaptchaFactory recaptchaFactory, OAuthFactory oauthFactory, QWidget* parent)
    : QWidget(parent)
    , _bloc(&bloc)
    , _navigator(navigator)
    , _recaptchaFactory(recaptchaFactory ? std::move(recaptchaFactory) : defaultRecaptchaFactory())
    , _oauthFactory(oauthFactory ? std::move(oauthFactory) : defaultOAuthFactory())
    , _watchdog(new QTimer(this))
{
    setObjectName(QStringLiteral("loginScreen"));
    // The timer fires once per browser sign-in. It only marks the attempt as slow, which brings up
    // the banner and a longer cancel text; the attempt itself goes on. Nothing happens if no
    // identity sign-in is open by then or the page is not visible.
    _watchdog->setSingleShot(true);
    connect(_watchdog, &QTimer::timeout, this, [this] {
        if (_activeIdentity && isVisible()) {
            _slow = true;
            render();
        }
    });

    // Built top-down, each part inside its final parent: under the application's style sheet
    // every move of a finished subtree to another parent restyles all of it again.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new CardScroll(this);
    column->addWidget(scroll);
    useThinScrollBars(scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    _scrollPage = new QWidget(scroll->viewport());
    // Handed over while empty: the scroll area first sizes what it is given by its hint.
    scroll->setWidget(_scrollPage);
    auto* centred = new QVBoxLayout(_scrollPage);
    centred->setContentsMargins(pageMargin, pageMarginY, pageMargin, pageMarginY);
    // The stretches above and below share the spare height equally and so centre the card; the
    // pair in the row does the same for the width.
    centred->addStretch(1);
    // Placed without an alignment flag, so the card's height follows its width (the wrapped
    // banner text needs more lines when narrow).
    auto* row = new QHBoxLayout;
    centred->addLayout(row);
    centred->addStretch(1);
    row->addStretch(1);
    _card = buildCard(_scrollPage);
    row->addWidget(_card);
    row->addStretch(1);
    // Told when a line, a banner or a button comes or goes, so the mark can give way in time.
    _card->installEventFilter(this);

    connect(&bloc, &AuthScreenBloc::stateChanged, this, &LoginScreen::onStateChanged);
    // Brings the fresh widgets in line with the initial flags; among other things it hides the
    // in-flight section, which is built visible.
    render();
}

LoginScreen::~LoginScreen() = default;

QString LoginScreen::slowSignInMessage()
{
    return QStringLiteral(
        "Browser sign-in is taking longer than expected. Cancel and try email/password?");
}

QString LoginScreen::keyringNoticeMessage()
{
    return QStringLiteral("Your saved session could not be removed from the system keyring.");
}

// The notice stays up once shown, as nothing here hides it again. Its appearance changes the
// card's layout, which leads through eventFilter() to fitMark().
void LoginScreen::showKeyringNotice() { _keyringNotice->show(); }

QString LoginScreen::browserOpenFailedMessage()
{
    return QStringLiteral("Could not open the browser. Please try again.");
}

QString LoginScreen::validateEmail(const QString& email)
{
    if (email.isEmpty())
        return QStringLiteral("Email is required");
    // Static, so the pattern is compiled once. The Unicode option makes \s cover spaces beyond the
    // ASCII ones.
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (!pattern.match(email).hasMatch())
        return QStringLiteral("Enter a valid email");
    return QString();
}

// Turns a service's error code into text for the toast. A code not listed here gets the general
// message at the end. The cancel code does not come this far, because _completeLogin() filters it
// out first.
QString LoginScreen::mapRecaptchaError(const QString& code)
{
    if (code == u"recaptcha_timeout")
        return QStringLiteral("Verification timed out. Please try again.");
    if (code == u"browser_launch_failed")
        return QStringLiteral("Could not open the default browser for verification.");
    if (code == u"recaptcha_no_token")
        return QStringLiteral("Verification was cancelled. Please try again.");
    if (code == u"nonce_mismatch")
        return QStringLiteral("Security check failed. Please try again.");
    if (code == u"port_bind_failed")
        return QStringLiteral("Could not start the local helper. Try again.");
    return QStringLiteral("reCAPTCHA failed. Please try again.");
}

// Unlike the captcha texts, the fallback shows the raw code: an unlisted code "abc" ends as the
// provider's label followed by " sign-in failed (abc)."
QString LoginScreen::mapOAuthError(const QString& code, OAuthProvider provider)
{
    const QString label = oauthProviderLabel(provider);
    if (code == u"oauth_timeout")
        return label + QStringLiteral(" sign-in timed out. Please try again.");
    if (code == u"browser_launch_failed")
        return QStringLiteral("Could not open the default browser for ") + label
            + QStringLiteral(" sign-in.");
    if (code == u"oauth_no_token")
        return label + QStringLiteral(" sign-in was cancelled.");
    if (code == u"state_mismatch")
        return QStringLiteral("Security check failed. Please try again.");
    return label + QStringLiteral(" sign-in failed (") + code + QStringLiteral(").");
}

// Builds the card from top to bottom and fills the widget members that render(), fitMark() and the
// handlers rely on. Parts created without a parent get one when the layout takes them in.
QWidget* LoginScreen::buildCard(QWidget* parent)
{
    // Alpha 0xE6 is 230 of 255, about 90 percent, so a little of the page's backdrop shows through
    // the card.
    auto* card = new RoundedPanel(24, TavrinoColors::withAlpha(TavrinoColors::cardFill(), 0xE6),
        TavrinoColors::white10(), parent);
    card->setObjectName(QStringLiteral("loginCard"));
    auto* column = new QVBoxLayout(card);
    // A little less room above and below than at the sides, so that the whole card fits a
    // 1280x800 window without scrolling.
    column->setContentsMargins(cardPadding, cardPadding - 8, cardPadding, cardPadding - 8);
    // Gaps are added by hand instead. Parts that can be hidden carry their gap in their own
    // margins (16 below the mark and the keyring notice, 12 above the in-flight section), so the
    // gap disappears together with the part.
    column->setSpacing(0);

    _mark = new QWidget;
    auto* markBox = new QVBoxLayout(_mark);
    markBox->setContentsMargins(0, 0, 0, 16);
    markBox->addWidget(new MarkBadge, 0, Qt::AlignHCenter);
    column->addWidget(_mark);
    auto* welcome
        = new ElidedLabel(QStringLiteral("Welcome back"), ThemeTextStyle::textH1().withWeight(700));
    welcome->setAlignment(Qt::AlignHCenter);
    column->addWidget(welcome);
    column->addSpacing(6);
    auto* caption = new ElidedLabel(QStringLiteral("Sign in to your MexalNet account"),
        ThemeTextStyle::textCaption().withColor(TavrinoColors::white60()));
    caption->setAlignment(Qt::AlignHCenter);
    column->addWidget(caption);
    column->addSpacing(16);

    // Shown after a sign-out that could not remove the saved session from the keyring.
    _keyringNotice = new QWidget;
    _keyringNotice->setObjectName(QStringLiteral("keyringNotice"));
    auto* noticeBox = new QVBoxLayout(_keyringNotice);
    noticeBox->setContentsMargins(0, 0, 0, 16);
    auto* notice = new RoundedPanel(12, TavrinoColors::withAlpha(TavrinoColors::warning(), 0x1A),
        TavrinoColors::withAlpha(TavrinoColors::warning(), 0x4D));
    auto* noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(14, 12, 14, 12);
    noticeRow->setSpacing(10);
    noticeRow->addWidget(glyphLabel(QStringLiteral("triangle-alert"), TavrinoColors::warning(), 18),
        0, Qt::AlignTop);
    noticeRow->addWidget(new ElidedLabel(keyringNoticeMessage(),
                             ThemeTextStyle::textCaption().withColor(TavrinoColors::warning())),
        1);
    noticeBox->addWidget(notice);
    // Hidden without a flag of its own: render() does not manage this notice, so redraws leave it
    // as it is.
    _keyringNotice->hide();
    column->addWidget(_keyringNotice);

    column->addWidget(buildEmailField());
    column->addSpacing(12);
    column->addWidget(buildPasswordField());
    column->addSpacing(6);

    _forgot = linkButton(QStringLiteral("Forgot password?"), QStringLiteral("forgotPassword"));
    connect(_forgot, &QPushButton::clicked, this,
        [this] { _openExternalLink(QStringLiteral("/forgot_password")); });
    column->addWidget(_forgot, 0, Qt::AlignRight);
    column->addSpacing(10);

    // The button and the Return key in the password field lead to the same handler, which does its
    // own checks.
    _signIn = new ButtonPrimary(QStringLiteral("Sign In"), [this] { _handleLogin(); });
    _signIn->setObjectName(QStringLiteral("signInButton"));
    column->addWidget(_signIn);

    // Placed directly under the sign-in button, where render() shows it while a captcha or a
    // browser sign-in is open.
    _inFlight = buildInFlightSection();
    column->addWidget(_inFlight);
    column->addSpacing(12);

    auto* divider = new QWidget;
    auto* dividerRow = new QHBoxLayout(divider);
    dividerRow->setContentsMargins(0, 0, 0, 0);
    dividerRow->setSpacing(12);
    auto line = [] {
        auto* rule = new QFrame;
        rule->setFrameShape(QFrame::HLine);
        return rule;
    };
    dividerRow->addWidget(line(), 1);
    auto* orLabel = new QLabel(QStringLiteral("or"));
    ThemeTextStyle::textSmall().withColor(TavrinoColors::white40()).apply(orLabel);
    dividerRow->addWidget(orLabel);
    dividerRow->addWidget(line(), 1);
    column->addWidget(divider);
    column->addSpacing(12);

    column->addWidget(buildOAuthButtons());
    column->addSpacing(12);
    column->addWidget(buildFooter());
    return card;
}

QWidget* LoginScreen::buildEmailField()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(fieldLabel(QStringLiteral("Email")));
    _email = new QLineEdit;
    setField(_email, QStringLiteral("emailField"), QStringLiteral("you@example.com"),
        QStringLiteral("mail"));
    _email->setAccessibleName(QStringLiteral("Email"));
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    // _password does not exist yet when this is connected, as the email field is built first. The
    // lambda reads the member only when Return is pressed.
    connect(_email, &QLineEdit::returnPressed, this,
        [this] { _password->setFocus(Qt::TabFocusReason); });
    column->addWidget(_email);
    _emailError = new QLabel;
    _emailError->setObjectName(QStringLiteral("emailError"));
    ThemeTextStyle::textSmall().withColor(TavrinoColors::error()).apply(_emailError);
    // The hidden state carries meaning: emailError() reports no error for as long as this label is
    // hidden.
    _emailError->hide();
    column->addWidget(_emailError);
    return box;
}

QWidget* LoginScreen::buildPasswordField()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(fieldLabel(QStringLiteral("Password")));
    _password = new QLineEdit;
    setField(_password, QStringLiteral("passwordField"),
        QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"), QStringLiteral("lock"));
    _password->setAccessibleName(QStringLiteral("Password"));
    _password->setEchoMode(QLineEdit::Password);
    // The icon set here is a first value; render() sets icon, text and echo mode together from
    // _passwordHidden, so the three cannot drift apart.
    _passwordToggle = _password->addAction(
        TavrinoIcons::icon(QStringLiteral("eye"), TavrinoColors::white40(), 18),
        QLineEdit::TrailingPosition);
    _passwordToggle->setObjectName(QStringLiteral("passwordToggle"));
    connect(_passwordToggle, &QAction::triggered, this, [this] {
        _passwordHidden = !_passwordHidden;
        render();
    });
    // Return gets here even while the sign-in button is disabled, which is why _handleLogin()
    // tests for a running attempt itself.
    connect(_password, &QLineEdit::returnPressed, this, [this] { _handleLogin(); });
    column->addWidget(_password);
    return box;
}

// Holds the slow banner and the cancel button. render() switches the whole section for any open
// attempt, and inside it the banner by _slow alone, so a fresh attempt shows just the button.
QWidget* LoginScreen::buildInFlightSection()
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("inFlight"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(12);

    auto* banner = new RoundedPanel(12, TavrinoColors::withAlpha(TavrinoColors::warning(), 0x1A),
        TavrinoColors::withAlpha(TavrinoColors::warning(), 0x4D));
    banner->setObjectName(QStringLiteral("slowBanner"));
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(14, 12, 14, 12);
    bannerRow->setSpacing(10);
    bannerRow->addWidget(glyphLabel(QStringLiteral("triangle-alert"), TavrinoColors::warning(), 18),
        0, Qt::AlignTop);
    auto* message = new ElidedLabel(
        slowSignInMessage(), ThemeTextStyle::textCaption().withColor(TavrinoColors::warning()));
    message->setObjectName(QStringLiteral("slowMessage"));
    bannerRow->addWidget(message, 1);
    _slowBanner = banner;
    column->addWidget(banner);

    _cancel = new QPushButton;
    _cancel->setObjectName(QStringLiteral("cancelInFlight"));
    _cancel->setCursor(Qt::PointingHandCursor);
    _cancel->setIcon(TavrinoIcons::leadingIcon(QStringLiteral("x"), TavrinoColors::error(), 16));
    _cancel->setIconSize(QSize(24, 16));
    // The colours fill %1 to %4 in order: fill, text, border and hover fill. Their alphas 0x1F,
    // 0x66 and 0x33 are about 12, 40 and 20 percent, so hovering makes the fill stronger.
    _cancel->setStyleSheet(
        QStringLiteral("#cancelInFlight { background-color: %1; color: %2;"
                       " border: 1px solid %3; border-radius: 12px;"
                       " padding: 12px 16px; }"
                       "#cancelInFlight:hover { background-color: %4; }")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::error(), 0x1F)),
                TavrinoTheme::css(TavrinoColors::error()),
                TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::error(), 0x66)),
                TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::error(), 0x33))));
    _cancel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(_cancel, &QPushButton::clicked, this, &LoginScreen::_cancelInFlight);
    column->addWidget(_cancel);
    return section;
}

QWidget* LoginScreen::buildOAuthButtons()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const IdentityButtonSpec& spec : identityButtons()) {
        auto* button = new OAuthButton(spec.label, spec.glyph, spec.glyphColor);
        button->setObjectName(spec.objectName);
        // Copied out of the spec, which belongs to a temporary list that is gone by the time the
        // button is clicked.
        const OAuthProvider provider = spec.provider;
        connect(button, &QAbstractButton::clicked, this,
            [this, provider] { _handleOAuthSignIn(provider); });
        // Appended in list order, which gives each button the index that oauthButton() and
        // render() depend on.
        _oauthButtons.append(button);
        column->addWidget(button);
    }
    return box;
}

QWidget* LoginScreen::buildFooter()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* signUpRow = new QHBoxLayout;
    signUpRow->setSpacing(0);
    signUpRow->addStretch(1);
    auto* question = new QLabel(QStringLiteral("Don't have an account? "));
    ThemeTextStyle::textCaption().withColor(TavrinoColors::white60()).apply(question);
    signUpRow->addWidget(question);
    _signUp = linkButton(QStringLiteral("Sign up"), QStringLiteral("signUp"));
    // Like the forgotten-password link, this opens a web page in the browser; the sign-in page
    // itself stays as it is.
    connect(_signUp, &QPushButton::clicked, this,
        [this] { _openExternalLink(QStringLiteral("/register")); });
    signUpRow->addWidget(_signUp);
    signUpRow->addStretch(1);
    column->addLayout(signUpRow);

    auto* poweredRow = new QHBoxLayout;
    poweredRow->setSpacing(8);
    poweredRow->addStretch(1);
    poweredRow->addWidget(new Dot, 0, Qt::AlignVCenter);
    auto* powered = new QLabel(QStringLiteral("Powered by MexalNet"));
    ThemeTextStyle::textSmall().withColor(TavrinoColors::white40()).apply(powered);
    poweredRow->addWidget(powered);
    poweredRow->addStretch(1);
    column->addLayout(poweredRow);
    return box;
}

// Uses the enum value as the index. QList::value() returns a null pointer when the index is out of
// range, so a provider without a button yields null.
QAbstractButton* LoginScreen::oauthButton(OAuthProvider provider) const
{
    return _oauthButtons.value(int(provider));
}

// Asks isHidden() and not isVisible(), because a label inside a page that is not on screen is
// never visible, even when its error is set.
QString LoginScreen::emailError() const
{
    return _emailError->isHidden() ? QString() : _emailError->text();
}

// Reads the bloc's state and keeps no copy, so there is no second flag to hold in step. The wait
// for the captcha is not included; _captchaPending stands for that.
bool LoginScreen::isBusy() const
{
    return _bloc && std::holds_alternative<SignInWithEmailAndPasswordStarted>(_bloc->state());
}

// A navigator passed to the constructor wins; without one, or once it is gone, it is looked up
// from this widget. Callers test the result for null.
Navigator* LoginScreen::navigator() const
{
    return _navigator ? _navigator.data() : Navigator::of(this);
}

// The card is fitted at every show, since the size may have changed meanwhile. The entrance and
// the first focus happen once.
void LoginScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fitCard();
    if (_shownOnce)
        return;
    _shownOnce = true;
    playEntrance();
    // After the first frame, so the focus lands on a laid-out field.
    QTimer::singleShot(0, _email, [email = QPointer<QLineEdit>(_email)] {
        if (email)
            email->setFocus(Qt::OtherFocusReason);
    });
}

void LoginScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitCard();
}

void LoginScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintRadialBackdrop(&painter, rect());
}

// Qt sends the card a LayoutRequest when something in it changes size or is shown or hidden. The
// event is only observed: the base class's answer is returned, so the card still handles it.
bool LoginScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _card && event->type() == QEvent::LayoutRequest)
        fitMark();
    return QWidget::eventFilter(watched, event);
}

// The width is set before fitMark() runs, because the card's height depends on it. A page 300
// pixels wide leaves 300 - 40 = 260, capped at maxCardWidth; one of 30 pixels would give -10,
// which the clamp raises to 0.
void LoginScreen::fitCard()
{
    const int available = width() - 2 * pageMargin;
    _card->setFixedWidth(std::clamp(available, 0, maxCardWidth));
    fitMark();
}

void LoginScreen::fitMark()
{
    // The mark is the one part the card can do without: where the window is too short for it
    // and what the card shows now (a validation line, the cancel row, the keyring notice), it
    // gives its room, so that the card fits without scrolling wherever it can.
    QLayout* layout = _card->layout();
    const int width = _card->width();
    // Wrapped text makes the height depend on the width, so the height for the card's actual width
    // is asked for where the layout offers it.
    int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                             : layout->totalSizeHint().height();
    const int markRoom = _mark->sizeHint().height();
    // Takes a visible mark out of the sum, so `needed` means the height without it in both cases.
    // Say the card needs 700 with a mark of 90: that gives 610 whether the mark is shown or not.
    // On a page 700 high the limit is 700 - 24 = 676, and 610 + 90 exceeds it both before and
    // after hiding, so the mark does not flicker.
    if (!_mark->isHidden())
        needed -= markRoom;
    const bool fits = needed + markRoom <= height() - 2 * pageMarginY;
    // True only when the mark's present state is the wrong one. Changing it causes another
    // LayoutRequest, which comes back here through the event filter; with the state now right, the
    // loop ends.
    if (fits == _mark->isHidden())
        _mark->setVisible(fits);
}

// Fades the card in while it rises to its place. When the scaled duration is zero or less, no
// effect is installed and the card is simply there.
void LoginScreen::playEntrance()
{
    const int duration = UiTiming::scaled(entranceMs);
    if (duration <= 0)
        return;
    auto* effect = new FadeScaleEffect(_card);
    // Made transparent before it is attached, so the card does not flash at full opacity ahead of
    // the first animation step.
    effect->setOpacity(0.0);
    _card->setGraphicsEffect(effect);
    auto* animation = new QVariantAnimation(_card);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(duration);
    // The card owns the effect and deletes it when another is set or the effect is removed, so the
    // animation holds it through guarded pointers.
    const QPointer<FadeScaleEffect> guard(effect);
    const QPointer<QWidget> card(_card);
    connect(animation, &QVariantAnimation::valueChanged, _card, [guard, card](const QVariant& v) {
        if (!guard || !card)
            return;
        // Halfway, at t = 0.5, the opacity is already 0.75 and the rise 1 - 0.875 = 0.125. A card
        // 600 high starts 0.05 * 600 = 30 pixels low and is then 3.75 pixels from its place.
        const double t = v.toDouble();
        guard->setOpacity(QEasingCurve(QEasingCurve::OutQuad).valueForProgress(t));
        const double rise = 1.0 - QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
        guard->setTranslation(QPointF(0, 0.05 * card->height() * rise));
    });
    connect(animation, &QVariantAnimation::finished, _card, [guard, card, animation] {
        // Once finished, the effect is removed so that the card paints directly again. The
        // comparison leaves an effect that someone else has set in the meantime alone.
        if (guard && card && card->graphicsEffect() == guard)
            card->setGraphicsEffect(nullptr);
        animation->deleteLater();
    });
    animation->start();
}

// Writes the whole changeable look from _captchaPending, the active attempt members, _slow,
// _passwordHidden and the bloc's state. It changes none of them, so it can be called at any time
// once the card is built.
void LoginScreen::render()
{
    const bool busy = isBusy();
    _signIn->setIsDisabled(_captchaPending || _activeIdentity.has_value() || busy);
    _signIn->setIsLoading(_captchaPending || busy);

    // The bloc's busy state is left out on purpose of the cancel row: once the credentials are
    // with the bloc, there is no bridge left to cancel.
    const bool inFlight = _activeIdentity.has_value() || _activeOAuth || _activeCaptcha;
    _inFlight->setVisible(inFlight);
    _slowBanner->setVisible(_slow);
    _cancel->setText(_slow ? QStringLiteral("Cancel browser sign-in") : QStringLiteral("Cancel"));

    for (int index = 0; index < _oauthButtons.size(); ++index) {
        auto* button = static_cast<OAuthButton*>(_oauthButtons[index]);
        const auto provider = OAuthProvider(index);
        // An empty optional equals no provider, so without an open identity sign-in no button is
        // loading.
        const bool loading = _activeIdentity == provider;
        button->setLoading(loading);
        // The loading button stays enabled while the others are locked. A click on it does
        // nothing, because _handleOAuthSignIn() returns while _activeIdentity is set.
        button->setEnabled(loading || (!_captchaPending && !busy && !_activeIdentity.has_value()));
    }

    _password->setEchoMode(_passwordHidden ? QLineEdit::Password : QLineEdit::Normal);
    _passwordToggle->setIcon(
        TavrinoIcons::icon(_passwordHidden ? QStringLiteral("eye") : QStringLiteral("eye-off"),
            TavrinoColors::white40(), 18));
    _passwordToggle->setText(
        _passwordHidden ? QStringLiteral("Show password") : QStringLiteral("Hide password"));
}

// Takes the bloc's answer for both sign-in routes. The check below drops states only when the
// window is visible and the page is not; while the whole window is hidden, they are still handled.
void LoginScreen::onStateChanged(const AuthState& state)
{
    // A page the root view has already put aside (it shows the home view once signed in) and
    // that only waits for its deletion neither navigates nor shows toasts.
    if (window()->isVisible() && !isVisible())
        return;
    // The route is replaced and not stacked on top, so this page does not stay beneath the next
    // one. The same goes for the two-factor step below, which also receives the token it needs.
    if (std::holds_alternative<SignInWithEmailAndPasswordDone>(state)) {
        if (Navigator* nav = navigator())
            nav->replaceNamed(RouteNames::root);
        return;
    }
    if (const auto* required = std::get_if<VerifyTwoFactorCodeRequired>(&state)) {
        if (Navigator* nav = navigator())
            nav->replaceNamed(
                RouteNames::mfa, QVariantMap { { QStringLiteral("token"), required->token } });
        return;
    }
    // Goes on to render() after the toast: the state is no longer the started one, so the sign-in
    // button becomes usable again.
    if (const auto* failed = std::get_if<SignInWithEmailAndPasswordFailed>(&state))
        NotificationSnackbar::show(this, failed->message);
    render();
}

// Checks the email field alone and shows the outcome in both the message line and the field's
// frame. A valid address also clears an error left from an earlier try.
bool LoginScreen::_validateForm()
{
    const QString error = validateEmail(_email->text());
    _emailError->setText(error);
    _emailError->setVisible(!error.isEmpty());
    setFieldError(_email, !error.isEmpty());
    return error.isEmpty();
}

// Starts the password route. An open browser sign-in is ended first, even if the form then turns
// out to be invalid. After that the form is checked, and the captcha starts only for a valid
// email.
void LoginScreen::_handleLogin()
{
    if (_captchaPending || _activeCaptcha || isBusy())
        return;
    // A password sign-in takes over from an open browser sign-in, without a word.
    if (_activeOAuth)
        _activeOAuth->cancel();
    _stopOAuthWatchdog();
    // Dropping _activeOAuth is what silences the old attempt: when its coroutine resumes, its
    // bridge no longer matches and it returns without a toast or a redraw.
    if (_activeIdentity || _activeOAuth || _slow) {
        _activeIdentity.reset();
        _activeOAuth.reset();
        _slow = false;
        render();
    }
    if (!_validateForm())
        return;
    const QString email = _email->text().trimmed();
    const QString password = _password->text();
    std::shared_ptr<RecaptchaBridge> bridge = _recaptchaFactory();
    // Flag and bridge are set before the coroutine starts, since it compares its own bridge with
    // _activeCaptcha as soon as the await ends.
    _captchaPending = true;
    _activeCaptcha = bridge;
    render();
    runDetached(_completeLogin(std::move(bridge), email, password));
}

// All parameters are values, so the coroutine owns the strings and shares the bridge for as long
// as it waits. The email and password are those from the moment of the click, whatever is typed
// afterwards.
QCoro::Task<void> LoginScreen::_completeLogin(
    std::shared_ptr<RecaptchaBridge> bridge, QString email, QString password)
{
    const QPointer<LoginScreen> self(this);
    QString captchaToken;
    std::exception_ptr failure;
    try {
        captchaToken = co_await bridge->obtainToken();
    } catch (...) {
        failure = std::current_exception();
    }
    // The null test has to come first, as the second half reads a member. A different active
    // bridge means this attempt has been dropped.
    if (!self || self->_activeCaptcha != bridge)
        co_return;
    // Cleared for success and failure alike, before either is handled, so each following render()
    // shows the attempt as over.
    self->_captchaPending = false;
    self->_activeCaptcha.reset();
    if (failure) {
        QString message;
        try {
            // Thrown again just to sort it by type: a captcha exception carries a code to
            // translate, and anything else is shown by its description.
            std::rethrow_exception(failure);
        } catch (const DesktopRecaptchaException& error) {
            if (error.code() != cancelledByUser)
                message = mapRecaptchaError(error.code());
        } catch (...) {
            message = QStringLiteral("reCAPTCHA failed: ") + describeException(failure);
        }
        // Empty only after a cancel by the user. That path skips the toast but still redraws,
        // which takes the cancel row away.
        if (!message.isEmpty())
            NotificationSnackbar::show(self, message);
        self->render();
        co_return;
    }
    self->render();
    // The token goes to the bloc together with the credentials. From here on the busy look comes
    // from the bloc's state, by way of onStateChanged().
    if (self->_bloc)
        self->_bloc->add(SignInWithEmailAndPassword { email, password, captchaToken });
}

// Starts the browser route. One attempt at a time: it does nothing while another identity or a
// captcha is open. The bloc is reset before the new attempt begins.
void LoginScreen::_handleOAuthSignIn(OAuthProvider provider)
{
    if (_activeIdentity || _captchaPending)
        return;
    if (_bloc)
        _bloc->add(ResetAuthFlow {});
    std::shared_ptr<OAuthBridge> bridge = _oauthFactory();
    // _activeIdentity tells which button is loading; _activeOAuth is the handle for cancelling and
    // for recognising the attempt later. Both are set and cleared together.
    _activeIdentity = provider;
    _activeOAuth = bridge;
    _slow = false;
    render();
    _startOAuthWatchdog();
    runDetached(_completeOAuthSignIn(std::move(bridge), provider));
}

// The counterpart of _completeLogin() for the browser route: it awaits the bridge, leaves if the
// attempt is no longer the active one, clears the attempt's state and then reports either an error
// or the token.
QCoro::Task<void> LoginScreen::_completeOAuthSignIn(
    std::shared_ptr<OAuthBridge> bridge, OAuthProvider provider)
{
    const QPointer<LoginScreen> self(this);
    OAuthResult result;
    std::exception_ptr failure;
    try {
        result = co_await bridge->signIn(provider);
    } catch (...) {
        failure = std::current_exception();
    }
    // Gone with the page, or dropped by a password sign-in that took over.
    if (!self || self->_activeOAuth != bridge)
        co_return;
    // Stopped before anything is reported, so the slow banner cannot appear for an attempt that is
    // already over.
    self->_stopOAuthWatchdog();
    self->_activeIdentity.reset();
    self->_activeOAuth.reset();
    self->_slow = false;
    if (failure) {
        QString message;
        try {
            std::rethrow_exception(failure);
        } catch (const DesktopOAuthException& error) {
            if (error.code() != cancelledByUser)
                message = mapOAuthError(error.code(), provider);
        } catch (...) {
            message = QStringLiteral("OAuth failed: ") + describeException(failure);
        }
        if (!message.isEmpty())
            NotificationSnackbar::show(self, message);
        self->render();
        co_return;
    }
    self->render();
    // The token is passed on along with whether a second factor is needed; what follows from that
    // arrives through onStateChanged().
    if (self->_bloc)
        self->_bloc->add(SignInWithOAuthToken { result.token, result.mfaRequired });
}

// Only asks the bridges to stop. The active members stay set until the waiting coroutine sees its
// call end and clears them, so the cancel row remains until then, with its short text because
// _slow is off.
void LoginScreen::_cancelInFlight()
{
    if (_activeCaptcha)
        _activeCaptcha->cancel();
    if (_activeOAuth)
        _activeOAuth->cancel();
    _stopOAuthWatchdog();
    _slow = false;
    render();
}

void LoginScreen::_startOAuthWatchdog()
{
    // Any earlier run is ended, so each attempt gets the full _slowAfter before it counts as slow.
    _watchdog->stop();
    _watchdog->start(_slowAfter);
}

// Also takes back the slow mark, but the redraw is left to the callers.
void LoginScreen::_stopOAuthWatchdog()
{
    _watchdog->stop();
    _slow = false;
}

// Returns at once; the launch runs detached and reports back only when it fails.
void LoginScreen::_openExternalLink(const QString& path)
{
    runDetached(_launchLink(ServiceHosts::webUrl(path).toString()));
}

// The address is taken by value, as the coroutine may outlive the caller's string.
QCoro::Task<void> LoginScreen::_launchLink(QString url)
{
    const QPointer<LoginScreen> self(this);
    bool opened = false;
    try {
        opened = co_await safeLaunchUrl(std::move(url));
    } catch (...) {
        // A launch that throws did not open the browser either.
        opened = false;
    }
    // A refused launch and one that threw end here alike. The guarded pointer keeps the toast from
    // being shown on a page that was destroyed during the wait.
    if (!opened && self)
        NotificationSnackbar::show(self, browserOpenFailedMessage());
}
