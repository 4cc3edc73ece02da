#include "presentation/pages/ssh_keys_screen.h"

#include "infrastructure/repositories/ssh_keys_repository_impl.h"
#include "platform/async.h"
#include "platform/ui/progress_ring.h"
#include "presentation/controllers/ssh_keys_controller.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/pages/account_key_parts.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace account_keys;

SshKeysScreen::SshKeysScreen(QWidget* parent)
    : SshKeysScreen(nullptr, parent)
{
}

SshKeysScreen::SshKeysScreen(std::shared_ptr<SshKeysRepositoryImpl> repository, QWidget* parent)
    : PendingPage(QStringLiteral("SSH Keys"), parent)
    , _controller(new SshKeysController(std::move(repository), this))
    , _body(new QStackedWidget)
    , _ring(new ProgressRing(32, TavrinoColors::accent()))
    , _errorState(new KeyListErrorState)
    , _scroll(new QScrollArea)
    , _heading(new KeyListHeading(QStringLiteral("Your SSH keys")))
    , _cardColumn(new QVBoxLayout)
    , _addSection(new QWidget)
    , _keyController(new QPlainTextEdit)
    , _addButton(new BusyButton(QStringLiteral("Add key")))
    , _limitNotice(new QLabel)
{
    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(_ring, 0, Qt::AlignCenter);
    _body->addWidget(loading);
    _body->addWidget(_errorState);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(12);
    column->addWidget(_heading);
    auto* hint = new QLabel(QStringLiteral("Use these keys to SSH into the servers you rent."));
    hint->setWordWrap(true);
    ThemeTextStyle::textCaption().withColor(TavrinoColors::white60()).apply(hint);
    column->addWidget(hint);
    _cardColumn->setSpacing(8);
    column->addLayout(_cardColumn);

    auto* addColumn = new QVBoxLayout(_addSection);
    addColumn->setContentsMargins(0, 12, 0, 0);
    addColumn->setSpacing(10);
    auto* addHeading = new QLabel(QStringLiteral("Add SSH key"));
    ThemeTextStyle::textB4().withWeight(600).withColor(TavrinoColors::white()).apply(addHeading);
    addColumn->addWidget(addHeading);
    _keyController->setProperty("variant", QStringLiteral("field"));
    _keyController->setPlaceholderText(QStringLiteral("ssh-ed25519 AAAAC3... user@host"));
    _keyController->setFont(ThemeTextStyle::textMono().font());
    const int line = QFontMetrics(_keyController->font()).lineSpacing();
    _keyController->setMinimumHeight(3 * line + 24);
    _keyController->setMaximumHeight(6 * line + 24);
    addColumn->addWidget(_keyController);
    addColumn->addWidget(_addButton);
    column->addWidget(_addSection);

    _limitNotice->setWordWrap(true);
    ThemeTextStyle::textCaption().withColor(TavrinoColors::warning()).apply(_limitNotice);
    column->addWidget(_limitNotice);
    column->addStretch(1);

    _scroll->setWidget(content);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setStyleSheet(TavrinoTheme::thinScrollBarStyleSheet());
    _body->addWidget(_scroll);
    setContent(_body);

    _controller->setConfirmRemove([this](SshKey key) { return confirmRemove(std::move(key)); });
    connect(_controller, &SshKeysController::changed, this, &SshKeysScreen::render);
    connect(_controller, &SshKeysController::inputCleared, _keyController, &QPlainTextEdit::clear);
    connect(_controller, &SshKeysController::snack, this,
        [this](const QString& text, SnackBarKind kind) {
            showSnackBar(this, text, kind, SnackBarDuration::FourSeconds);
        });
    connect(_errorState, &KeyListErrorState::retryRequested, this,
        [this] { runDetached(_controller->_loadKeys()); });
    connect(_addButton, &QPushButton::clicked, this,
        [this] { runDetached(_controller->_addKey(_keyController->toPlainText())); });

    render();
    runDetached(_controller->_loadKeys());
}

SshKeysScreen::~SshKeysScreen() = default;

QList<KeyCard*> SshKeysScreen::cards() const
{
    QList<KeyCard*> found;
    for (int i = 0; i < _cardColumn->count(); ++i) {
        if (auto* card = qobject_cast<KeyCard*>(_cardColumn->itemAt(i)->widget()))
            found.append(card);
    }
    return found;
}

void SshKeysScreen::render()
{
    if (_controller->isLoading()) {
        _body->setCurrentIndex(0);
        return;
    }
    if (const std::optional<QString>& error = _controller->error()) {
        _errorState->setMessage(*error);
        _body->setCurrentIndex(1);
        return;
    }
    _body->setCurrentIndex(2);
    const QList<SshKey>& keys = _controller->keys();
    const bool busy = _controller->isBusy();
    _heading->setCount(keys.size(), _controller->limit());
    while (QLayoutItem* item = _cardColumn->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    if (keys.isEmpty())
        _cardColumn->addWidget(
            new KeyListEmptyState(QStringLiteral("key"), QStringLiteral("No SSH keys added yet.")));
    for (const SshKey& key : keys) {
        auto* card = new KeyCard(key.label, false,
            key.algorithm() + QStringLiteral("  \u00b7  ") + key.fingerprintPreview());
        QToolButton* copy = card->addAction(
            QStringLiteral("copy"), QStringLiteral("Copy"), TavrinoColors::white70());
        QToolButton* remove = card->addAction(
            QStringLiteral("trash-2"), QStringLiteral("Remove"), TavrinoColors::error());
        remove->setEnabled(!busy);
        connect(copy, &QToolButton::clicked, this, [this, key] { _controller->_copyKey(key); });
        connect(remove, &QToolButton::clicked, this,
            [this, key] { runDetached(_controller->_confirmRemoveKey(key)); });
        _cardColumn->addWidget(card);
    }
    const bool canAdd = _controller->canAddMore();
    _addSection->setVisible(canAdd);
    _keyController->setEnabled(!busy);
    _addButton->setBusy(busy);
    _limitNotice->setVisible(!canAdd);
    _limitNotice->setText(QStringLiteral("Maximum limit of ")
        + QString::number(_controller->limit()) + QStringLiteral(" SSH keys reached."));
}

QCoro::Task<bool> SshKeysScreen::confirmRemove(SshKey key)
{
    return askToConfirm(this, QStringLiteral("Remove SSH key"),
        QStringLiteral("Remove \"") + key.label
            + QStringLiteral("\"? Servers you already rented keep their current access, but you "
                             "will not be able to add this key back instantly."),
        QStringLiteral("Remove"));
}
