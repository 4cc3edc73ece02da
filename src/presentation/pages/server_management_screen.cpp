/*
 * Lists the host's servers as cards and lets them be edited from their chips.
 * ServerManagementScreen creates its controller on the first show; each changed signal then picks
 * one of four stacked pages and matches the card widgets to the controller's card list. A
 * ServerConfigCard rebuilds its content when its own controller changes, and a chip click runs a
 * coroutine that opens a sheet or dialog and passes the answer back to that controller. Cards and
 * controllers can vanish while such a coroutine waits, so both are held by guarded pointers and
 * tested again after an await.
 */
#include "presentation/pages/server_management_screen.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/servers_repository_impl.h"
#include "platform/async.h"
#include "platform/service_registry.h"
#include "platform/ui/flow_layout.h"
#include "platform/ui/navigator.h"
#include "platform/ui/progress_ring.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/glyph_label.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/page_header.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/kit/toggle_switch.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/empty_state_widget.h"
#include "presentation/widgets/error_state_widget.h"
#include "presentation/widgets/host/add_server_dialog.h"
#include "presentation/widgets/host/autoprice_dialog.h"
#include "presentation/widgets/host/host_sheet_parts.h"
#include "presentation/widgets/host/mfp_lock_dialog.h"
#include "presentation/widgets/host/oc_profiles_dialog.h"
#include "presentation/widgets/host/server_actions_sheet.h"
#include "presentation/widgets/host/server_extras_sheet.h"
#include "presentation/widgets/partial_data_banner.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace server_page {

namespace {

    using host_sheet::plainLabel;

    // An exact match on the label; a status other than these two, whatever its text, takes the
    // warning colour.
    QColor statusColor(const QString& status)
    {
        if (status == u"Online")
            return TavrinoColors::success();
        if (status == u"Offline")
            return TavrinoColors::white40();
        return TavrinoColors::warning();
    }

    // The keys have to equal the labels from server_text::chipLabels(), which runChip() compares
    // against as well, so a renamed label changes in all three places. An unlisted one gets an
    // empty icon name.
    QString chipIcon(const QString& label)
    {
        static const QHash<QString, QString> icons {
            { QStringLiteral("Visibility"), QStringLiteral("eye") },
            { QStringLiteral("Max rental"), QStringLiteral("timer") },
            { QStringLiteral("Pricing"), QStringLiteral("coins") },
            { QStringLiteral("Background job"), QStringLiteral("terminal") },
            { QStringLiteral("Auto-pricing"), QStringLiteral("sparkles") },
            { QStringLiteral("Overclock"), QStringLiteral("zap") },
            { QStringLiteral("MFP lock"), QStringLiteral("lock") },
            { QStringLiteral("Network & VPN"), QStringLiteral("globe") },
            { QStringLiteral("Actions"), QStringLiteral("settings") },
        };
        return icons.value(label);
    }

    QLabel* infoPill(const QString& text, const QColor& colour)
    {
        auto* label
            = plainLabel(text, ThemeTextStyle::textSmall().withWeight(600).withColor(colour));
        label->setStyleSheet(QStringLiteral("QLabel { background-color: %1; border-radius: 9px;"
                                            " padding: 2px 8px; }")
                                 .arg(TavrinoTheme::css(TavrinoColors::withAlpha(colour, 36))));
        return label;
    }

    // The rating's pill: a star in the warning colour before the grey figures.
    QWidget* ratingPill(const QString& text)
    {
        // A framed row and not an infoPill(), because the star and the figures need different
        // colours and that label has just one.
        const QColor grey = TavrinoColors::white60();
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("ratingPill"));
        box->setStyleSheet(
            QStringLiteral("#ratingPill { background-color: %1; border-radius: 9px; }")
                .arg(TavrinoTheme::css(TavrinoColors::withAlpha(grey, 36))));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(8, 2, 8, 2);
        row->setSpacing(4);
        row->addWidget(glyphLabel(QStringLiteral("star-filled"), TavrinoColors::warning(), 12));
        row->addWidget(
            plainLabel(text, ThemeTextStyle::textSmall().withWeight(600).withColor(grey)));
        return box;
    }

} // namespace

// --- card ---

