/*
 * Builds the settings page as one scrolling column of cards and keeps it in step with a
 * SettingsController. The widgets are created once, and their clicks start controller coroutines
 * that run detached. The controller reports back through its changed signal, on which render()
 * copies the whole state into the existing widgets. In the other direction the controller calls
 * the page through a set of handoffs for dialogs, the reset question and sign-out. Wiring comes
 * last in the constructor, because its handlers write to widgets that the build functions have to
 * create first.
 */
#include "presentation/pages/settings_page.h"

#include "build_config.h"
#include "core/utils/number_format.h"
#include "core/utils/safe_launch.h"
#include "infrastructure/services/notification_preferences_service.h"
#include "platform/async.h"
#include "platform/service_hosts.h"
#include "platform/ui/navigator.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/ui_timing.h"
#include "presentation/controllers/auth_screen/auth_bloc_host.h"
#include "presentation/controllers/auth_screen/auth_screen_bloc.h"
#include "presentation/kit/message_dialog.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/page_header.h"
#include "presentation/kit/plain_text.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/pages/about_screen.h"
#include "presentation/pages/api_keys_screen.h"
#include "presentation/pages/hive_login_screen.h"
#include "presentation/pages/hiveos_onboarding_screen.h"
#include "presentation/pages/messages_screen.h"
#include "presentation/pages/settings_dialogs.h"
#include "presentation/pages/settings_page_parts.h"
#include "presentation/pages/ssh_keys_screen.h"
#include "presentation/pages/support_screen.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/icon_tile.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace settings_detail;

// A fixed literal that the footer shows as it stands; it is not derived from the build
// configuration.
const QString SettingsPage::versionLabel = QStringLiteral("v2.1.2");

namespace {

// Keeps the "Get key" link at the trailing end inside the key field.
class TrailingLink : public QObject {
public:
    // The filter is a child of the field, so the field deletes it and callers need not keep a
    // pointer. The link becomes a child too, which makes its geometry relative to the field.
    TrailingLink(QLineEdit* field, QPushButton* link)
        : QObject(field)
        , _field(field)
        , _link(link)
    {
        link->setParent(field);
        field->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Show is handled as well as Resize because the link's size hint can change once its style
        // has been applied.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            place();
        // Returning false lets the field process the event as usual.
        return false;
    }

private:
    void place()
    {
        // With a hint of 60 x 16 in a field of 300 x 40, the right text margin becomes 64 and the
        // link sits at x = 300 - 60 - 10 = 230, y = (40 - 16) / 2 = 12. The margin reserves room
        // so that a long key does not run beneath the link.
        const QSize size = _link->sizeHint();
        _field->setTextMargins(0, 0, size.width() + 4, 0);
        _link->setGeometry(_field->width() - size.width() - 10,
            (_field->height() - size.height()) / 2, size.width(), size.height());
    }

    QLineEdit* _field;
    QPushButton* _link;
};

QLabel* caption(const QString& text, const QColor& color)
{
    auto* label = new QLabel(text);
    ThemeTextStyle::textSmall().withColor(color).apply(label);
    return label;
}

QPushButton* outlinedButton(const QString& text, const QString& glyph, const QColor& color)
{
    QPushButton* button = plainButton(text);
    button->setProperty("variant", QStringLiteral("outlined"));
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(TavrinoIcons::leadingIcon(glyph, color, 18, 8));
    // The width is the 18 px glyph plus the 8 px gap that leadingIcon() was asked for: 18 + 8 =
    // 26. The two lines have to change together, or the icon no longer fits its size.
    button->setIconSize(QSize(26, 18));
    // The border takes the text colour at alpha 0x66, which is 102 of 255 or 40 percent.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border-color: %2; }")
                              .arg(TavrinoTheme::css(color),
                                  TavrinoTheme::css(TavrinoColors::withAlpha(color, 0x66))));
    return button;
}

QPushButton* smallTextButton(const QString& text, const QColor& color)
{
    auto* button = new QPushButton(text);
    button->setProperty("variant", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-size: 10px; font-weight: 600;"
                       " padding: 4px 8px; }")
            .arg(TavrinoTheme::css(color)));
    return button;
}

// The equal stretches on both sides keep the widget at its own width in the middle. The widget
// ends up as a child of the returned box, and render() relies on that to hide the account ring
// together with its margins.
QWidget* centred(QWidget* widget)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 4, 0, 4);
    row->addStretch(1);
    row->addWidget(widget);
    row->addStretch(1);
    return box;
}

} // namespace

