/*
 * Runs the dialog that registers a server by name and then shows the commands that connect it.
 * submit() sends the name and, once the server is created, starts a poll that rereads the server
 * list until the entry carries an init token or the tries run out. A lost reply goes through
 * _settleLostReply(), which looks for the name in the list to choose between the created view and
 * the form. The coroutines record progress in flags and optionals, and _render() turns these into
 * visible and enabled widgets, so a state change needs a _render() after it.
 */
#include "presentation/widgets/host/add_server_dialog.h"

#include "infrastructure/repositories/servers_repository_impl.h"
#include "platform/async.h"
#include "platform/ui/progress_ring.h"
#include "platform/write_outcome.h"
#include "presentation/controllers/host_dialogs_logic.h"
#include "presentation/controllers/server_management_controller.h"
#include "presentation/kit/button_spinner.h"
#include "presentation/kit/dialog_buttons.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/widgets/host/host_sheet_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using host_sheet::plainLabel;

// Initialisers run in the order of the header's declarations, so _create exists before
// ButtonSpinner receives it; keep that order when moving members. Widgets made here without a
// parent get one when they are added to a layout below.
AddServerDialog::AddServerDialog(std::shared_ptr<ServerManagementRepository> repo,
    AddServerDialogOptions options, QWidget* parent)
    : QWidget(parent)
    , _repo(std::move(repo))
    , _options(options)
    , _pollTimer(new QTimer(this))
    , _title(plainLabel(
          {}, ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white())))
    , _form(new QWidget)
    , _name(new QLineEdit)
    , _errorLabel(plainLabel({}, ThemeTextStyle::textSmall().withColor(TavrinoColors::error())))
    , _success(new QWidget)
    , _createdLabel(plainLabel({}, ThemeTextStyle::textCaption().withColor(TavrinoColors::white())))
    , _install(new host_sheet::CopyField(QStringLiteral("Install command"),
          server_text::hostingInstallCommand(), QStringLiteral("rocket"), nullptr,
          TavrinoColors::accent(), options.copiedMs))
    , _waiting(new QWidget)
    , _timedOut(new QWidget)
    , _initNote(plainLabel(
          QStringLiteral(
              "After installing, run the init command on your machine to connect it to your "
              "account."),
          ThemeTextStyle::textSmall()))
    , _retry(new QPushButton(QStringLiteral("Retry")))
    , _cancel(secondaryButton(QStringLiteral("Cancel")))
    , _create(new QPushButton(QStringLiteral("Create")))
    , _createSpinner(new ButtonSpinner(_create))
    , _done(new QPushButton(QStringLiteral("Done")))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(12);
    column->addWidget(_title);

    // The form and the success view share one column; _render() shows one or the other depending
    // on _created.
    auto* form = new QVBoxLayout(_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    auto* intro = wrappedPlainLabel(
        QStringLiteral("Give your machine a name. You will receive an init token to connect it."),
        ThemeTextStyle::textCaption());
    form->addWidget(intro);
    _name->setPlaceholderText(QStringLiteral("My GPU rig"));
    form->addWidget(_name);
    _errorLabel->setWordWrap(true);
    form->addWidget(_errorLabel);
    column->addWidget(_form);

    auto* success = new QVBoxLayout(_success);
    success->setContentsMargins(0, 0, 0, 0);
    success->setSpacing(8);
    auto* createdRow = new QHBoxLayout;
    auto* check = new QLabel;
    check->setPixmap(
        TavrinoIcons::icon(QStringLiteral("circle-check"), TavrinoColors::success(), 18)
            .pixmap(18, 18));
    createdRow->addWidget(check, 0, Qt::AlignTop);
    _createdLabel->setWordWrap(true);
    createdRow->addWidget(_createdLabel, 1);
    success->addLayout(createdRow);
    success->addWidget(_install);
    auto* installNote
        = plainLabel(QStringLiteral("Run this on your machine to install the Mexal host."),
            ThemeTextStyle::textSmall());
    installNote->setWordWrap(true);
    success->addWidget(installNote);
    success->addSpacing(4);

    auto* waiting = new QHBoxLayout(_waiting);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->addWidget(new ProgressRing(14, TavrinoColors::accent()));
    waiting->addWidget(plainLabel(QStringLiteral("Generating init token… (takes up to a minute)"),
                           ThemeTextStyle::textSmall()),
        1);
    success->addWidget(_waiting);

    auto* timedOut = new QVBoxLayout(_timedOut);
    timedOut->setContentsMargins(0, 0, 0, 0);
    auto* late = wrappedPlainLabel(
        QStringLiteral("The init token is taking longer than usual. It will also appear on the "
                       "server's card in My Servers shortly."),
        ThemeTextStyle::textSmall());
    timedOut->addWidget(late);
    _retry->setProperty("variant", QStringLiteral("text"));
    _retry->setIcon(TavrinoIcons::icon(QStringLiteral("refresh-cw"), TavrinoColors::accent(), 14));
    timedOut->addWidget(_retry, 0, Qt::AlignLeft);
    success->addWidget(_timedOut);
    _initNote->setWordWrap(true);
    success->addWidget(_initNote);
    column->addWidget(_success);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(_cancel);
    _create->setMinimumWidth(96);
    actions->addWidget(_create);
    actions->addWidget(_done);
    column->addLayout(actions);
    // Focus given to the dialog as a whole lands in the name field, so the user can type at once.
    setFocusProxy(_name);

    // After a lost reply the server may exist: the page reads its list however this is left.
    connect(_cancel, &QPushButton::clicked, this, [this] { _close(_mayHaveAdded); });
    connect(_done, &QPushButton::clicked, this, [this] { _close(true); });
    // A signal handler cannot await the coroutine, so it runs detached and reports its outcome
    // through the dialog's own state.
    connect(_create, &QPushButton::clicked, this, [this] { runDetached(submit()); });
    connect(_name, &QLineEdit::returnPressed, this, [this] {
        if (!_submitting)
            runDetached(submit());
    });
    connect(_retry, &QPushButton::clicked, this, &AddServerDialog::startTokenPoll);
    connect(_pollTimer, &QTimer::timeout, this, &AddServerDialog::pollTick);
    // With the default state this shows the form and hides the error line, the success view and
    // "Done".
    _render();
}

