/*
 * Lists the account's SSH keys as cards and offers a field to add another, with KeyListPage as the
 * frame and SshKeysController doing the work. The constructor builds the add section, connects it
 * to the controller and then hands both to start. Drawing is split in two: renderCards makes the
 * cards from the controller's keys, and renderAddControls adjusts the add section, both following
 * a busy flag.
 */
#include "presentation/pages/ssh_keys_screen.h"

#include "infrastructure/repositories/ssh_keys_repository_impl.h"
#include "platform/async.h"
#include "presentation/controllers/ssh_keys_controller.h"
#include "presentation/kit/message_dialog.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/pages/account_key_parts.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/theme_text_style.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace account_keys;

// Passes a null repository on, which reaches the controller unchanged.
SshKeysScreen::SshKeysScreen(QWidget* parent)
    : SshKeysScreen(nullptr, parent)
{
}

SshKeysScreen::SshKeysScreen(std::shared_ptr<SshKeysRepositoryImpl> repository, QWidget* parent)
    : KeyListPage(
        {
            .title = QStringLiteral("SSH Keys"),
            .heading = QStringLiteral("Your SSH keys"),
            .hint = QStringLiteral("Use these keys to SSH into the servers you rent."),
            .empty = QStringLiteral("No SSH keys added yet."),
            .limitReached = QStringLiteral("Maximum limit of %1 SSH keys reached."),
        },
        parent)
    , _controller(new SshKeysController(std::move(repository), this))
    , _addSection(new QWidget)
    , _keyController(new QPlainTextEdit)
    , _addButton(new BusyButton(QStringLiteral("Add key")))
{
    auto* addColumn = new QVBoxLayout(_addSection);
    addColumn->setContentsMargins(0, 12, 0, 0);
    addColumn->setSpacing(10);
    auto* addHeading = new QLabel(QStringLiteral("Add SSH key"));
    ThemeTextStyle::textB4().withWeight(600).withColor(TavrinoColors::white()).apply(addHeading);
    addColumn->addWidget(addHeading);
    _keyController->setProperty("variant", QStringLiteral("field"));
    useThinScrollBars(_keyController);
    _keyController->setPlaceholderText(QStringLiteral("ssh-ed25519 AAAAC3... user@host"));
    _keyController->setFont(ThemeTextStyle::textMono().font());
    // Measured after the monospaced font is set, because the height limits depend on it. With a
    // line of 16 pixels the field spans 3 * 16 + 24 = 72 to 6 * 16 + 24 = 120.
    const int line = QFontMetrics(_keyController->font()).lineSpacing();
    _keyController->setMinimumHeight(3 * line + 24);
    _keyController->setMaximumHeight(6 * line + 24);
    addColumn->addWidget(_keyController);
    addColumn->addWidget(_addButton);

    _controller->setConfirmRemove([this](SshKey key) { return confirmRemove(std::move(key)); });
    // The field is emptied on the controller's signal and not on the click, so the typed key stays
    // in place until the controller says so.
    connect(_controller, &SshKeysController::inputCleared, _keyController, &QPlainTextEdit::clear);
    connect(_addButton, &QPushButton::clicked, this,
        [this] { runDetached(_controller->_addKey(_keyController->toPlainText())); });

    // Comes last, so that whatever it sets off finds the confirm callback and the connections in
    // place.
    start(_controller, _addSection, 0);
}

SshKeysScreen::~SshKeysScreen() = default;

void SshKeysScreen::renderCards(bool busy)
{
    for (const SshKey& key : _controller->keys()) {
        auto* card = new KeyCard(key.label, false,
            key.algorithm() + QStringLiteral("  \u00b7  ") + key.fingerprintPreview());
        QToolButton* copy = card->addAction(
            QStringLiteral("copy"), QStringLiteral("Copy"), TavrinoColors::white70());
        QToolButton* remove = card->addAction(
            QStringLiteral("trash-2"), QStringLiteral("Remove"), TavrinoColors::error());
        // Only removal waits while the page is busy; copying stays available.
        remove->setEnabled(!busy);
        // Both handlers hold their own copy of the key, as the loop's reference into the
        // controller's list may no longer be valid at click time.
        connect(copy, &QToolButton::clicked, this, [this, key] { _controller->_copyKey(key); });
        connect(remove, &QToolButton::clicked, this,
            [this, key] { runDetached(_controller->_confirmRemoveKey(key)); });
        addCard(card);
    }
}

void SshKeysScreen::renderAddControls(bool canAdd, bool busy)
{
    // The whole section disappears when no key can be added, while a busy page keeps it visible
    // and only locks the field.
    _addSection->setVisible(canAdd);
    _keyController->setEnabled(!busy);
    _addButton->setBusy(busy);
}

// Not a coroutine itself: the question is put together before the task is returned, so the key
// need not outlive this call.
QCoro::Task<bool> SshKeysScreen::confirmRemove(SshKey key)
{
    return askToConfirm(this, QStringLiteral("Remove SSH key"),
        QStringLiteral("Remove \"") + key.label
            + QStringLiteral("\"? Servers you already rented keep their current access, but you "
                             "will not be able to add this key back instantly."),
        QStringLiteral("Remove"));
}