ServerConfigCard::ServerConfigCard(ServerCardController* card, QWidget* parent)
    : QWidget(parent)
    , _card(card)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    QPointer<ServerConfigCard> self(this);
    // The list is positional: open progress, close progress, show a message. The controller is not
    // owned by this card and may call after the card is gone; the guarded pointer is null by then
    // and the callbacks do nothing.
    card->setHandOffs({
        [self] {
            if (self)
                self->_openProgress();
        },
        [self] {
            if (self)
                self->_closeProgress();
        },
        [self](const QString& text, SnackBarKind kind) {
            if (self)
                showSnackBar(self, text, kind);
        },
    });
    connect(card, &ServerCardController::changed, this, &ServerConfigCard::_render);
    _render();
}

// Fill and outline are painted by hand. The half-pixel inset puts the 1 px pen on whole pixels: on
// a card 300 px wide the left line covers 0 to 1 and the right one 299 to 300, with nothing cut
// off at the edge.
void ServerConfigCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(TavrinoColors::white10(), 1));
    painter.setBrush(TavrinoColors::cardFill());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

// Null when the server does not offer that chip. The pointer is good until the next _render(),
// which replaces the chips.
QAbstractButton* ServerConfigCard::chip(const QString& label) const { return _chips.value(label); }

QString ServerConfigCard::statusText() const
{
    // Cuts the two characters, bullet and space, that _render() puts in front: "● Online" gives
    // "Online". Without a status pill the result is an empty string.
    return _status ? _status->text().mid(2) : QString();
}
QString ServerConfigCard::summaryText() const { return _summary ? _summary->text() : QString(); }

// Builds the content from the controller's current server, top to bottom: header, chips, install
// panel, info pills, summary. The last three are left out when they have nothing to show, so the
// column's spacing leaves no gap for them.
void ServerConfigCard::_render()
{
    if (!_card)
        return;
    const HostServerConfig& server = _card->server();
    // Rebuilt whole: a card holds a handful of widgets, and a chip may be mid-click.
    if (_body) {
        // deleteLater() waits for the event loop, so the old body stays a child for a moment.
        // Hiding it keeps it from showing or taking room in the layout beside the new one.
        _body->hide();
        _body->deleteLater();
    }
    // These point into the old body. They are reset before building because _status and _summary
    // are set below just when there is text, and a leftover pointer would outlive its label.
    _chips.clear();
    _status = nullptr;
    _summary = nullptr;
    _body = new QWidget;
    auto* column = new QVBoxLayout(_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    const QString title
        = server.displayName().isEmpty() ? u"#" + QString::number(server.id) : server.displayName();
    names->addWidget(new ElidedLabel(
        title, ThemeTextStyle::textB4().withWeight(600).withColor(TavrinoColors::white()), 1));
    names->addWidget(new ElidedLabel(server_text::gpuLabel(server.gpus),
        ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()), 1));
    header->addLayout(names, 1);
    const QString status = server_text::statusLabel(server);
    if (!status.isEmpty()) {
        _status = infoPill(u"● " + status, statusColor(status));
        header->addWidget(_status, 0, Qt::AlignTop);
    }
    const bool isPublic = server.visibility == ServerVisibility::public_;
    header->addWidget(infoPill(isPublic ? QStringLiteral("Public") : QStringLiteral("Hidden"),
                          isPublic ? TavrinoColors::success() : TavrinoColors::white40()),
        0, Qt::AlignTop);
    column->addLayout(header);

    auto* chipBox = new QWidget;
    auto* flow = new FlowLayout(chipBox, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QString& label : server_text::chipLabels(server)) {
        auto* chip = new ChipButton(label);
        chip->setIconName(chipIcon(label));
        flow->addWidget(chip);
        _chips.insert(label, chip);
        // `label` is captured by value because the loop variable is gone when the click comes.
        connect(chip, &ChipButton::clicked, this, [this, label] { runDetached(runChip(label)); });
    }
    column->addWidget(chipBox);

    // The token is optional and an empty one counts as none, since there would be no init command
    // to build from it.
    if (server.initToken && !server.initToken->isEmpty()) {
        auto* panel = new QWidget;
        panel->setObjectName(QStringLiteral("installPanel"));
        panel->setStyleSheet(
            QStringLiteral("#installPanel { background-color: %1; border: 1px "
                           "solid %2; border-radius: 10px; }")
                .arg(TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::warning(), 20)),
                    TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::warning(), 90))));
        auto* inner = new QVBoxLayout(panel);
        inner->setContentsMargins(12, 10, 12, 12);
        inner->setSpacing(6);
        inner->addWidget(plainLabel(QStringLiteral("Install & connect"),
            ThemeTextStyle::textCaption().withWeight(600).withColor(TavrinoColors::warning())));
        inner->addWidget(plainLabel(QStringLiteral("Run these on your machine to connect it."),
            ThemeTextStyle::textSmall().withColor(TavrinoColors::white60())));
        inner->addWidget(new CardCopyRow(QStringLiteral("Install command"),
            server_text::hostingInstallCommand(), QStringLiteral("terminal")));
        auto* initCommand = new CardCopyRow(QStringLiteral("Init command"),
            server_text::hostingInitCommand(*server.initToken), QStringLiteral("key"));
        // It holds the server's init token: off the clipboard again like the dialog's copy.
        initCommand->setSecret(true);
        inner->addWidget(initCommand);
        column->addWidget(panel);
    }

    const QList<server_text::InfoChip> infos = server_text::infoChips(server);
    if (!infos.isEmpty()) {
        auto* infoRow = new QHBoxLayout;
        infoRow->setSpacing(6);
        for (const server_text::InfoChip& info : infos) {
            QColor colour = TavrinoColors::white60();
            const QString& text = info.text;
            switch (info.tone) {
            case server_text::InfoTone::success:
                colour = TavrinoColors::success();
                break;
            case server_text::InfoTone::warning:
                colour = TavrinoColors::warning();
                break;
            case server_text::InfoTone::error:
                colour = TavrinoColors::error();
                break;
            case server_text::InfoTone::rating:
                infoRow->addWidget(ratingPill(text));
                // `continue` goes on with the next info, past the infoPill() below; a `break` here
                // would add a second, grey pill with the same text.
                continue;
            case server_text::InfoTone::grey:
                break;
            }
            infoRow->addWidget(infoPill(text, colour));
        }
        infoRow->addStretch(1);
        column->addLayout(infoRow);
    }

    const QString summary = server_text::summaryLine(server, _card->loading());
    if (!summary.isEmpty()) {
        _summary = plainLabel(summary, ThemeTextStyle::textSmall());
        column->addWidget(_summary);
    }
    layout()->addWidget(_body);
}