// The usual way in: services come from the registry and the timer factory is left empty. The other
// constructor takes both, so that a caller can supply its own.
SettingsPage::SettingsPage(QWidget* parent)
    : SettingsPage(Services::fromRegistry(), {}, parent)
{
}

SettingsPage::SettingsPage(
    Services services, ClipboardSecretGuard::TimerFactory clipboardTimers, QWidget* parent)
    : QWidget(parent)
    , _controller(new SettingsController(std::move(services), this))
    , _clipboard(std::make_unique<ClipboardSecretGuard>(std::move(clipboardTimers)))
{
    // Capturing the raw `this` works because the page is the guard's sole owner.
    _clipboard->setOnTimeout([this] { _clearClipboardIfPending(); });
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, TavrinoColors::pageBackground());
    setPalette(palette);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea;
    useThinScrollBars(_scroll);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(_scroll);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(buildHeader());

    // The cards sit in a block of their own so that the one- or two-column choice depends on this
    // block's width. The order of the addWidget calls is the order in which the layout receives
    // them.
    _cardBlock = new QWidget;
    _cardBlock->setObjectName(QStringLiteral("cardBlock"));
    auto* cards = new CardBlockLayout(_cardBlock);
    cards->addWidget(buildAccountCard());
    cards->addWidget(buildHiveCard());
    cards->addWidget(buildSecurityCard());
    cards->addWidget(buildAccessCard());
    cards->addWidget(buildNotificationCard());
    column->addWidget(_cardBlock);
    column->addWidget(buildFooter());
    column->addStretch(1);
    _scroll->setWidget(content);

    // Must stay last: the handlers connected there use the tiles, switches and fields built above.
    initState();
}

SettingsPage::~SettingsPage() { _cancelClipboardClear(); }

bool SettingsPage::showsTwoColumns() const
{
    // Asks the layout class's own rule, using the block's width and not the page's, which also
    // includes the 20 px content margins.
    return CardBlockLayout::isTwoColumn(_cardBlock->width());
}

QWidget* SettingsPage::buildHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 4);
    row->setSpacing(12);
    row->addWidget(
        new IconTile(IconTile::Shape::RoundedSquare, 40, QStringLiteral("settings"), 20));
    row->addWidget(page_header::title(QStringLiteral("Settings")), 1);
    return header;
}

// Every possible row is added up front and render() picks what is seen: the ring while loading, a
// tile for each balance that is known, or the "not loaded" line when there is none.
QWidget* SettingsPage::buildAccountCard()
{
    auto* refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("refreshAccount"));
    refresh->setToolTip(QStringLiteral("Refresh account info"));
    refresh->setAccessibleName(QStringLiteral("Refresh account info"));
    refresh->setIcon(
        TavrinoIcons::icon(QStringLiteral("refresh-cw"), TavrinoColors::white40(), 16));
    refresh->setIconSize(QSize(16, 16));
    connect(refresh, &QToolButton::clicked, this,
        [this] { runDetached(_controller->_fetchAccountInfo()); });

    auto* card = new SectionCard(QStringLiteral("user"), QStringLiteral("Account"), refresh);
    _userIdTile = new InfoTile(QStringLiteral("User ID"), QStringLiteral("id-card"));
    card->addRow(_userIdTile);
    _accountRing = new ProgressRing(20, TavrinoColors::accent());
    auto* ring = centred(_accountRing);
    // The name goes on the surrounding box, since that is the widget render() shows and hides.
    ring->setObjectName(QStringLiteral("accountLoading"));
    card->addRow(ring);
    _btcTile = new InfoTile(QStringLiteral("BTC Balance"), QStringLiteral("bitcoin"));
    _mexalTile = new InfoTile(QStringLiteral("MEXAL Balance"), QStringLiteral("coins"));
    _usdTile = new InfoTile(QStringLiteral("USD Balance"), QStringLiteral("dollar-sign"));
    card->addRow(_btcTile);
    card->addRow(_mexalTile);
    card->addRow(_usdTile);

    _balanceNotLoaded = new QWidget;
    _balanceNotLoaded->setObjectName(QStringLiteral("balanceNotLoaded"));
    auto* line = new QHBoxLayout(_balanceNotLoaded);
    line->setContentsMargins(4, 2, 4, 2);
    line->setSpacing(8);
    auto* info = new QLabel;
    info->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("info"), TavrinoColors::white40(), 14, info->devicePixelRatioF()));
    line->addWidget(info);
    auto* text = caption(QStringLiteral("Balance not loaded"), TavrinoColors::white40());
    QFont italic = text->font();
    italic.setItalic(true);
    text->setFont(italic);
    line->addWidget(text, 1);
    card->addRow(_balanceNotLoaded);
    return card;
}

