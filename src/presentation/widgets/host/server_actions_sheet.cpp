/*
 * Renames, reboots or removes one machine from a bottom sheet. The buttons and the Enter key start
 * a coroutine that checks the input or asks for confirmation, then hands a request to _run(). That
 * holds _busy while the request is out, so the sheet has one write in flight at a time, and then
 * closes with an outcome or shows an error. State lives in a few fields; code changes them first
 * and calls _render() after, which copies them to the widgets. After an await, the sheet may be
 * gone, so its members are touched only once a QPointer has been tested.
 */
#include "presentation/widgets/host/server_actions_sheet.h"

#include "infrastructure/repositories/servers_repository_impl.h"
#include "platform/async.h"
#include "platform/ui/progress_ring.h"
#include "platform/write_outcome.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/elided_label.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/host/host_sheet_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace server_actions {

// Surrounding spaces are dropped before both tests. With the current name "rig-1", the text "
// rig-1 " becomes "rig-1" and gives unchanged, "rig-2" gives send, and "my rig" gives invalid.
RenameCheck checkRename(const QString& text, const QString& currentName)
{
    // Static, so the expression is built once. The `+` needs at least one character, so an empty
    // or blank field is invalid.
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_-]+$"));
    const QString name = text.trimmed();
    if (!pattern.match(name).hasMatch())
        return RenameCheck::invalid;
    return name == currentName ? RenameCheck::unchanged : RenameCheck::send;
}

// An uninitialised server passes whatever its other fields say; an initialised one that is hidden
// but still rented does not. The constructor's text, the button state in _render() and the guard
// in remove() all rely on this one rule.
bool removable(const HostServerConfig& server)
{
    return !server.initialized || (!server.rented && server.visibility == ServerVisibility::hidden);
}

// Turns the failure's code into text for the sheet. _run() calls it only after lostWriteText() has
// given nothing, so these messages stand for requests whose result is not in doubt.
QString mapError(const std::exception_ptr& failure)
{
    const QString code = server_text::failureCode(failure);
    if (code == u"not_owner")
        return QStringLiteral("You are not the owner");
    if (code == u"server_not_ready_to_be_removed")
        return QStringLiteral("Server must be hidden and not rented");
    if (code == u"invalid_name")
        return QStringLiteral("Invalid server name");
    if (code == u"rename_failed")
        return QStringLiteral("Rename failed");
    if (code == u"server_not_found" || code == u"server_dont_exist" || code == u"no_server"
        || code == u"no_servers")
        return QStringLiteral("Server not found");
    if (code == u"server_not_created_yet")
        return QStringLiteral("Server is not ready yet");
    if (code == u"not_authenticated")
        return QStringLiteral("Your session has expired, please sign in again.");
    if (code == u"network_error")
        return QStringLiteral("Network error, please try again.");
    // Codes not listed above end here, so the user still sees a message for a code this sheet
    // doesn't know.
    return QStringLiteral("Request failed");
}

} // namespace server_actions

namespace {

QFrame* sheetDivider()
{
    // Created without a parent; adding it to the sheet's column layout makes the sheet its owner.
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background-color: %1;").arg(TavrinoTheme::css(TavrinoColors::white10())));
    return line;
}

} // namespace

