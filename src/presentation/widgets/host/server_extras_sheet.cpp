/*
 * Offers a VPN switch, a partner switch and a speed test for one machine, each sent as soon as it
 * is used. Each control has its own busy flag, so the three can run side by side. A switch shows
 * the wanted value at once and goes back if the request fails. When a reply is lost,
 * _rereadAfter() locks all controls through _rereads, reads the machine again and shows what it
 * finds. _changed collects whether anything was or may have been altered, and "Done" returns it to
 * the caller.
 */
#include "presentation/widgets/host/server_extras_sheet.h"

#include "infrastructure/repositories/servers_repository_impl.h"
#include "platform/async.h"
#include "platform/ui/progress_ring.h"
#include "platform/write_outcome.h"
#include "presentation/controllers/server_management_controller.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/button_spinner.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/toggle_switch.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/widgets/host/host_sheet_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

// Maps the failure's code to a message for the snack bar; a code not listed gives the general
// "Request failed".
QString extrasError(const std::exception_ptr& failure)
{
    const QString code = server_text::failureCode(failure);
    if (code == u"not_authenticated")
        return QStringLiteral("Your session has expired, please sign in again.");
    if (code == u"no_servers" || code == u"no_server")
        return QStringLiteral("Server not found.");
    if (code == u"method_unavailable")
        return QStringLiteral("Benchmark not available right now");
    if (code == u"network_error")
        return QStringLiteral("Network error, please try again.");
    return QStringLiteral("Request failed");
}

// The switch and the spinner are two pages of one stack, so either can fill the same place at the
// row's end.
ExtrasToggleTile::ExtrasToggleTile(
    const QString& icon, const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
    , _switch(new ToggleSwitch)
    , _end(new QStackedWidget)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    auto* glyph = new QLabel;
    glyph->setPixmap(TavrinoIcons::icon(icon, TavrinoColors::accent(), 20).pixmap(20, 20));
    row->addWidget(glyph);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(host_sheet::plainLabel(
        title, ThemeTextStyle::textCaption().withWeight(600).withColor(TavrinoColors::white())));
    auto* sub = host_sheet::wrappedPlainLabel(subtitle, ThemeTextStyle::textSmall());
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    // Added first and so page 0, with the spinner as page 1; setState() relies on these positions.
    _end->addWidget(_switch);
    auto* spinnerBox = new QWidget;
    auto* spinnerLayout = new QHBoxLayout(spinnerBox);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinnerLayout->addWidget(new ProgressRing(16, TavrinoColors::accent()), 0, Qt::AlignCenter);
    _end->addWidget(spinnerBox);
    // Fixed to the switch's size, so the row doesn't move when the pages change.
    _end->setFixedSize(_switch->sizeHint());
    row->addWidget(_end);
    // The owner decides the switch's position; a click only asks.
    connect(_switch, &ToggleSwitch::clicked, this, [this](bool value) {
        // A click on a switch that is off arrives with `value` true; the switch is put back to off
        // and true is emitted. This has to come before the signal, because the owner may answer at
        // once through setState() and a later reset would undo its answer.
        _switch->setChecked(!value);
        Q_EMIT changeRequested(value);
    });
}

// The switch is set even while the spinner covers it, so it is already right when it shows again.
void ExtrasToggleTile::setState(bool value, bool busy)
{
    _switch->setChecked(value);
    _end->setCurrentIndex(busy ? 1 : 0);
}

void ExtrasToggleTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(TavrinoColors::white10(), 1));
    painter.setBrush(TavrinoColors::white5());
    // The half-pixel inset makes the one-pixel pen fall on whole pixels: on a tile 200 wide the
    // line's centre runs from 0.5 to 199.5, inside the widget's edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// The three flags are working copies that can run ahead of _server, which keeps the last state