QWidget* SettingsPage::buildHiveCard()
{
    auto* card = new SectionCard(QStringLiteral("plug"), QStringLiteral("HiveOS Integration"));
    // Puts a caption above a field and adds the pair to the card as one row. The label text also
    // serves as object name and accessible name, so rewording a label changes how the field is
    // looked up by name.
    const auto labelled = [card](const QString& label, QLineEdit* field) {
        field->setObjectName(label);
        field->setAccessibleName(label);
        auto* group = new QWidget;
        auto* column = new QVBoxLayout(group);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* name = caption(label, TavrinoColors::white60());
        name->setBuddy(field);
        column->addWidget(name);
        column->addWidget(field);
        card->addRow(group);
    };
    _hiveKeyController = new QLineEdit;
    maskWithBullets(_hiveKeyController);
    labelled(QStringLiteral("Hive API Key"), _hiveKeyController);
    auto* getKey = new QPushButton(QStringLiteral("Get key"));
    getKey->setObjectName(QStringLiteral("getKey"));
    getKey->setFlat(true);
    getKey->setCursor(Qt::PointingHandCursor);
    getKey->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none;"
                                         " padding: 0px; color: %1; text-decoration: underline;"
                                         " font-size: 12px; }")
                              .arg(TavrinoTheme::css(TavrinoColors::info())));
    // The result is deliberately not stored: the object has made itself a child of the key field.
    new TrailingLink(_hiveKeyController, getKey);
    connect(getKey, &QPushButton::clicked, this, [] {
        // The host is a compile-time string literal from the build configuration, which is why it
        // can be wrapped in QStringLiteral.
        runDetached(safeLaunchUrl(QStringLiteral(TAVRINO_HIVEOS_ID_HOST)
            + QStringLiteral("/auth/realms/id/account/sessions")));
    });

    _farmIdController = new QLineEdit;
    labelled(QStringLiteral("Farm ID"), _farmIdController);

    auto* save = new QPushButton(QStringLiteral("Save Settings"));
    save->setObjectName(QStringLiteral("saveSettings"));
    save->setCursor(Qt::PointingHandCursor);
    // A click leaves the focus (and its frame) where it was; Tab still reaches the button.
    save->setFocusPolicy(Qt::TabFocus);
    save->setIcon(TavrinoIcons::leadingIcon(QStringLiteral("save"), TavrinoColors::white(), 18, 8));
    save->setIconSize(QSize(26, 18));
    // The texts are read at the click, so unsaved edits are what gets saved. Note the argument
    // order: farm ID first, then the key, whereas settingsLoaded delivers the key first. Both are
    // strings, so the compiler would not notice a swap.
    connect(save, &QPushButton::clicked, this, [this] {
        runDetached(
            _controller->_saveSettings(_farmIdController->text(), _hiveKeyController->text()));
    });
    card->addRow(save);

    card->addDivider();
    auto* onboarding
        = new SettingsNavTile(QStringLiteral("rocket"), QStringLiteral("Host Onboarding"),
            QStringLiteral("Generate a HiveOS rental token for your rig"));
    // A new screen is made for each click, and push() takes charge of it in every case.
    connect(
        onboarding, &QAbstractButton::clicked, this, [this] { push(new HiveosOnboardingScreen); });
    card->addRow(onboarding);
    card->addDivider();
    auto* hiveLogin = new SettingsNavTile(QStringLiteral("log-in"),
        QStringLiteral("Log in with Hive"), QStringLiteral("Sign in via HiveOS in your browser"));
    connect(hiveLogin, &QAbstractButton::clicked, this, [this] { push(new HiveLoginScreen); });
    card->addRow(hiveLogin);
    return card;
}