// Members are initialised in the order the header declares them, so _server is filled before _name
// reads it. The text must come from _server, because the `server` parameter has been moved from by
// then. The child widgets start without a parent and get the sheet as theirs through the layouts.
ServerActionsSheet::ServerActionsSheet(
    HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo, QWidget* parent)
    : QWidget(parent)
    , _server(std::move(server))
    , _repo(std::move(repo))
    , _name(new QLineEdit(_server.name))
    , _nameErrorLabel(
          host_sheet::plainLabel({}, ThemeTextStyle::textSmall().withColor(TavrinoColors::error())))
    , _saveName(new QPushButton(QStringLiteral("Save name")))
    , _reboot(new QPushButton(QStringLiteral("Reboot machine")))
    , _remove(new QPushButton(QStringLiteral("Remove server")))
    , _errorLabel(host_sheet::plainLabel(
          {}, ThemeTextStyle::textCaption().withColor(TavrinoColors::error())))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 0, 20, 16);
    column->setSpacing(10);
    column->addWidget(new SheetDragHandle(QSize(40, 4), 10, 6));
    column->addWidget(host_sheet::plainLabel(QStringLiteral("Server actions"),
        ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white())));
    // A server without a display name is shown by its number: id 42 gives "#42".
    const QString display = _server.displayName().isEmpty() ? u"#" + QString::number(_server.id)
                                                            : _server.displayName();
    auto* subtitle = new ElidedLabel(display, ThemeTextStyle::textSmall(), 1);
    subtitle->setObjectName(QStringLiteral("actionsSubtitle"));
    column->addWidget(subtitle);

    // Besides building the heading row, each call adds its ring to _spinners. The three sections
    // therefore turn their rings on and off together in _render(), whichever action is running.
    auto sectionLabel = [this](const QString& glyph, const QString& caption, bool danger) {
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel;
        const QColor colour = danger ? TavrinoColors::error() : TavrinoColors::accent();
        icon->setPixmap(TavrinoIcons::icon(glyph, colour, 16).pixmap(16, 16));
        row->addWidget(icon);
        row->addWidget(host_sheet::plainLabel(caption,
                           ThemeTextStyle::textCaption().withWeight(600).withColor(
                               danger ? TavrinoColors::error() : TavrinoColors::white())),
            1);
        auto* spinner = new ProgressRing(14, TavrinoColors::accent());
        _spinners.append(spinner);
        row->addWidget(spinner);
        return row;
    };

    column->addLayout(sectionLabel(QStringLiteral("pencil-line"), QStringLiteral("Rename"), false));
    auto* renameRow = new QHBoxLayout;
    _name->setPlaceholderText(QStringLiteral("Server name"));
    _name->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // The same characters as the pattern in checkRename(); change the two together, or the field
    // and the check will disagree about what a name may hold.
    host_sheet::keepOnly(_name, [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'_' || c == u'-';
    });
    renameRow->addWidget(_name, 1);
    renameRow->addWidget(_saveName);
    column->addLayout(renameRow);
    column->addWidget(_nameErrorLabel);
    column->addWidget(sheetDivider());

    column->addLayout(sectionLabel(QStringLiteral("refresh-cw"), QStringLiteral("Reboot"), false));
    auto* rebootRow = new QHBoxLayout;
    auto* rebootText = host_sheet::wrappedPlainLabel(
        QStringLiteral("Restart the machine. Active rentals may be interrupted."),
        ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()));
    rebootRow->addWidget(rebootText, 1);
    _reboot->setProperty("variant", QStringLiteral("outlined"));
    rebootRow->addWidget(_reboot);
    column->addLayout(rebootRow);
    column->addWidget(sheetDivider());

    column->addLayout(sectionLabel(QStringLiteral("trash-2"), QStringLiteral("Remove"), true));
    auto* removeRow = new QHBoxLayout;
    // Worked out once, as _server doesn't change while the sheet lives. The button also depends on
    // _busy, so _render() works out its own state.
    const bool canRemove = server_actions::removable(_server);
    auto* removeText = host_sheet::wrappedPlainLabel(canRemove
            ? QStringLiteral("Permanently remove this server from your account.")
            : QStringLiteral("Hide the server and wait until it is not rented to remove it."),
        ThemeTextStyle::textSmall().withColor(
            canRemove ? TavrinoColors::white60() : TavrinoColors::warning()));
    removeRow->addWidget(removeText, 1);
    _remove->setProperty("variant", QStringLiteral("outlined"));
    removeRow->addWidget(_remove);
    column->addLayout(removeRow);
    _errorLabel->setWordWrap(true);
    column->addWidget(_errorLabel);

    connect(_saveName, &QPushButton::clicked, this, [this] { runDetached(rename()); });
    // Enter takes the same path as the button, so the checks belong in rename() and not in the
    // button's handler.
    connect(_name, &QLineEdit::returnPressed, this, [this] { runDetached(rename()); });
    connect(_reboot, &QPushButton::clicked, this, [this] { runDetached(reboot()); });
    connect(_remove, &QPushButton::clicked, this, [this] { runDetached(remove()); });
    // The first call hides the empty error labels and the rings, which would otherwise show from
    // the start.
    _render();
}

// Derives the whole changeable look from _busy, _nameError and _error. Nothing calls it by itself:
// code that changes one of those fields has to call it afterwards.
void ServerActionsSheet::_render()
{
    _name->setEnabled(!_busy);
    _saveName->setEnabled(!_busy);
    _reboot->setEnabled(!_busy);
    const bool canRemove = server_actions::removable(_server) && !_busy;
    _remove->setEnabled(canRemove);
    // The text stays in the error colour either way; only the border fades when removal isn't
    // possible.
    _remove->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border-color: %2; }")
            .arg(TavrinoTheme::css(TavrinoColors::error()),
                TavrinoTheme::css(canRemove ? TavrinoColors::error() : TavrinoColors::white10())));
    _nameErrorLabel->setVisible(_nameError.has_value());
    _nameErrorLabel->setText(_nameError.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    _errorLabel->setText(_error.value_or(QString()));
    // as_const keeps the range loop from detaching the list, which would copy it if it were
    // shared.
    for (QWidget* spinner : std::as_const(_spinners))
        spinner->setVisible(_busy);
}