AddServerDialog::~AddServerDialog() { _pollTimer->stop(); }

QString AddServerDialog::titleText() const { return _title->text(); }

bool AddServerDialog::pollTimerActive() const { return _pollTimer->isActive(); }

// The install field exists from construction on, but it sits in the hidden success view until the
// server is created, hence the early empty list. The token fields come back in the order
// _renderToken() added them.
QList<host_sheet::CopyField*> AddServerDialog::copyFields() const
{
    if (!_created)
        return {};
    QList<host_sheet::CopyField*> fields { _install };
    if (_tokenFields)
        fields += _tokenFields->findChildren<host_sheet::CopyField*>();
    return fields;
}

// Follows the same precedence as _renderToken(): a token wins over waiting, and waiting over the
// time-out. The waiting and time-out texts are literals of their own, so change them together with
// the labels in the constructor.
QString AddServerDialog::tokenAreaText() const
{
    if (_initToken)
        return _initNote->text();
    if (_polling)
        return QStringLiteral("Generating init token… (takes up to a minute)");
    if (_pollTimedOut)
        return QStringLiteral("The init token is taking longer than usual.");
    return {};
}

// A widget that is not inside an OverlayDialog counts as shown. One whose dialog is closing does
// not, although the object still exists.
bool AddServerDialog::_shown() const
{
    const OverlayDialog* dialog = OverlayDialog::of(this);
    return !dialog || !dialog->isClosing();
}

void AddServerDialog::_close(bool result)
{
    // Only the timer stops here. A read already under way still finishes, and _pollForToken()
    // drops its result because _shown() is false by then.
    stopPolling();
    if (OverlayDialog* dialog = OverlayDialog::of(this))
        dialog->closeWith(result);
}

void AddServerDialog::stopPolling() { _pollTimer->stop(); }