// read. The header declares _server before them and _benchmark before _benchmarkSpinner; that
// order matters, as the later members are built from the earlier ones.
ServerExtrasSheet::ServerExtrasSheet(
    HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo, QWidget* parent)
    : QWidget(parent)
    , _server(std::move(server))
    , _repo(std::move(repo))
    , _vpnEnabled(_server.isVpnEnabled)
    , _partnerEnabled(_server.isPartnerEnabled)
    , _benchmarkPending(_server.pendingInternetBenchmark)
    , _vpnTile(new ExtrasToggleTile(QStringLiteral("globe-lock"),
          QStringLiteral("Apply for Mexal VPN network"),
          QStringLiteral("Let this machine join the Mexal VPN network.")))
    , _partnerTile(new ExtrasToggleTile(QStringLiteral("handshake"),
          QStringLiteral("Offer machine to Mexal Partners"),
          QStringLiteral("Make this machine available to Mexal Partners.")))
    , _benchmarkText(host_sheet::plainLabel({}, ThemeTextStyle::textSmall()))
    , _benchmark(new QPushButton)
    , _benchmarkSpinner(new ButtonSpinner(_benchmark, 14))
    , _done(new QPushButton(QStringLiteral("Done")))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 0, 20, 16);
    column->setSpacing(12);
    column->addWidget(new SheetDragHandle(QSize(40, 4), 10, 6));
    column->addWidget(host_sheet::plainLabel(QStringLiteral("Network extras"),
        ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white())));
    column->addWidget(
        host_sheet::plainLabel(QStringLiteral("Mexal VPN, partner offers and internet speed."),
            ThemeTextStyle::textSmall()));
    column->addWidget(_vpnTile);
    column->addWidget(_partnerTile);

    auto* benchRow = new QHBoxLayout;
    auto* benchIcon = new QLabel;
    benchIcon->setPixmap(
        TavrinoIcons::icon(QStringLiteral("gauge"), TavrinoColors::accent(), 20).pixmap(20, 20));
    benchRow->addWidget(benchIcon);
    benchRow->addWidget(
        host_sheet::plainLabel(QStringLiteral("Internet speed"),
            ThemeTextStyle::textCaption().withWeight(600).withColor(TavrinoColors::white())),
        1);
    column->addLayout(benchRow);
    _benchmarkText->setWordWrap(true);
    column->addWidget(_benchmarkText);
    _benchmark->setProperty("variant", QStringLiteral("outlined"));
    column->addWidget(_benchmark);
    column->addSpacing(6);
    column->addWidget(_done);

    connect(_vpnTile, &ExtrasToggleTile::changeRequested, this,
        [this](bool value) { runDetached(toggleVpn(value)); });
    connect(_partnerTile, &ExtrasToggleTile::changeRequested, this,
        [this](bool value) { runDetached(togglePartner(value)); });
    connect(_benchmark, &QPushButton::clicked, this, [this] { runDetached(runBenchmark()); });
    connect(_done, &QPushButton::clicked, this, [this] {
        // False is a real answer here, "left with nothing changed", and differs from the missing
        // value of a sheet closed another way.
        if (BottomSheet* sheet = BottomSheet::of(this))
            sheet->closeWith(_changed);
    });
    // Also gives the benchmark button its first caption, since it is created without text.
    _render();
}

// A reread under way makes every control busy, on top of each one's own flag.
void ServerExtrasSheet::_render()
{
    const bool rereading = _rereads > 0;
    _vpnTile->setState(_vpnEnabled, _vpnBusy || rereading);
    _partnerTile->setState(_partnerEnabled, _partnerBusy || rereading);
    _benchmarkText->setText(_benchmarkPending
            ? QStringLiteral("A speed test is queued for this machine.")
            : QStringLiteral("Measure this machine's upload and download speed."));
    _benchmarkSpinner->setCaption(_benchmarkPending ? QStringLiteral("Benchmark pending…")
                                                    : QStringLiteral("Run speed benchmark"));
    // A queued test disables the button without a spinner; the spinner is for a request or a
    // reread in progress.
    _benchmark->setEnabled(!_benchmarkRunning && !_benchmarkPending && !rereading);
    _benchmarkSpinner->setBusy(_benchmarkRunning || rereading);
}

void ServerExtrasSheet::_showError(const std::exception_ptr& failure)
{
    showSnackBar(this, extrasError(failure), SnackBarKind::Error);
}

