#include "presentation/pages/api_keys_screen.h"

#include "infrastructure/repositories/api_keys_repository_impl.h"
#include "platform/async.h"
#include "platform/ui/progress_ring.h"
#include "presentation/controllers/api_keys_controller.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/pages/account_key_parts.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace account_keys;

NewApiKeyDialog::NewApiKeyDialog(const QString& key, QWidget* parent)
    : QWidget(parent)
    , _key(new QLabel(key))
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
    icon->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("triangle-alert"), TavrinoColors::warning(), 18, devicePixelRatioF()));
    warningRow->addWidget(icon, 0, Qt::AlignTop);
    auto* warningText
        = new QLabel(QStringLiteral("Copy this key now. You will not be able to see it again."));
    warningText->setWordWrap(true);
    ThemeTextStyle::textCaption().withColor(TavrinoColors::warning()).apply(warningText);
    warningRow->addWidget(warningText, 1);
    column->addWidget(warning);

    _key->setObjectName(QStringLiteral("secretKey"));
    _key->setTextFormat(Qt::PlainText);
    _key->setWordWrap(true);
    _key->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ThemeTextStyle::textMono().withColor(TavrinoColors::white()).apply(_key);
    _key->setStyleSheet(QStringLiteral("QLabel#secretKey { background-color: %1; border: 1px solid"
                                       " %2; border-radius: 8px; padding: 10px; }")
                            .arg(TavrinoTheme::css(TavrinoColors::raised()),
                                TavrinoTheme::css(TavrinoColors::white10())));
    column->addWidget(_key);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    for (QPushButton* button : { _copy, _done })
        button->setProperty("variant", QStringLiteral("text"));
    _copy->setIcon(
        TavrinoIcons::leadingIcon(QStringLiteral("copy"), TavrinoColors::accent(), 16, 6));
    _copy->setIconSize(QSize(22, 16));
    actions->addWidget(_copy);
    actions->addWidget(_done);
    column->addLayout(actions);
    connect(_copy, &QPushButton::clicked, this, [this] { Q_EMIT copyRequested(_key->text()); });
    connect(_done, &QPushButton::clicked, this, &NewApiKeyDialog::doneRequested);
}

ApiKeysScreen::ApiKeysScreen(QWidget* parent)
    : ApiKeysScreen(nullptr, nullptr, parent)
{
}

ApiKeysScreen::ApiKeysScreen(std::shared_ptr<ApiKeysRepositoryImpl> repository,
    std::shared_ptr<ClipboardSecretGuard> clipboard, QWidget* parent)
    : PendingPage(QStringLiteral("API Keys"), parent)
    , _controller(new ApiKeysController(std::move(repository), std::move(clipboard), this))
    , _body(new QStackedWidget)
    , _ring(new ProgressRing(32, TavrinoColors::accent()))
    , _errorState(new KeyListErrorState)
    , _scroll(new QScrollArea)
    , _heading(new KeyListHeading(QStringLiteral("Your API keys")))
    , _cardColumn(new QVBoxLayout)
    , _createButton(new BusyButton(QStringLiteral("Create API key")))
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
    auto* hint
        = new QLabel(QStringLiteral("Use API keys to manage your services programmatically."));
    hint->setWordWrap(true);
    ThemeTextStyle::textCaption().withColor(TavrinoColors::white60()).apply(hint);
    column->addWidget(hint);
    _cardColumn->setSpacing(8);
    column->addLayout(_cardColumn);
    column->addSpacing(8);
    column->addWidget(_createButton);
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

    _controller->setConfirmRevoke([this](ApiKey key) { return confirmRevoke(std::move(key)); });
    _controller->setShowSecret([this](QString key) { return showSecretDialog(std::move(key)); });
    connect(_controller, &ApiKeysController::changed, this, &ApiKeysScreen::render);
    connect(_controller, &ApiKeysController::snack, this,
        [this](const QString& text, SnackBarKind kind) {
            showSnackBar(this, text, kind, SnackBarDuration::FourSeconds);
        });
    connect(_errorState, &KeyListErrorState::retryRequested, this,
        [this] { runDetached(_controller->_loadKeys()); });
    connect(_createButton, &QPushButton::clicked, this,
        [this] { runDetached(_controller->_createKey()); });

    render();
    runDetached(_controller->_loadKeys());
}

ApiKeysScreen::~ApiKeysScreen() = default;

QList<KeyCard*> ApiKeysScreen::cards() const
{
    QList<KeyCard*> found;
    for (int i = 0; i < _cardColumn->count(); ++i) {
        if (auto* card = qobject_cast<KeyCard*>(_cardColumn->itemAt(i)->widget()))
            found.append(card);
    }
    return found;
}

void ApiKeysScreen::render()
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
    const QList<ApiKey>& keys = _controller->keys();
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
        _cardColumn->addWidget(new KeyListEmptyState(
            QStringLiteral("key"), QStringLiteral("No API keys created yet.")));
    for (const ApiKey& key : keys) {
        auto* card = new KeyCard(key.masked(), true);
        QToolButton* revoke = card->addAction(
            QStringLiteral("trash-2"), QStringLiteral("Revoke"), TavrinoColors::error());
        revoke->setEnabled(!busy);
        connect(revoke, &QToolButton::clicked, this,
            [this, key] { runDetached(_controller->_confirmRevokeKey(key)); });
        _cardColumn->addWidget(card);
    }
    const bool canAdd = _controller->canAddMore();
    _createButton->setVisible(canAdd);
    _createButton->setBusy(busy);
    _limitNotice->setVisible(!canAdd);
    _limitNotice->setText(QStringLiteral("Maximum limit of ")
        + QString::number(_controller->limit()) + QStringLiteral(" API keys reached."));
}

QCoro::Task<bool> ApiKeysScreen::confirmRevoke(ApiKey key)
{
    return askToConfirm(this, QStringLiteral("Revoke API key"),
        QStringLiteral("Revoke \"") + key.masked()
            + QStringLiteral("\"? Any integration using this key will stop working immediately. "
                             "This cannot be undone."),
        QStringLiteral("Revoke"));
}

QCoro::Task<void> ApiKeysScreen::showSecretDialog(QString key)
{
    auto* body = new NewApiKeyDialog(key);
    OverlayDialogOptions options;
    // Only "Done" closes it: a stray click must not lose the only sight of the key.
    options.barrierDismissible = false;
    OverlayDialog* dialog = OverlayDialog::open(this, body, options);
    QPointer<ApiKeysController> controller(_controller);
    connect(body, &NewApiKeyDialog::copyRequested, _controller, [controller](const QString& text) {
        if (controller)
            controller->_copySecret(text);
    });
    connect(body, &NewApiKeyDialog::doneRequested, dialog, [dialog] { dialog->closeWith(true); });
    BottomSheetAwaiter awaiter = dialog->result();
    co_await awaiter;
}