void ServerConfigCard::_openProgress()
{
    auto* spinner = new QWidget;
    auto* box = new QVBoxLayout(spinner);
    box->setContentsMargins(24, 24, 24, 24);
    box->addWidget(new ProgressRing(32, TavrinoColors::accent()), 0, Qt::AlignCenter);
    OverlayDialogOptions options;
    // The overlay cannot be clicked away and lasts until _closeProgress(). Ring and margins need
    // 32 + 2 × 24 = 80 px of the 96 allowed.
    options.barrierDismissible = false;
    options.maxWidth = 96;
    options.background = TavrinoColors::raised();
    _progress = OverlayDialog::open(this, spinner, options);
}

// Does nothing if no overlay is open or it has already been destroyed. Clearing the pointer makes
// a repeated call do nothing while the overlay is still closing.
void ServerConfigCard::_closeProgress()
{
    if (_progress)
        _progress->closeWith(true);
    _progress.clear();
}

// Routes a chip's label to its editor; a label not named here ends without effect. The parameter
// is a value, so the coroutine owns its text even after a rebuild has deleted the chip that
// started it.
QCoro::Task<void> ServerConfigCard::runChip(QString label)
{
    if (label == u"Visibility")
        co_await _editVisibility();
    else if (label == u"Max rental")
        co_await _editMrl();
    else if (label == u"Pricing")
        co_await _editPricing();
    else if (label == u"Background job")
        co_await _editBackgroundJob();
    else if (label == u"Auto-pricing")
        co_await _editWithDialog(showAutoPriceDialog);
    else if (label == u"Overclock")
        co_await _editWithDialog(showOcProfilesDialog);
    else if (label == u"MFP lock")
        co_await _editWithDialog(showMfpLockDialog);
    else if (label == u"Network & VPN")
        co_await _editExtras();
    else if (label == u"Actions")
        co_await _editActions();
}