QWidget* SettingsPage::buildSecurityCard()
{
    auto* card = new SectionCard(QStringLiteral("shield"), QStringLiteral("Security"));

    auto* lockRow = new QWidget;
    auto* lockLayout = new QHBoxLayout(lockRow);
    lockLayout->setContentsMargins(4, 6, 4, 6);
    lockLayout->setSpacing(12);
    lockLayout->addWidget(glyphTile(QStringLiteral("grid-3x3")));
    lockLayout->addWidget(titleWithSubline(QStringLiteral("App Lock (Passcode)"),
                              QStringLiteral("Require a passcode to open the app")),
        1);
    _appLockSwitch = new GatedSwitch;
    _appLockSwitch->setObjectName(QStringLiteral("appLockSwitch"));
    _appLockSwitch->setAccessibleName(QStringLiteral("App Lock (Passcode)"));
    // Flipping the switch is only a request, since the controller may need a passcode dialog
    // first. The position shown comes from isAppLockEnabled() whenever render() runs.
    connect(_appLockSwitch, &GatedSwitch::toggleRequested, this,
        [this](bool on) { runDetached(_controller->_onAppLockToggle(on)); });
    lockLayout->addWidget(_appLockSwitch);
    card->addRow(lockRow);

    _appLockNote = new QFrame;
    _appLockNote->setObjectName(QStringLiteral("appLockNote"));
    // The selector names this frame because QLabel derives from QFrame: a plain QFrame rule would
    // also draw the border around the labels inside. The object name set above has to match it.
    // The alphas 0x14 and 0x33 are about 8 and 20 percent.
    _appLockNote->setStyleSheet(
        QStringLiteral("QFrame#appLockNote { background-color: %1;"
                       " border: 1px solid %2; border-radius: 10px; }")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::success(), 0x14)),
                TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::success(), 0x33))));
    auto* note = new QHBoxLayout(_appLockNote);
    note->setContentsMargins(12, 8, 12, 8);
    note->setSpacing(8);
    auto* check = new QLabel;
    check->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("circle-check"), TavrinoColors::success(), 14, check->devicePixelRatioF()));
    note->addWidget(check);
    // The five minutes are only text here. Nothing on this page sets the timeout, so the wording
    // has to be kept in line with it by hand.
    auto* noteText = new QLabel(QStringLiteral("App will lock after 5 minutes of inactivity"));
    ThemeTextStyle::textSmall().withSize(11).withColor(TavrinoColors::success()).apply(noteText);
    note->addWidget(noteText, 1);
    card->addRow(_appLockNote);

    card->addDivider();
    // The ring and the badge share one place at the row's end; render() shows the ring while the
    // state is being loaded and the badge otherwise.
    auto* status = new QWidget;
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(8);
    _twoFactorRing = new ProgressRing(16, TavrinoColors::accent());
    _mfaBadge = new MfaBadge;
    statusRow->addWidget(_twoFactorRing);
    statusRow->addWidget(_mfaBadge);
    auto* chevron = new QLabel;
    chevron->setPixmap(TavrinoIcons::pixmap(QStringLiteral("chevron-right"),
        TavrinoColors::white40(), 16, chevron->devicePixelRatioF()));
    statusRow->addWidget(chevron);
    _twoFactorRow
        = new ActionRow(QStringLiteral("lock"), QStringLiteral("Two-Factor Authentication"),
            QStringLiteral("Add an extra layer of security"), status);
    _twoFactorRow->setObjectName(QStringLiteral("twoFactorRow"));
    connect(_twoFactorRow, &QAbstractButton::clicked, this, [this] {
        // Ignores clicks while the status is unknown or a two-factor flow is already open.
        // Otherwise a double click could start two flows, or one could begin on the wrong
        // assumption about the current state.
        if (!_controller->isLoading2fa() && !_controller->isTwoFactorFlowRunning())
            runDetached(_controller->_open2faModal());
    });
    card->addRow(_twoFactorRow);

    card->addDivider();
    auto* external = new QLabel;
    external->setPixmap(TavrinoIcons::pixmap(QStringLiteral("external-link"),
        TavrinoColors::white40(), 16, external->devicePixelRatioF()));
    auto* password = new ActionRow(QStringLiteral("rectangle-ellipsis"),
        QStringLiteral("Change Password"), QStringLiteral("Update your login password"), external);
    password->setObjectName(QStringLiteral("changePasswordRow"));
    // This dialog is run by the page itself and not through a handoff, because it needs nothing
    // from the controller: it only leads to the website.
    connect(password, &QAbstractButton::clicked, this,
        [this] { runDetached(_openChangePasswordDialog()); });
    card->addRow(password);
    return card;
}