QCoro::Task<void> AddServerDialog::submit()
{
    // One create at a time, and none after success. _submitting also stays set while a lost reply
    // is being settled, so a second create cannot start before the list has been read.
    if (_submitting || _created)
        co_return;
    const add_server::NameCheck check = add_server::checkName(_name->text());
    // A bad name ends here without a request. From here on check.name is used, not the raw field
    // text, so the name sent is also the one searched for in the list.
    if (!check.error.isEmpty()) {
        _error = check.error;
        _render();
        co_return;
    }
    _submitting = true;
    _error.reset();
    _render();
    // The dialog can be deleted while the request runs. The guarded pointer reveals that, and the
    // local shared_ptr keeps the repository alive without going through members.
    QPointer<AddServerDialog> self(this);
    const std::shared_ptr<ServerManagementRepository> repo = _repo;
    // C++ does not allow co_await inside a catch block, so the exception is stored and handled
    // after it, where _settleLostReply() can be awaited.
    std::exception_ptr failure;
    try {
        co_await repo->addServer(check.name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->_shown())
        co_return;
    // Tested before the plain error path: without a reply the create may still have succeeded, so
    // mapping it to an ordinary failure would invite a duplicate.
    if (const std::optional<QString> mayHave = lostWriteText(failure)) {
        co_await _settleLostReply(*mayHave, check.name);
        co_return;
    }
    _submitting = false;
    if (failure) {
        _error = add_server::mapError(failure);
        _render();
        co_return;
    }
    // The name must be stored before the poll starts, because the poll looks up its entry by
    // _createdName.
    _created = true;
    _createdName = check.name;
    _render();
    startTokenPoll();
}

QCoro::Task<void> AddServerDialog::_settleLostReply(QString mayHave, QString name)
{
    // Still submitting: the list tells whether the name is taken before "Create" works again, and
    // the page reads its list however the dialog is left.
    _mayHaveAdded = true;
    _error = mayHave;
    _render();
    QPointer<AddServerDialog> self(this);
    const std::shared_ptr<ServerManagementRepository> repo = _repo;
    // Empty means the read failed, while an empty list means it worked and found nothing. The two
    // cases lead to different messages below.
    std::optional<QList<HostServerConfig>> servers;
    try {
        QList<HostServerConfig> read = co_await repo->fetchServerConfigs();
        servers = std::move(read);
    } catch (...) {
        // Said below.
    }
    if (!self || !self->_shown())
        co_return;
    _submitting = false;
    const bool listed = servers
        && std::any_of(servers->begin(), servers->end(),
            [&](const HostServerConfig& row) { return row.name == name; });
    // The form comes back in both cases, with "Create" enabled again. The text says either that
    // the name is missing from the list or that the list could not be read.
    if (!listed) {
        _error = servers ? QString(mayHave
                     + u" It is not in your list, so check My Servers before creating "
                       u"it again.")
                         : server_text::mayHaveNotice(mayHave, false, {});
        _render();
        co_return;
    }
    // Names are unique per account: the one listed is this one, so it was created.
    _error.reset();
    _created = true;
    _createdName = name;
    _createdNotice = u'"' + name + u"\" is in your list now.";
    // The list just read may already hold the token. In that case no poll is started and the token
    // fields appear with the next render.
    _initToken = add_server::tokenFor(*servers, name);
    _render();
    if (!_initToken)
        startTokenPoll();
}

// Also serves "Retry": the counter and the time-out flag go back to their start, so a new round
// gets the full number of tries.
void AddServerDialog::startTokenPoll()
{
    _pollTimer->stop();
    _pollAttempts = 0;
    if (_shown()) {
        _polling = true;
        _pollTimedOut = false;
        _render();
    }
    // The first try does not wait for the timer. With the default interval of 4000 ms, the second
    // try starts about 4 s and the third about 8 s after it.
    runDetached(_pollForToken());
    _pollTimer->start(_options.pollIntervalMs);
}

void AddServerDialog::pollTick() { runDetached(_pollForToken()); }

QCoro::Task<void> AddServerDialog::_pollForToken()
{
    if (!_shown() || _initToken)
        co_return;
    // Counts tries when they start, not when they end. The timer does not wait for a reply, so
    // several reads can be under way at once.
    ++_pollAttempts;
    QPointer<AddServerDialog> self(this);
    const std::shared_ptr<ServerManagementRepository> repo = _repo;
    // Copied because tokenFor() runs before the check that the dialog still exists, when
    // _createdName may already be gone.
    const QString name = _createdName;
    std::optional<QString> token;
    try {
        const QList<HostServerConfig> servers = co_await repo->fetchServerConfigs();
        token = add_server::tokenFor(servers, name);
    } catch (...) {
        // A failed read is a try without a token.
    }
    // _initToken is tested again since an overlapping read may have delivered it during the await.
    if (!self || !self->_shown() || _initToken)
        co_return;
    // _pollTimedOut is not a condition here, so a slow read that brings the token after the
    // time-out still replaces the late notice.
    if (token) {
        _pollTimer->stop();
        _initToken = token;
        _polling = false;
        _pollTimedOut = false;
        _render();
        co_return;
    }
    // Judged only after a read without a token, so the last permitted try gets its answer before
    // the poll gives up.
    if (_pollAttempts >= add_server::maxPollAttempts) {
        _pollTimer->stop();
        _polling = false;
        _pollTimedOut = true;
        _render();
    }
}

void AddServerDialog::_render()
{
    _title->setText(_created ? QStringLiteral("Server created") : QStringLiteral("Add server"));
    _form->setVisible(!_created);
    _name->setEnabled(!_submitting);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    _cancel->setVisible(!_created);
    _cancel->setEnabled(!_submitting);
    _create->setVisible(!_created);
    _create->setEnabled(!_submitting);
    _createSpinner->setBusy(_submitting);
    _done->setVisible(_created);
    _success->setVisible(_created);
    if (_created) {
        // _createdNotice is filled only by _settleLostReply(); an ordinary create leaves it empty
        // and gets the standard sentence.
        _createdLabel->setText(_createdNotice.isEmpty()
                ? QString(u"\"" + _createdName + u"\" was created.")
                : _createdNotice);
        _renderToken();
    }
}

void AddServerDialog::_renderToken()
{
    // Built once, on the first render with a token. Nothing changes _initToken after it is set, so
    // the fields never need refreshing.
    if (_initToken && !_tokenFields) {
        _tokenFields = new QWidget;
        auto* fields = new QVBoxLayout(_tokenFields);
        fields->setContentsMargins(0, 0, 0, 0);
        fields->setSpacing(8);
        // Both carry the token, which binds a machine to this account.
        auto* token = new host_sheet::CopyField(QStringLiteral("Init token"), *_initToken,
            QStringLiteral("key"), nullptr, TavrinoColors::accent(), _options.copiedMs);
        auto* command = new host_sheet::CopyField(QStringLiteral("Init command"),
            server_text::hostingInitCommand(*_initToken), QStringLiteral("terminal"), nullptr,
            TavrinoColors::accent(), _options.copiedMs);
        token->setSecret(true);
        command->setSecret(true);
        fields->addWidget(token);
        fields->addWidget(command);
        // The constructor gave _success a QVBoxLayout, which the cast relies on. Inserting at the
        // index of _initNote puts the fields above that note.
        auto* success = static_cast<QVBoxLayout*>(_success->layout());
        success->insertWidget(success->indexOf(_initNote), _tokenFields);
    }
    // At most one of the three is visible. All are hidden in the render between a settled lost
    // reply and the start of its poll.
    _initNote->setVisible(_initToken.has_value());
    _waiting->setVisible(!_initToken && _polling);
    _timedOut->setVisible(!_initToken && !_polling && _pollTimedOut);
}

QCoro::Task<std::optional<bool>> showAddServerDialog(QWidget* context,
    std::shared_ptr<ServerManagementRepository> repo, AddServerDialogOptions options)
{
    auto* content = new AddServerDialog(std::move(repo), options);
    OverlayDialogOptions dialogOptions;
    // A click outside does not close the dialog, so a typed name or a pending create is not
    // dropped by accident.
    dialogOptions.barrierDismissible = false;
    dialogOptions.maxWidth = 420;
    dialogOptions.cornerRadius = 20;
    dialogOptions.background = TavrinoColors::raised();
    OverlayDialog* dialog = OverlayDialog::open(context, content, dialogOptions);
    // Covers closings that do not pass through _close(), which would otherwise leave the timer
    // ticking while the content still exists.
    QObject::connect(dialog, &ModalSurface::closed, content, &AddServerDialog::stopPolling);
    return bottom_sheet_detail::awaitTyped<bool>(dialog->result());
}