// The pattern the other editors share: take guarded pointers, await the sheet, test both pointers,
// hand the answer to the controller. This one and _editPricing() work from the config the card
// already has; the others await ensureDetail() first.
QCoro::Task<void> ServerConfigCard::_editVisibility()
{
    QPointer<ServerConfigCard> self(this);
    QPointer<ServerCardController> card = _card;
    if (!card)
        co_return;
    const std::optional<ServerVisibility> chosen = co_await showBottomSheet<ServerVisibility>(
        this, new VisibilitySheet(card->server().visibility), host_sheet::options());
    // While the sheet was open, a reload may have removed this card or its controller. Members of
    // the card must not be used before this test.
    if (!self || !card)
        co_return;
    // `chosen` is empty when the sheet ended without a choice. It is passed on as it is, for the
    // controller to deal with.
    co_await card->applyVisibility(chosen);
}

QCoro::Task<void> ServerConfigCard::_editPricing()
{
    QPointer<ServerConfigCard> self(this);
    QPointer<ServerCardController> card = _card;
    if (!card)
        co_return;
    const std::optional<server_sheets::PricingResult> result
        = co_await showBottomSheet<server_sheets::PricingResult>(
            this, new PricingSheet(card->server(), card->limits()), host_sheet::options());
    if (!self || !card)
        co_return;
    co_await card->applyPricing(result);
}

QCoro::Task<void> ServerConfigCard::_editMrl()
{
    QPointer<ServerConfigCard> self(this);
    QPointer<ServerCardController> card = _card;
    if (!card)
        co_return;
    const std::optional<HostServerConfig> detail = co_await card->ensureDetail();
    // Two awaits need two tests: fetching the detail and waiting for the sheet each leave time for
    // the card to go away. An empty detail ends the edit before a sheet opens.
    if (!self || !card || !detail)
        co_return;
    const std::optional<qint64> hours = co_await showBottomSheet<qint64>(
        this, new MrlSheet(detail->mrl, card->limits()), host_sheet::options());
    if (!self || !card)
        co_return;
    co_await card->applyMrl(hours);
}

QCoro::Task<void> ServerConfigCard::_editBackgroundJob()
{
    QPointer<ServerConfigCard> self(this);
    QPointer<ServerCardController> card = _card;
    if (!card)
        co_return;
    const std::optional<HostServerConfig> detail = co_await card->ensureDetail();
    if (!self || !card || !detail)
        co_return;
    // The sheet takes the config by value and keeps its own copy for building the result, apart
    // from the controller's.
    const std::optional<server_sheets::BackgroundJobResult> result
        = co_await showBottomSheet<server_sheets::BackgroundJobResult>(
            this, new BackgroundJobSheet(*detail), host_sheet::options());
    if (!self || !card)
        co_return;
    co_await card->applyBackgroundJob(result);
}

// Shared by auto-pricing, overclock and MFP lock: `dialog` is the function that opens the editor,
// called with parent, detail and repository. The answer is an optional bool and not an edited
// config, so it goes to applyRefreshResult() instead of an apply method of its own.
QCoro::Task<void> ServerConfigCard::_editWithDialog(HostDialog dialog)
{
    QPointer<ServerConfigCard> self(this);
    QPointer<ServerCardController> card = _card;
    if (!card)
        co_return;
    const std::optional<HostServerConfig> detail = co_await card->ensureDetail();
    if (!self || !card || !detail)
        co_return;
    const std::optional<bool> result = co_await dialog(this, *detail, card->repo());
    if (!self || !card)
        co_return;
    card->applyRefreshResult(result);
}

QCoro::Task<void> ServerConfigCard::_editExtras()
{
    QPointer<ServerConfigCard> self(this);
    QPointer<ServerCardController> card = _card;
    if (!card)
        co_return;
    const std::optional<HostServerConfig> detail = co_await card->ensureDetail();
    if (!self || !card || !detail)
        co_return;
    const std::optional<bool> result = co_await showServerExtrasSheet(this, *detail, card->repo());
    if (!self || !card)
        co_return;
    card->applyRefreshResult(result);
}