QWidget* SettingsPage::buildAccessCard()
{
    auto* card = new SectionCard(QStringLiteral("key"), QStringLiteral("Account & Access"));
    const auto tile = [this, card](const char* glyph, const char* title, const char* subline,
                          std::function<void()> open) {
        auto* row = new SettingsNavTile(
            QString::fromLatin1(glyph), QString::fromUtf8(title), QString::fromUtf8(subline));
        connect(row, &QAbstractButton::clicked, this, std::move(open));
        // A divider goes in front of each row except the first, so four tiles get three dividers
        // and none is left dangling at either end.
        if (card->rows()->count() > 0)
            card->addDivider();
        card->addRow(row);
        return row;
    };
    tile("key", "SSH Keys", "Manage account SSH public keys", [this] { push(new SshKeysScreen); });
    tile("terminal", "API Keys", "Create and revoke API keys", [this] { push(new ApiKeysScreen); });
    // The only tile of this card that is kept, because render() puts the unread count on it.
    _messagesTile = tile("message-square", "Messages", "Conversations with hosts and renters",
        [this] { _openMessages(); });
    tile("headset", "Support", "Get help and contact us", [this] { push(new SupportScreen); });
    return card;
}

QWidget* SettingsPage::buildNotificationCard()
{
    auto* actions = new QWidget;
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(2);
    auto* all = smallTextButton(QStringLiteral("All"), TavrinoColors::accent());
    all->setObjectName(QStringLiteral("notificationsAll"));
    auto* none = smallTextButton(QStringLiteral("None"), TavrinoColors::white40());
    none->setObjectName(QStringLiteral("notificationsNone"));
    actionRow->addWidget(all);
    actionRow->addWidget(none);
    connect(all, &QPushButton::clicked, this,
        [this] { runDetached(_controller->_setAllNotifications(true)); });
    connect(none, &QPushButton::clicked, this,
        [this] { runDetached(_controller->_setAllNotifications(false)); });

    auto* card = new SectionCard(
        QStringLiteral("bell"), QStringLiteral("Notification Preferences"), actions);
    // The table drives the rows: a new entry in it gets a row, a toggle and its place in render()
    // without further code here.
    for (const NotificationPreferenceType& type : notificationPreferenceTypes) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 0, 0, 0);
        layout->setSpacing(12);
        // The initialiser is positional, so its order has to follow the members of
        // NotificationRow. The glyph label starts empty because its colour depends on the toggle,
        // and render() draws it.
        NotificationRow entry { QString::fromLatin1(type.key), QString::fromLatin1(type.icon),
            new QLabel, new QLabel(QString::fromUtf8(type.label)), new ToggleSwitch };
        entry.glyph->setFixedSize(16, 16);
        entry.toggle->setObjectName(QStringLiteral("notif_") + entry.key);
        entry.toggle->setAccessibleName(entry.label->text());
        layout->addWidget(entry.glyph);
        layout->addWidget(entry.label, 1);
        layout->addWidget(entry.toggle);
        // The lambda needs its own copy of the key, as `entry` ends with this pass of the loop.
        const QString key = entry.key;
        // Listens to clicked and not to toggled: setChecked() in render() emits toggled but not
        // clicked, so showing the controller's state does not send it back as a new request.
        connect(entry.toggle, &QAbstractButton::clicked, this,
            [this, key](bool on) { runDetached(_controller->_setNotification(key, on)); });
        card->addRow(row);
        _notificationRows.append(entry);
    }
    card->rows()->setSpacing(4);
    return card;
}