// Shows the new position before the service has answered, and takes it back if the request fails.
QCoro::Task<void> ServerExtrasSheet::toggleVpn(bool value)
{
    if (_vpnBusy || _rereads > 0)
        co_return;
    _vpnEnabled = value;
    _vpnBusy = true;
    _render();
    QPointer<ServerExtrasSheet> self(this);
    // Held locally so the repository outlives the request even if the sheet doesn't.
    const std::shared_ptr<ServerManagementRepository> repo = _repo;
    std::exception_ptr failure;
    try {
        co_await repo->setVpnStatus(value, _server.name);
    } catch (...) {
        // The failure is stored because C++ allows no co_await inside a catch block, and the
        // lost-reply path below has to await.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Cleared before _rereadAfter(), which leaves a value alone while its busy flag is set;
    // otherwise the value read would not reach this switch.
    _vpnBusy = false;
    if (const std::optional<QString> mayHave = lostWriteText(failure)) {
        co_await _rereadAfter(*mayHave);
        // Leaves without touching a member, as the sheet may have been destroyed during the
        // reread.
        co_return;
    }
    // Going back means the opposite of what was asked: a failed request for true shows false
    // again.
    if (failure)
        _vpnEnabled = !value;
    else
        _changed = true;
    _render();
    if (failure)
        _showError(failure);
}

// Works like toggleVpn(), except that turning the offer off is confirmed first. The switch keeps
// its old position while the question is open, as the tile has already put it back.
QCoro::Task<void> ServerExtrasSheet::togglePartner(bool value)
{
    if (_partnerBusy || _rereads > 0)
        co_return;
    QPointer<ServerExtrasSheet> self(this);
    if (!value) {
        const bool yes
            = co_await host_sheet::confirm(this, QStringLiteral("Stop offering to partners?"),
                QStringLiteral("This machine will no longer be offered to Mexal Partners."),
                QStringLiteral("Turn off"));
        // All conditions are tested again, because another toggle or a reread may have begun while
        // the question was open. `self` comes before the members, so a destroyed sheet isn't read.
        if (!yes || !self || _partnerBusy || _rereads > 0)
            co_return;
    }
    _partnerEnabled = value;
    _partnerBusy = true;
    _render();
    const std::shared_ptr<ServerManagementRepository> repo = _repo;
    std::exception_ptr failure;
    try {
        co_await repo->setPartnerStatus(value, _server.name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    _partnerBusy = false;
    if (const std::optional<QString> mayHave = lostWriteText(failure)) {
        co_await _rereadAfter(*mayHave);
        co_return;
    }
    if (failure)
        _partnerEnabled = !value;
    else
        _changed = true;
    _render();
    if (failure)
        _showError(failure);
}

// Unlike the switches, this shows nothing as done in advance: _benchmarkPending is set only once
// the request succeeds, and from then on it keeps the button disabled.
QCoro::Task<void> ServerExtrasSheet::runBenchmark()
{
    if (_benchmarkRunning || _benchmarkPending || _rereads > 0)
        co_return;
    _benchmarkRunning = true;
    _render();
    QPointer<ServerExtrasSheet> self(this);
    const std::shared_ptr<ServerManagementRepository> repo = _repo;
    std::exception_ptr failure;
    try {
        co_await repo->benchmarkInternetSpeed(_server.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // As with the switches, cleared first so that the reread may update _benchmarkPending.
    _benchmarkRunning = false;
    if (const std::optional<QString> mayHave = lostWriteText(failure)) {
        co_await _rereadAfter(*mayHave);
        co_return;
    }
    if (!failure) {
        _benchmarkPending = true;
        _changed = true;
    }
    _render();
    if (failure)
        _showError(failure);
}

// _rereads is a count because rereads can overlap. If the VPN reply is lost and then the partner
// reply too, it goes to 2; the first read to finish brings it to 1 and the controls stay locked
// until the second brings it to 0.
QCoro::Task<void> ServerExtrasSheet::_rereadAfter(QString mayHave)
{
    // Every control waits until the sheet shows the service's state again.
    ++_rereads;
    // Set although the write's result is unknown, so the caller treats its own copy as out of
    // date.
    _changed = true;
    _render();
    Q_EMIT rereading();
    QPointer<ServerExtrasSheet> self(this);
    const std::optional<HostServerConfig> read = co_await host_sheet::rereadDetail(_repo, _server);
    if (!self)
        co_return;
    // Lowered before _render(), or the controls would be drawn as still locked. It happens whether
    // or not the read gave a result.
    --_rereads;
    if (read) {
        // Later requests then use the name just read. Without a result, the sheet keeps the values
        // it had.
        _server = *read;
        // A control still waiting for its own answer keeps what it shows.
        if (!_vpnBusy)
            _vpnEnabled = _server.isVpnEnabled;
        if (!_partnerBusy)
            _partnerEnabled = _server.isPartnerEnabled;
        if (!_benchmarkRunning)
            _benchmarkPending = _server.pendingInternetBenchmark;
    }
    _render();
    showSnackBar(this,
        server_text::mayHaveNotice(mayHave, read.has_value(),
            QStringLiteral("What is shown below is the service's latest.")),
        SnackBarKind::Warning);
}

QCoro::Task<std::optional<bool>> showServerExtrasSheet(
    QWidget* context, HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo)
{
    auto* sheet = new ServerExtrasSheet(std::move(server), std::move(repo));
    // Connected before the sheet is shown, so no reread is missed. The flag lives outside the
    // sheet and can still be read after the sheet has closed.
    const std::shared_ptr<bool> reread
        = host_sheet::watchRereads(sheet, &ServerExtrasSheet::rereading);
    const std::optional<bool> result
        = co_await showBottomSheet<bool>(context, sheet, host_sheet::options());
    co_return host_sheet::orReread(result, *reread);
}