QCoro::Task<void> ServerConfigCard::_editActions()
{
    QPointer<ServerConfigCard> self(this);
    QPointer<ServerCardController> card = _card;
    if (!card)
        co_return;
    const std::optional<HostServerConfig> detail = co_await card->ensureDetail();
    if (!self || !card || !detail)
        co_return;
    // This sheet reports an outcome and a second value, mayHave, where the other editors give an
    // optional. Both are handed on unchanged.
    const ServerActionEnd end = co_await showServerActionsSheet(this, *detail, card->repo());
    if (!self || !card)
        co_return;
    card->applyActionOutcome(end.outcome, end.mayHave);
}

} // namespace server_page

// --- page ---

using server_page::ServerConfigCard;

ServerManagementScreen::ServerManagementScreen(
    std::shared_ptr<ServerManagementRepository> repo, QWidget* parent)
    : QWidget(parent)
    , _repo(std::move(repo))
    , _back(new QToolButton)
    , _add(page_header::textButton(QStringLiteral("plus"), QStringLiteral("Add server")))
    , _refresh(page_header::textButton(QStringLiteral("refresh-cw"), QStringLiteral("Refresh")))
    , _stack(new QStackedWidget)
    , _spinnerPage(new QWidget)
    , _errorPage(new QWidget)
    , _empty(new EmptyStateWidget(
          { QStringLiteral("hard-drive"), QStringLiteral("No servers to manage"),
              QStringLiteral("Once you host a server it will appear here."), std::nullopt, nullptr,
              std::nullopt, std::nullopt }))
    , _listPage(new QScrollArea)
    , _banner(new PartialDataBanner)
    , _list(new QVBoxLayout)
{
    // The constructor assembles widgets and loads nothing. `repo` may be null, in which case
    // showEvent() makes one. The widgets from the initialiser list have no parent until the
    // layouts and the stack take them in.
    setObjectName(QStringLiteral("serverManagementScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    QHBoxLayout* bar = page_header::row(header);
    _back->setIcon(TavrinoIcons::icon(QStringLiteral("arrow-left"), TavrinoColors::white70(), 20));
    _back->setToolTip(QStringLiteral("Back"));
    _back->setAutoRaise(true);
    _back->hide();
    connect(_back, &QToolButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this))
            navigator->pop();
    });
    bar->addWidget(_back);
    bar->addWidget(page_header::glyph(QStringLiteral("monitor"), TavrinoColors::accent()));
    bar->addWidget(page_header::title(QStringLiteral("Manage servers")));
    bar->addStretch(1);
    bar->addWidget(_add);
    bar->addWidget(_refresh);
    column->addWidget(header);
    column->addWidget(_stack, 1);

    auto* spinnerBox = new QVBoxLayout(_spinnerPage);
    spinnerBox->addWidget(new ProgressRing(28, TavrinoColors::accent()), 0, Qt::AlignCenter);
    new QVBoxLayout(_errorPage);

    // The cast holds because the initialiser list creates _listPage as a QScrollArea; the two have
    // to change together.
    auto* scroll = static_cast<QScrollArea*>(_listPage);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    useThinScrollBars(scroll);
    auto* listBody = new QWidget;
    auto* listColumn = new QVBoxLayout(listBody);
    listColumn->setContentsMargins(16, 4, 16, 16);
    listColumn->setSpacing(12);
    listColumn->addWidget(_banner);
    listColumn->addLayout(_list);
    _list->setSpacing(12);
    listColumn->addStretch(1);
    scroll->setWidget(listBody);

    // shownState() turns the stack's index into a name, so the order has to stay loading, error,
    // empty, list. The first page added is also the one shown at the start, so the spinner is up
    // before a load begins.
    _stack->addWidget(_spinnerPage);
    _stack->addWidget(_errorPage);
    _stack->addWidget(_empty);
    _stack->addWidget(_listPage);
}

ServerManagementScreen::~ServerManagementScreen() = default;

// The back button is reconsidered at each show; the rest runs on the first one. A page that is
// created but not shown therefore starts no load.
void ServerManagementScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Navigator* navigator = Navigator::of(this);
    // Back needs a page underneath to return to, and this page has to be the navigator's current
    // one; embedded inside another page it shows no button.
    _back->setVisible(navigator && navigator->depth() > 1 && navigator->currentPage() == this);
    // Show events come again whenever the page reappears. Without this flag a second controller
    // and doubled button connections would follow.
    if (_started)
        return;
    _started = true;
    if (!_repo)
        _repo = std::make_shared<ServerManagementRepository>(
            ServiceRegistry::instance().get<DioClient>());
    _controller = new ServerManagementController(_repo, this);
    // Connected before load() starts, so that changes made during the first load already reach
    // _render().
    connect(
        _controller, &ServerManagementController::changed, this, &ServerManagementScreen::_render);
    connect(
        _refresh, &QPushButton::clicked, _controller, [this] { runDetached(_controller->load()); });
    connect(_add, &QPushButton::clicked, _controller, [this] { runDetached(_addServer()); });
    runDetached(_controller->load());
}