QWidget* SettingsPage::buildFooter()
{
    auto* footer = new QWidget;
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(12);

    auto* signOut = outlinedButton(
        QStringLiteral("Sign Out"), QStringLiteral("log-out"), TavrinoColors::error());
    signOut->setObjectName(QStringLiteral("signOut"));
    // Goes through the controller and not straight to endSession(), which is handed to the
    // controller as its signOut handoff.
    connect(signOut, &QPushButton::clicked, this, [this] { _controller->_logout(); });
    column->addWidget(signOut);

    auto* reset = new QPushButton(QStringLiteral("Reset All Settings"));
    reset->setObjectName(QStringLiteral("resetAllSettings"));
    reset->setProperty("variant", QStringLiteral("text"));
    reset->setCursor(Qt::PointingHandCursor);
    reset->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 12px;"
                                        " text-decoration: underline; padding: 4px; }")
                             .arg(TavrinoTheme::css(TavrinoColors::white20())));
    connect(reset, &QPushButton::clicked, this,
        [this] { runDetached(_controller->_resetAllSettings()); });
    column->addWidget(reset);

    auto* about = outlinedButton(
        QStringLiteral("About & Help"), QStringLiteral("circle-help"), TavrinoColors::accent());
    about->setObjectName(QStringLiteral("aboutAndHelp"));
    connect(about, &QPushButton::clicked, this, [this] { _openAbout(); });
    column->addWidget(about);

    auto* version = new QLabel(versionLabel);
    version->setObjectName(QStringLiteral("versionLabel"));
    version->setStyleSheet(QStringLiteral("QLabel#versionLabel { color: %1; background-color: %2;"
                                          " border: 1px solid %3; border-radius: 10px;"
                                          " padding: 3px 12px; font-size: 11px; }")
                               .arg(TavrinoTheme::css(TavrinoColors::white40()),
                                   TavrinoTheme::css(TavrinoColors::white5()),
                                   TavrinoTheme::css(TavrinoColors::white10())));
    column->addWidget(centred(version));
    return footer;
}

void SettingsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. They are not a return from another page and cause no request.
    if (event->spontaneous())
        return;
    // Balances move on other pages (a withdrawal, an order): each return to this one reads them.
    if (_shownBefore)
        runDetached(_controller->_fetchAccountInfo());
    // The first show only sets this flag, so the extra fetch starts with the second. Loading at
    // start-up belongs to initState().
    _shownBefore = true;
}

// Connections and handoffs are set up before the controller's own initState() runs, so that a
// signal or a dialog request it raises straight away already finds the page listening.
void SettingsPage::initState()
{
    connect(_controller, &SettingsController::changed, this, [this] { render(); });
    connect(_controller, &SettingsController::snack, this,
        [this](const SettingsSnack& message) { showSnack(message); });
    // The two text fields are filled here and not in render(). A changed signal, say from a
    // balance arriving, therefore leaves alone what the user is typing.
    connect(_controller, &SettingsController::settingsLoaded, this,
        [this](const QString& hiveKey, const QString& farmId) {
            _hiveKeyController->setText(hiveKey);
            _farmIdController->setText(farmId);
        });
    SettingsController::Handoffs handoffs;
    // The handoffs may capture the raw `this`, as the controller that stores them is the page's
    // own child. Each dialog handoff returns the task, so the controller can wait until the dialog
    // has closed.
    handoffs.enable2faDialog = [this](QString secret) {
        return settings_detail::openEnable2faDialog(
            this, _controller, std::move(secret),
            [this](const QString& text) { _copySecretToClipboard(text); },
            [this] { _cancelClipboardClear(); });
    };
    handoffs.disable2faDialog
        = [this] { return settings_detail::openDisable2faDialog(this, _controller); };
    handoffs.setPasscodeDialog
        = [this] { return settings_detail::openSetPasscodeDialog(this, _controller); };
    handoffs.disableAppLockDialog
        = [this] { return settings_detail::openDisableAppLockDialog(this, _controller); };
    handoffs.confirmReset = [this] { return settings_detail::askToResetSettings(this); };
    handoffs.signOut = [this] { endSession(); };
    _controller->setHandoffs(std::move(handoffs));
    _controller->initState();
}

