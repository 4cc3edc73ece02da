/*
 * Shows the account's API keys and runs the dialogs for revoking one and for revealing a new one.
 * The screen gives its controller two callbacks, one that asks for confirmation and one that shows
 * the new key, and button clicks start the controller's coroutines detached. The render overrides
 * turn the controller's keys and the busy state into cards and a create button. The body of the
 * new-key dialog only emits signals; showSecretDialog() connects them and waits until the dialog
 * closes.
 */
#include "presentation/pages/api_keys_screen.h"

#include "infrastructure/repositories/api_keys_repository_impl.h"
#include "platform/async.h"
#include "presentation/controllers/api_keys_controller.h"
#include "presentation/kit/message_dialog.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/pages/account_key_parts.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace account_keys;

// Lays out the warning, the key and the two buttons, but touches neither the clipboard nor the
// enclosing dialog. Both are left to the receiver of copyRequested and doneRequested.
NewApiKeyDialog::NewApiKeyDialog(const QString& key, QWidget* parent)
    : QWidget(parent)
    , _key(new WrappingText(key, ThemeTextStyle::textMono().withColor(TavrinoColors::white())))
    , _copy(new QPushButton(QStringLiteral("Copy")))
    , _done(new QPushButton(QStringLiteral("Done")))
{
    setObjectName(QStringLiteral("newApiKeyDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("New API key"));
    ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white()).apply(title);
    column->addWidget(title);

    auto* warning = new QFrame;
    warning->setObjectName(QStringLiteral("secretWarning"));
    warning->setStyleSheet(
        QStringLiteral("QFrame#secretWarning { background-color: %1; border: 1px solid %2;"
                       " border-radius: 10px; }")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::warning(), 26)),
                TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::warning(), 90))));
    auto* warningRow = new QHBoxLayout(warning);
    warningRow->setContentsMargins(12, 10, 12, 10);
    warningRow->setSpacing(10);
    auto* icon = new QLabel;
    // Rendered for the widget's device pixel ratio, so the 18-pixel icon stays sharp on a scaled
    // display.
    icon->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("triangle-alert"), TavrinoColors::warning(), 18, devicePixelRatioF()));
    warningRow->addWidget(icon, 0, Qt::AlignTop);
    auto* warningText
        = new QLabel(QStringLiteral("Copy this key now. You will not be able to see it again."));
    warningText->setWordWrap(true);
    ThemeTextStyle::textCaption().withColor(TavrinoColors::warning()).apply(warningText);
    warningRow->addWidget(warningText, 1);
    column->addWidget(warning);

    // A key has no spaces: it breaks anywhere to stay inside the box.
    _key->setObjectName(QStringLiteral("secretKey"));
    auto* keyBox = new QFrame;
    keyBox->setObjectName(QStringLiteral("secretKeyBox"));
    keyBox->setStyleSheet(QStringLiteral("QFrame#secretKeyBox { background-color: %1; border: 1px"
                                         " solid %2; border-radius: 8px; }")
                              .arg(TavrinoTheme::css(TavrinoColors::raised()),
                                  TavrinoTheme::css(TavrinoColors::white10())));
    auto* keyColumn = new QVBoxLayout(keyBox);
    keyColumn->setContentsMargins(10, 10, 10, 10);
    keyColumn->addWidget(_key);
    column->addWidget(keyBox);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    for (QPushButton* button : { _copy, _done })
        button->setProperty("variant", QStringLiteral("text"));
    _copy->setIcon(
        TavrinoIcons::leadingIcon(QStringLiteral("copy"), TavrinoColors::accent(), 16, 6));
    // The width is the 16-pixel glyph plus the 6 passed with it, 22 in all; a smaller size would
    // make Qt shrink the icon.
    _copy->setIconSize(QSize(22, 16));
    actions->addWidget(_copy);
    actions->addWidget(_done);
    column->addLayout(actions);
    // The key is read back from the label at the moment of the click, so the dialog keeps no
    // second copy of it.
    connect(_copy, &QPushButton::clicked, this, [this] { Q_EMIT copyRequested(_key->text()); });
    connect(_done, &QPushButton::clicked, this, &NewApiKeyDialog::doneRequested);
}