// Used where there is no text to pass on. If no enclosing bottom sheet is found, nothing happens.
void ServerActionsSheet::_close(ServerActionOutcome outcome)
{
    if (BottomSheet* sheet = BottomSheet::of(this))
        sheet->closeWith(QVariant::fromValue(ServerActionEnd { outcome, {} }));
}

// An invalid name keeps the sheet open with a message, an unchanged one closes it without a
// request, and a new one goes to _run().
QCoro::Task<void> ServerActionsSheet::rename()
{
    if (_busy)
        co_return;
    const QString name = _name->text().trimmed();
    // Compares with the stored name, not the display name in the subtitle, which can differ.
    switch (server_actions::checkRename(name, _server.name)) {
    case server_actions::RenameCheck::invalid:
        _nameError = server_actions::renameMessage;
        _render();
        co_return;
    case server_actions::RenameCheck::unchanged:
        _close(ServerActionOutcome::none);
        co_return;
    case server_actions::RenameCheck::send:
        break;
    }
    // _run() clears only _error, so an earlier complaint about the name has to be removed here.
    _nameError.reset();
    _render();
    // The closure takes copies of the id and name and no pointer to the sheet, so the request can
    // go on after the sheet is destroyed.
    const qint64 id = _server.id;
    // Named before the await: g++ 12 destroys a closure built inside a co_await expression twice.
    const Request request
        = [id, name](ServerManagementRepository& repo) { return repo.renameServer(id, name); };
    co_await _run(request, ServerActionOutcome::changed);
}

QCoro::Task<void> ServerActionsSheet::reboot()
{
    if (_busy)
        co_return;
    // The sheet can be destroyed while the question is open, so `self` is tested before _server is
    // read.
    QPointer<ServerActionsSheet> self(this);
    const bool yes = co_await host_sheet::confirm(this, QStringLiteral("Reboot machine"),
        QStringLiteral("Reboot this machine?"), QStringLiteral("Reboot"));
    if (!yes || !self)
        co_return;
    const qint64 id = _server.id;
    const Request request
        = [id](ServerManagementRepository& repo) { return repo.rebootMachine(id); };
    // _busy was tested before the question was asked. _run() tests it again, so an action started
    // meanwhile makes this one end without sending.
    co_await _run(request, ServerActionOutcome::changed);
}

QCoro::Task<void> ServerActionsSheet::remove()
{
    // The rule is checked here as well as on the button, since this method is public and can be
    // called directly.
    if (_busy || !server_actions::removable(_server))
        co_return;
    QPointer<ServerActionsSheet> self(this);
    const bool yes = co_await host_sheet::confirm(this, QStringLiteral("Remove server"),
        QStringLiteral("Remove this server permanently? This cannot be undone."),
        QStringLiteral("Remove"), true);
    if (!yes || !self)
        co_return;
    // Removal identifies the server by name, where rename and reboot use the id.
    const QString name = _server.name;
    const Request request
        = [name](ServerManagementRepository& repo) { return repo.removeServer(name); };
    co_await _run(request, ServerActionOutcome::removed);
}

// Sends one request and turns its result into one of three ends: success closes with `outcome`, a
// possibly lost write closes with `unknown` and a text, and a plain failure keeps the sheet open
// with an error.
QCoro::Task<void> ServerActionsSheet::_run(Request request, ServerActionOutcome outcome)
{
    if (_busy)
        co_return;
    _busy = true;
    _error.reset();
    _render();
    QPointer<ServerActionsSheet> self(this);
    // A local share keeps the repository alive until the request ends, even if the sheet and its
    // _repo go first.
    const std::shared_ptr<ServerManagementRepository> repo = _repo;
    std::exception_ptr failure;
    try {
        co_await request(*repo);
    } catch (...) {
        // Kept for later so that the test for a destroyed sheet comes first for success and
        // failure alike.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        // _busy stays true, so the controls remain locked while the sheet closes.
        _close(outcome);
        co_return;
    }
    // The card reads the server again behind its progress dialog and says what may have happened.
    if (const std::optional<QString> mayHave = lostWriteText(failure)) {
        if (BottomSheet* sheet = BottomSheet::of(this))
            sheet->closeWith(
                QVariant::fromValue(ServerActionEnd { ServerActionOutcome::unknown, *mayHave }));
        co_return;
    }
    // Only a plain failure unlocks the controls, so that the user can try again.
    _busy = false;
    _error = server_actions::mapError(failure);
    _render();
}

QCoro::Task<ServerActionEnd> showServerActionsSheet(
    QWidget* context, HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo)
{
    // The type named here has to match what closeWith() is given above. A sheet dismissed without
    // a result yields no value, which becomes a default ServerActionEnd.
    const std::optional<ServerActionEnd> end = co_await showBottomSheet<ServerActionEnd>(
        context, new ServerActionsSheet(std::move(server), std::move(repo)), host_sheet::options());
    co_return end.value_or(ServerActionEnd {});
}