// Copies the complete state each time and keeps none of its own, so it can be called at any moment
// and any number of times, and the order in which the requests finish does not matter.
void SettingsPage::render()
{
    const SettingsController& state = *_controller;
    const bool loadingAccount = state.isLoadingAccount();
    const std::optional<QString> userId = state.userId();
    _userIdTile->setVisible(userId.has_value());
    if (userId)
        _userIdTile->setValue(*userId);
    // Hides the box made by centred(); hiding only the ring would leave the box's margins as a gap
    // in the card.
    _accountRing->parentWidget()->setVisible(loadingAccount);
    // A known value is written even while its tile is hidden during loading. Visibility needs both
    // conditions: loading finished and a value present.
    const auto showBalance = [loadingAccount](InfoTile* tile, const std::optional<double>& value,
                                 int decimals, QColor color) {
        tile->setVisible(!loadingAccount && value.has_value());
        if (value)
            tile->setValue(formatAmount(*value, decimals), color);
    };
    // Eight decimals show a bitcoin amount down to its smallest unit, 0.00000001; the other two
    // balances are cut to five and two.
    showBalance(_btcTile, state.btcBalance(), 8, TavrinoColors::warning());
    showBalance(_mexalTile, state.mexalBalance(), 5, TavrinoColors::accent());
    showBalance(_usdTile, state.usdBalance(), 2, TavrinoColors::success());
    // Tests whether values are present, not how large they are: a balance of 0 still shows its
    // tile. If only the USD balance arrived, its tile appears alone and this line stays hidden.
    _balanceNotLoaded->setVisible(
        !loadingAccount && !state.btcBalance() && !state.mexalBalance() && !state.usdBalance());

    _appLockSwitch->setChecked(state.isAppLockEnabled());
    _appLockNote->setVisible(state.isAppLockEnabled());
    _twoFactorRing->setVisible(state.isLoading2fa());
    _mfaBadge->setVisible(!state.isLoading2fa());
    // Anything other than a definite true shows as inactive. While the state is loading, the badge
    // is hidden and this value is not seen.
    _mfaBadge->setActive(state.mfaActive() == true);
    _messagesTile->setBadgeCount(state.unreadMessages());

    // The switch, the glyph colour and the label colour all follow from the same flag, so they
    // cannot disagree. The glyph is drawn anew because its colour is part of the pixmap.
    for (const NotificationRow& row : _notificationRows) {
        const bool on = state.isNotificationEnabled(row.key);
        row.toggle->setChecked(on);
        row.glyph->setPixmap(TavrinoIcons::pixmap(_getNotifIcon(row.icon),
            on ? TavrinoColors::accent() : TavrinoColors::white20(), 16,
            row.glyph->devicePixelRatioF()));
        ThemeTextStyle::textSmall()
            .withColor(on ? TavrinoColors::white() : TavrinoColors::white40())
            .apply(row.label);
    }
}

// Takes over the page whatever happens: without a navigator it is deleted at once instead of
// leaking. Callers must not use the pointer afterwards.
void SettingsPage::push(QWidget* page)
{
    if (Navigator* navigator = Navigator::of(this))
        navigator->push(page);
    else
        delete page;
}

void SettingsPage::_openMessages()
{
    auto* inbox = new MessagesScreen(_controller->services().dio);
    // The inbox may have read messages: ask again once it has closed.
    connect(inbox, &QObject::destroyed, this,
        [this] { runDetached(_controller->_fetchUnreadMessageCount()); });
    push(inbox);
}