QCoro::Task<void> ServerManagementScreen::_addServer()
{
    QPointer<ServerManagementScreen> self(this);
    const std::optional<bool> added = co_await showAddServerDialog(this, _repo);
    // True is the one answer that reloads: an empty optional and false both compare unequal to it.
    // `self` is tested first because _controller belongs to the page.
    if (!self || added != std::optional<bool>(true))
        co_return;
    co_await _controller->load();
}

// Read from the layout and not from _cards, so the order is the one on screen.
QList<ServerConfigCard*> ServerManagementScreen::cards() const
{
    QList<ServerConfigCard*> list;
    for (int i = 0; i < _list->count(); ++i) {
        if (auto* card = qobject_cast<ServerConfigCard*>(_list->itemAt(i)->widget()))
            list.append(card);
    }
    return list;
}

QString ServerManagementScreen::shownState() const
{
    static const QStringList names { QStringLiteral("loading"), QStringLiteral("error"),
        QStringLiteral("empty"), QStringLiteral("list") };
    return names.value(_stack->currentIndex());
}

// The states are tested in order: loading wins over an error, and an error over the list. The
// cards are matched in each branch before the page is switched, so those of removed servers do not
// linger behind another page.
void ServerManagementScreen::_render()
{
    const bool loading = _controller->loading();
    // Both buttons can end in a load, so they are off while one is running.
    _refresh->setEnabled(!loading);
    _add->setEnabled(!loading);
    if (loading) {
        _renderCards();
        _stack->setCurrentWidget(_spinnerPage);
    } else if (_controller->error()) {
        // The message is given to the widget when it is created, so a render in the error state
        // replaces the widget; deleting the old one first keeps a single message on the page.
        delete _error;
        _error = new ErrorStateWidget(QStringLiteral("Failed to load servers"),
            *_controller->error(), [this] { runDetached(_controller->load()); });
        _errorPage->layout()->addWidget(_error);
        _renderCards();
        _stack->setCurrentWidget(_errorPage);
    } else {
        _renderCards();
        // "No servers" only when the service listed none; rows it sent that could not be read
        // are owned up to above whatever could.
        const bool skipped = _controller->skippedServers() > 0;
        _banner->setVisible(skipped);
        // No servers and none skipped leads to the empty page. No servers but 2 skipped leads to
        // the list page, holding just the banner.
        _stack->setCurrentWidget(_controller->servers().isEmpty() && !skipped
                ? static_cast<QWidget*>(_empty)
                : _listPage);
    }
}

// Matches card widgets to controllers and keeps a widget as long as its controller stays in the
// list. If A, B, C become C, A, then B's card is deleted and the same two widgets for C and A are
// laid out in the new order.
void ServerManagementScreen::_renderCards()
{
    const QList<ServerCardController*> controllers = _controller->cards();
    for (auto it = _cards.begin(); it != _cards.end();) {
        // The key may belong to a controller that has already been destroyed; here it is compared
        // as an address and not dereferenced.
        if (!controllers.contains(it.key())) {
            if (it.value())
                it.value()->deleteLater();
            // erase() returns the next entry, so the iterator is advanced by hand just in the
            // other branch.
            it = _cards.erase(it);
        } else {
            ++it;
        }
    }
    // Deleting a layout item does not delete the widget it holds, so the cards survive and can be
    // added again in the new order.
    while (_list->count() > 0)
        delete _list->takeAt(0);
    for (ServerCardController* controller : controllers) {
        // operator[] adds a null entry for a controller seen for the first time, and since `card`
        // is a reference, the assignment below stores the new widget in the map. The null test
        // also covers a card that was destroyed elsewhere.
        QPointer<ServerConfigCard>& card = _cards[controller];
        if (!card)
            card = new ServerConfigCard(controller);
        _list->addWidget(card);
    }
}