// The null repository and clipboard guard go on to the controller unchanged; this class puts
// nothing in their place.
ApiKeysScreen::ApiKeysScreen(QWidget* parent)
    : ApiKeysScreen(nullptr, nullptr, parent)
{
}

ApiKeysScreen::ApiKeysScreen(std::shared_ptr<ApiKeysRepositoryImpl> repository,
    std::shared_ptr<ClipboardSecretGuard> clipboard, QWidget* parent)
    : KeyListPage(
        {
            .title = QStringLiteral("API Keys"),
            .heading = QStringLiteral("Your API keys"),
            .hint = QStringLiteral("Use API keys to manage your services programmatically."),
            .empty = QStringLiteral("No API keys created yet."),
            .limitReached = QStringLiteral("Maximum limit of %1 API keys reached."),
        },
        parent)
    , _controller(new ApiKeysController(std::move(repository), std::move(clipboard), this))
    , _createButton(new BusyButton(QStringLiteral("Create API key")))
{
    // Both callbacks capture this, and the controller is created with the screen as its parent.
    // They are installed before start(), so no key action can run without them.
    _controller->setConfirmRevoke([this](ApiKey key) { return confirmRevoke(std::move(key)); });
    _controller->setShowSecret([this](QString key) { return showSecretDialog(std::move(key)); });
    connect(_createButton, &QPushButton::clicked, this,
        [this] { runDetached(_controller->_createKey()); });

    // Called here and not from the base constructor, because virtual calls made during base
    // construction would not reach the overrides below, and _controller and _createButton would
    // not be set yet.
    start(_controller, _createButton, 8);
}

ApiKeysScreen::~ApiKeysScreen() = default;

// Builds a new card for each key, titled with its masked form in the monospaced style. While busy,
// each revoke button is disabled, so no second revocation can be started from the list.
void ApiKeysScreen::renderCards(bool busy)
{
    for (const ApiKey& key : _controller->keys()) {
        auto* card = new KeyCard(key.masked(), true);
        QToolButton* revoke = card->addAction(
            QStringLiteral("trash-2"), QStringLiteral("Revoke"), TavrinoColors::error());
        revoke->setEnabled(!busy);
        // The key is captured by value: the reference points into the controller's list, which may
        // have changed by the time of the click.
        connect(revoke, &QToolButton::clicked, this,
            [this, key] { runDetached(_controller->_confirmRevokeKey(key)); });
        addCard(card);
    }
}

// The busy state is applied even to a hidden button, so it is already right when the button
// appears again.
void ApiKeysScreen::renderAddControls(bool canAdd, bool busy)
{
    _createButton->setVisible(canAdd);
    _createButton->setBusy(busy);
}

// Not a coroutine itself: it builds the text at once and returns the task from askToConfirm(), so
// key need not outlive the call. The question names the key by its masked form.
QCoro::Task<bool> ApiKeysScreen::confirmRevoke(ApiKey key)
{
    return askToConfirm(this, QStringLiteral("Revoke API key"),
        QStringLiteral("Revoke \"") + key.masked()
            + QStringLiteral("\"? Any integration using this key will stop working immediately. "
                             "This cannot be undone."),
        QStringLiteral("Revoke"));
}

// Finishes only when the dialog closes, so a caller awaiting it resumes after the user is done
// with the key. Taking the key by value gives the coroutine its own copy.
QCoro::Task<void> ApiKeysScreen::showSecretDialog(QString key)
{
    auto* body = new NewApiKeyDialog(key);
    OverlayDialogOptions options;
    // Only "Done" closes it: a stray click must not lose the only sight of the key.
    options.barrierDismissible = false;
    OverlayDialog* dialog = OverlayDialog::open(this, body, options);
    QPointer<ApiKeysController> controller(_controller);
    // With the controller as context the connection ends when the controller is destroyed, and the
    // guarded pointer is checked before the call as well.
    connect(body, &NewApiKeyDialog::copyRequested, _controller, [controller](const QString& text) {
        if (controller)
            controller->_copySecret(text);
    });
    connect(body, &NewApiKeyDialog::doneRequested, dialog, [dialog] { dialog->closeWith(true); });
    // The awaiter is a named local, so it lives in the coroutine frame for the whole wait. Nothing
    // after the wait uses this, so the screen may be gone by then.
    BottomSheetAwaiter awaiter = dialog->result();
    co_await awaiter;
}