void SettingsPage::_openAbout()
{
    // Looked up here instead of through push(), because the slide needs the navigator's width.
    // Checking before the screen is created means there is nothing to clean up on an early return.
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        return;
    auto* about = new AboutScreen;
    navigator->push(about);
    // Slides in from the right edge.
    const int duration = UiTiming::scaled(300);
    // With a scaled duration of 0 the page is simply left where the navigator put it.
    if (duration == 0)
        return;
    // The animation is a child of the page it moves, so closing the page halfway stops it;
    // otherwise it deletes itself at the end.
    auto* slide = new QVariantAnimation(about);
    slide->setObjectName(QStringLiteral("slideIn"));
    slide->setStartValue(double(navigator->width()));
    slide->setEndValue(0.0);
    slide->setDuration(duration);
    // Fast at first, then slowing down: in a navigator 800 px wide, half the time brings the page
    // to x = 800 * 0.5^3 = 100.
    slide->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<QWidget> page(about);
    connect(slide, &QVariantAnimation::valueChanged, about, [page](const QVariant& value) {
        if (page)
            page->move(int(value.toDouble()), page->y());
    });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

QString SettingsPage::formatAmount(double value, int decimals)
{
    return Format::balance(value, decimals);
}

// Translates the icon names of the preference table into those of the app's icon set, for example
// "task_alt" into "circle-check-big". A name without an entry gets "bell", so a new preference
// type still has a picture.
QString SettingsPage::_getNotifIcon(const QString& iconName)
{
    static const QHash<QString, QString> glyphs {
        { QStringLiteral("check_circle"), QStringLiteral("circle-check") },
        { QStringLiteral("error"), QStringLiteral("circle-alert") },
        { QStringLiteral("task_alt"), QStringLiteral("circle-check-big") },
        { QStringLiteral("pause_circle"), QStringLiteral("circle-pause") },
        { QStringLiteral("timer"), QStringLiteral("timer") },
        { QStringLiteral("cloud_done"), QStringLiteral("cloud-check") },
        { QStringLiteral("info"), QStringLiteral("info") },
    };
    return glyphs.value(iconName, QStringLiteral("bell"));
}

void SettingsPage::_showSnackBar(const QString& message, const QColor& color)
{
    SnackBarMessage bar;
    bar.text = message;
    bar.duration = SnackBarDuration::TwoSeconds;
    // The kind is worked out from the colour, alpha included, so callers have to pass the palette
    // colour unchanged. The same green with another alpha would match nothing and come out as
    // Info.
    const QRgb rgba = color.rgba();
    bar.kind = rgba == TavrinoColors::success().rgba() ? SnackBarKind::Success
        : rgba == TavrinoColors::warning().rgba()      ? SnackBarKind::Warning
        : rgba == TavrinoColors::error().rgba()        ? SnackBarKind::Error
                                                       : SnackBarKind::Info;
    // The page names its colour at alpha 220; the neutral dim is translucent already.
    bar.fill = color.alpha() < 220 ? color : TavrinoColors::withAlpha(color, 220);
    // Without a snack bar host above this page the message is dropped.
    if (SnackBarHost* host = SnackBarHost::of(this))
        host->show(bar);
}

void SettingsPage::showSnack(const SettingsSnack& message)
{
    // The tone is passed on as a colour, from which _showSnackBar() derives the kind again.
    // Neutral uses white40, which is none of the three colours tested there, and so ends as Info.
    switch (message.tone) {
    case SettingsSnackTone::success:
        _showSnackBar(message.text, TavrinoColors::success());
        break;
    case SettingsSnackTone::warning:
        _showSnackBar(message.text, TavrinoColors::warning());
        break;
    case SettingsSnackTone::error:
        _showSnackBar(message.text, TavrinoColors::error());
        break;
    case SettingsSnackTone::neutral:
        _showSnackBar(message.text, TavrinoColors::white40());
        break;
    }
}

QCoro::Task<void> SettingsPage::_openChangePasswordDialog()
{
    // The page may be destroyed while the dialog is open, and the coroutine would then resume with
    // a dangling `this`.
    QPointer<SettingsPage> self(this);
    auto* body = new MessageDialog(QStringLiteral("Change Password"),
        QStringLiteral("Password changes are managed on the website. You will be taken to the "
                       "MexalNet account page where you can use \"Forgot password\" to receive a "
                       "reset link by email."),
        QStringLiteral("Cancel"), QStringLiteral("Open in browser"), TavrinoColors::accent(),
        QStringLiteral("external-link"));
    OverlayDialog* dialog = OverlayDialog::open(this, body);
    connect(body, &MessageDialog::cancelRequested, dialog, [dialog] { dialog->dismiss(); });
    connect(body, &MessageDialog::actionRequested, dialog, [dialog] { dialog->closeWith(true); });
    BottomSheetAwaiter awaiter = dialog->result();
    const std::optional<QVariant> answer = co_await awaiter;
    // The guard is tested first. A missing answer means the dialog closed without a choice, so
    // only the action button, which closes with true, leads on to the browser.
    if (!self || !answer || !answer->toBool())
        co_return;
    co_await safeLaunchUrl(ServiceHosts::webUrl(QStringLiteral("/login")).toString());
}

void SettingsPage::_copySecretToClipboard(const QString& secret)
{
    _clipboard->copy(secret);
    // The 30 seconds are only stated here; the delay itself is the guard's, so a change there
    // needs this text changed too.
    _showSnackBar(
        QStringLiteral("Copied to clipboard, will clear in 30s"), TavrinoColors::success());
}

void SettingsPage::_clearClipboardIfPending() { _clipboard->clearIfPending(); }

// Called both when the enable dialog has closed and from the destructor.
void SettingsPage::_cancelClipboardClear() { _clipboard->cancel(); }

void SettingsPage::endSession()
{
    // A sign-out function, when set, replaces the route below completely: the Logout event is then
    // not sent from here.
    if (_signOut) {
        runDetached(_signOut());
        return;
    }
    // The root view provides the sign-in state holder; it is looked up each time, never kept.
    if (AuthBlocHost* app = AuthBlocHost::of(this)) {
        // If either the host or its bloc is missing, the call ends without doing anything.
        if (AuthScreenBloc* bloc = app->authBloc())
            bloc->add(Logout {});
    }
}
