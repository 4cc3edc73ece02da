/*
 * Shows one server's MFP lock figures in a bottom sheet and sends the lock, unlock-all and
 * unlock-remainder requests for it. The three request methods wrap a repository call in a closure
 * and pass it to _run, which lets one through at a time and sorts the outcome: success closes the
 * sheet with true, a lost reply leads to a fresh read of the detail, and other failures go to the
 * banner. _buildState turns _server into cards, while _render brings buttons and banner in line
 * with _busy and _error, so it has to follow a change to either.
 */
#include "presentation/widgets/host/mfp_lock_dialog.h"

#include "infrastructure/repositories/servers_repository_impl.h"
#include "platform/async.h"
#include "platform/write_outcome.h"
#include "presentation/controllers/host_dialogs_logic.h"
#include "presentation/controllers/server_management_controller.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/button_spinner.h"
#include "presentation/kit/scroll_into_view.h"
#include "presentation/kit/thin_scroll_bar.h"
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
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

using host_sheet::plainLabel;

namespace {

using Request = std::function<QCoro::Task<void>(ServerManagementRepository&)>;

// The style is bound to the object name, so the border and fill stay on the card and do not spread
// to the labels inside it. Two cards with different tints therefore need different names.
QWidget* tintedCard(const QString& name, const QColor& tint)
{
    auto* box = new QWidget;
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#%1 { background-color: %2; border: 1px solid %3;"
                                      " border-radius: 12px; }")
                           .arg(name, TavrinoTheme::css(TavrinoColors::withAlpha(tint, 14)),
                               TavrinoTheme::css(TavrinoColors::withAlpha(tint, 50))));
    return box;
}

QLabel* lockHeading(const QString& text)
{
    return plainLabel(
        text, ThemeTextStyle::textCaption().withWeight(600).withColor(TavrinoColors::white()));
}

QLabel* note(const QString& text)
{
    auto* label = wrappedPlainLabel(text, ThemeTextStyle::textSmall());
    return label;
}

} // namespace

// Members are initialised in header order, so _lock exists by the time ButtonSpinner receives it.
// The widgets start without a parent and are adopted when they are added to a layout that belongs
// to a widget.
MfpLockSheet::MfpLockSheet(
    HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo, QWidget* parent)
    : QWidget(parent)
    , _server(std::move(server))
    , _repo(std::move(repo))
    , _amountCtrl(new QLineEdit)
    , _lock(new QPushButton(QStringLiteral("Lock MEXAL")))
    , _lockSpinner(new ButtonSpinner(_lock))
    , _unlockAll(new QPushButton(QStringLiteral("Unlock all")))
    , _unlockRemainder(new QPushButton(QStringLiteral("Unlock remainder")))
    , _banner(new QWidget)
    , _bannerIcon(new QLabel)
    , _bannerText(plainLabel({}, ThemeTextStyle::textSmall().withColor(TavrinoColors::error())))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    // Kept for sizeHint, which measures the column itself and not the scroll area around it.
    _body = body;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 0, 20, 16);
    column->setSpacing(12);
    column->addWidget(new SheetDragHandle(QSize(40, 4), 10, 6));
    column->addWidget(plainLabel(QStringLiteral("MFP lock"),
        ThemeTextStyle::textB1().withSize(18).withWeight(600).withColor(TavrinoColors::white())));
    column->addWidget(plainLabel(oc_editor::serverTitle(_server), ThemeTextStyle::textSmall()));

    // The state card and the pending unlocks, built again from each detail read.
    _stateArea = new QWidget;
    // Has a container of its own so that _buildState can empty and refill it without touching the
    // amount typed below.
    _stateLayout = new QVBoxLayout(_stateArea);
    _stateLayout->setContentsMargins(0, 0, 0, 0);
    _stateLayout->setSpacing(12);
    column->addWidget(_stateArea);

    // Lock.
    column->addWidget(lockHeading(QStringLiteral("Lock MEXAL")));
    _amountCtrl->setPlaceholderText(QStringLiteral("Amount of MEXAL to lock"));
    _amountCtrl->setFont(ThemeTextStyle::textCaption().font());
    _amountCtrl->setInputMethodHints(Qt::ImhDigitsOnly);
    // The filter admits digits only, yet the text can still fail to be an amount, so lockAmount
    // parses it and handles a refusal.
    host_sheet::keepOnly(_amountCtrl, [](QChar c) { return c >= u'0' && c <= u'9'; });
    column->addWidget(_amountCtrl);
    column->addWidget(_lock);

    // Unlock.
    column->addWidget(lockHeading(QStringLiteral("Unlock")));
    column->addWidget(note(QStringLiteral("Unlocking has a 24h minimum lock age and is released in "
                                          "3 tranches with per-tier delays.")));
    _unlockAll->setProperty("variant", QStringLiteral("outlined"));
    // Limited to the enabled state: a disabled button keeps the look it has without this rule.
    _unlockAll->setStyleSheet(QStringLiteral("QPushButton:enabled { border-color: %1; color: %1; }")
                                  .arg(TavrinoTheme::css(TavrinoColors::error())));
    column->addWidget(_unlockAll);
    // Kept as a member because _buildState shows or hides it together with the remainder button.
    _remainderNote
        = note(QStringLiteral("Finishing the unlock of the remainder takes up to 10 days."));
    column->addWidget(_remainderNote);
    _unlockRemainder->setProperty("variant", QStringLiteral("outlined"));
    column->addWidget(_unlockRemainder);
    connect(
        _unlockRemainder, &QPushButton::clicked, this, [this] { runDetached(unlockRemainder()); });

    // Error banner.
    _banner->setObjectName(QStringLiteral("mfpBanner"));
    _banner->setAttribute(Qt::WA_StyledBackground);
    auto* bannerRow = new QHBoxLayout(_banner);
    bannerRow->setContentsMargins(12, 8, 12, 8);
    bannerRow->addWidget(_bannerIcon, 0, Qt::AlignTop);
    _bannerText->setWordWrap(true);
    bannerRow->addWidget(_bannerText, 1);
    column->addWidget(_banner);
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    useThinScrollBars(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the column here. With a resizable widget the column
    // follows the viewport's width and scrolls once it is taller than the sheet.
    scroll->setWidget(body);
    outer->addWidget(scroll);

    connect(_lock, &QPushButton::clicked, this, [this] { runDetached(lockAmount()); });
    // The busy test comes first because lockAmount reports a bad amount before it reaches the
    // check in _run, and so could put an error in the banner while a request is still running.
    connect(_amountCtrl, &QLineEdit::returnPressed, this, [this] {
        if (!_busy)
            runDetached(lockAmount());
    });
    connect(_unlockAll, &QPushButton::clicked, this, [this] { runDetached(unlockAll()); });
    // Both calls need the widgets above in place: _buildState fills _stateLayout and switches the
    // remainder controls, then _render hides the still empty banner and sets the buttons from the
    // figures.
    _buildState();
    _render();
}

// Rebuilds the cards from _server, at construction and after a successful read. It also refills
// the lists behind stateRows, accentRows, dimmedRows and candidateRows, so those describe what the
// cards show.
void MfpLockSheet::_buildState()
{
    // takeAt hands the item over without deleting its widget, so both are deleted here, the widget
    // first because it is reached through the item. Deleting a card also deletes its labels, which
    // leaves the pointers in _rows dangling until the clear below.
    while (QLayoutItem* item = _stateLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _rows.clear();
    _accent.clear();
    _dimmed.clear();
    _candidates.clear();
    const MfpLockState& lock = _server.mfpLock;
    auto* column = _stateLayout;

    // The state card.
    QWidget* state = tintedCard(QStringLiteral("mfpState"), TavrinoColors::white());
    auto* stateColumn = new QVBoxLayout(state);
    stateColumn->setContentsMargins(14, 12, 14, 12);
    stateColumn->setSpacing(6);
    // Adds a label and value line to the state card and records the pair, so the order of the
    // calls is the order of stateRows: seven rows, or eight with "Last unlock". Rows painted in
    // the accent colour are noted by comparing colours, which keeps accentRows tied to what is
    // drawn.
    auto kv = [&](const QString& label, const QString& value, QColor colour) {
        auto* row = new QHBoxLayout;
        auto* key
            = plainLabel(label, ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()));
        auto* shown
            = plainLabel(value, ThemeTextStyle::textSmall().withWeight(700).withColor(colour));
        shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(key);
        row->addWidget(shown, 1);
        stateColumn->addLayout(row);
        _rows.append(std::make_pair(key, shown));
        if (colour == TavrinoColors::accent())
            _accent.append(label);
    };
    auto accentIf = [](bool on) { return on ? TavrinoColors::accent() : TavrinoColors::white(); };
    const double total = mfp_sheet::totalLocked(lock);
    kv(QStringLiteral("Total locked"), mfp_sheet::fmtMexal(total) + u" MEXAL", accentIf(total > 0));
    // Each tier pairs its balance with its section figure; the position in the array gives the
    // number in the label, so index 0 becomes "Tier 1".
    const std::pair<qint64, double> tiers[] = { { lock.lockBalanceFirst, lock.mfpSectionFirst },
        { lock.lockBalanceSecond, lock.mfpSectionSecond },
        { lock.lockBalanceThird, lock.mfpSectionThird } };
    for (int i = 0; i < 3; ++i) {
        const QString label = u"Tier " + QString::number(i + 1);
        // Balances are whole numbers: 0 dims the row and lists it in _dimmed, 1 is enough to show
        // it in full white.
        const bool held = tiers[i].first >= 1;
        kv(label, mfp_sheet::tierValue(tiers[i].first, tiers[i].second),
            held ? TavrinoColors::white() : TavrinoColors::withAlpha(TavrinoColors::white(), 0x66));
        if (!held)
            _dimmed.append(label);
    }
    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("background-color: %1;").arg(TavrinoTheme::css(TavrinoColors::white10())));
    stateColumn->addWidget(divider);
    kv(QStringLiteral("Max fair price"), mfp_sheet::maxFairPrice(lock.maxFairPriceUsd),
        TavrinoColors::white());
    kv(QStringLiteral("Extra fee reduction"), mfp_sheet::feeReduction(lock.mfpExtraFeeReduction),
        TavrinoColors::white());
    kv(QStringLiteral("Unlocked balance"),
        mfp_sheet::fmtMexal(double(lock.unlockedBalance)) + u" MEXAL",
        accentIf(lock.unlockedBalance > 0));
    // The row is left out altogether when there is no date to format.
    if (lock.lastUnlockDate)
        kv(QStringLiteral("Last unlock"), mfp_sheet::fmtDate(lock.lastUnlockDate),
            TavrinoColors::white());
    column->addWidget(state);

    // Pending unlocks.
    if (!_server.candidatesList.isEmpty()) {
        QWidget* pending = tintedCard(QStringLiteral("mfpPending"), TavrinoColors::warning());
        auto* pendingColumn = new QVBoxLayout(pending);
        pendingColumn->setContentsMargins(14, 12, 14, 12);
        pendingColumn->setSpacing(6);
        auto* head = new QHBoxLayout;
        auto* clock = new QLabel;
        clock->setPixmap(TavrinoIcons::icon(QStringLiteral("clock"), TavrinoColors::warning(), 16)
                             .pixmap(16, 16));
        head->addWidget(clock);
        head->addWidget(lockHeading(QStringLiteral("Pending unlocks")), 1);
        pendingColumn->addLayout(head);
        for (const UnlockCandidate& candidate : _server.candidatesList) {
            const QString amount = mfp_sheet::fmtMexal(candidate.amount) + u" MEXAL";
            const QString date = mfp_sheet::fmtDate(candidate.candidateDate);
            auto* row = new QHBoxLayout;
            row->addWidget(
                plainLabel(amount, ThemeTextStyle::textSmall().withColor(TavrinoColors::white())));
            row->addStretch(1);
            row->addWidget(plainLabel(date, ThemeTextStyle::textSmall()));
            pendingColumn->addLayout(row);
            // The same two strings as in the labels, so candidateRows cannot differ from the card.
            _candidates.append(amount + u" | " + date);
        }
        column->addWidget(pending);
    }

    // Runs on every rebuild, as a fresh read can change the unlocked balance in either direction.
    // The test matches the one in unlockRemainderButton. Both widgets already have a parent here;
    // showing one without would open it as a window.
    _remainderNote->setVisible(lock.unlockedBalance > 0);
    _unlockRemainder->setVisible(lock.unlockedBalance > 0);
}

// QScrollArea caps its own size hint, so a tall column would be cut short if the layout's hint
// were used. The column's hint is taken instead, plus 2 px of height.
QSize MfpLockSheet::sizeHint() const { return _body->sizeHint() + QSize(0, 2); }

// Reads the live labels, so it is valid only while _rows points at the cards of the latest
// _buildState.
QStringList MfpLockSheet::stateRows() const
{
    QStringList rows;
    for (const auto& [key, value] : _rows)
        rows.append(key->text() + u": " + value->text());
    return rows;
}

QStringList MfpLockSheet::accentRows() const { return _accent; }

QStringList MfpLockSheet::dimmedRows() const { return _dimmed; }

QStringList MfpLockSheet::candidateRows() const { return _candidates; }

// Tells a resumed coroutine whether its result still matters. A sheet on its way out counts as
// gone, while a widget that sits in no BottomSheet counts as shown.
bool MfpLockSheet::_shown() const
{
    const BottomSheet* sheet = BottomSheet::of(this);
    return !sheet || !sheet->isClosing();
}

// Validates before anything is sent: a bad amount sets the banner and returns without touching
// _busy. A second bad attempt finds the same text already showing, so _render does not scroll to
// it again.
QCoro::Task<void> MfpLockSheet::lockAmount()
{
    const std::optional<qint64> amount = mfp_sheet::parseAmount(_amountCtrl->text());
    if (!amount) {
        _error = QStringLiteral("Invalid amount");
        _errorIsNotice = false;
        _render();
        co_return;
    }
    // The id and amount are copied into locals so that the closure captures values and not the
    // sheet, which may be destroyed while the request runs.
    const qint64 rigId = _server.id;
    const qint64 value = *amount;
    // Named before the await: g++ 12 destroys a closure built inside a co_await expression twice.
    const Request request = [value, rigId](ServerManagementRepository& repo) {
        return repo.lockBalance(value, rigId);
    };
    co_await _run(request);
}

QCoro::Task<void> MfpLockSheet::unlockAll()
{
    const qint64 rigId = _server.id;
    const Request request
        = [rigId](ServerManagementRepository& repo) { return repo.unlockBalance(rigId); };
    co_await _run(request);
}

QCoro::Task<void> MfpLockSheet::unlockRemainder()
{
    const qint64 rigId = _server.id;
    const Request request
        = [rigId](ServerManagementRepository& repo) { return repo.unlockRemainderBalance(rigId); };
    co_await _run(request);
}

// Runs one request from start to outcome. The closure is taken by value, so the coroutine holds
// its own copy across the suspension.
QCoro::Task<void> MfpLockSheet::_run(
    std::function<QCoro::Task<void>(ServerManagementRepository&)> call)
{
    // The test and the set happen with no suspension between them, so a second click on the GUI
    // thread finds _busy already true and returns.
    if (_busy)
        co_return;
    _busy = true;
    // Clearing the old error hides the banner, which lets the same message count as new, and be
    // scrolled to, if this request fails too.
    _error.reset();
    _render();
    // The sheet may be deleted during the await. The guarded pointer detects that, and the local
    // copy of the shared pointer keeps the repository alive until the call has finished.
    QPointer<MfpLockSheet> self(this);
    const std::shared_ptr<ServerManagementRepository> repo = _repo;
    std::exception_ptr failure;
    try {
        co_await call(*repo);
    } catch (...) {
        // Stored and dealt with below, because C++ does not allow co_await inside a catch handler
        // and the lost reply path has to await.
        failure = std::current_exception();
    }
    // Must come before any use of a member. The null test goes first, since _shown may be called
    // only on a living sheet.
    if (!self || !self->_shown())
        co_return;
    if (!failure) {
        // _busy stays true on success, so nothing can be pressed again while the sheet closes.
        if (BottomSheet* sheet = BottomSheet::of(this))
            sheet->closeWith(true);
        co_return;
    }
    // Text here means the change may have gone through although the reply did not arrive, so the
    // figures on screen can no longer be relied on and are read again.
    if (const std::optional<QString> mayHave = lostWriteText(failure)) {
        co_await _rereadAfter(*mayHave);
        co_return;
    }
    _busy = false;
    _error = mfp_sheet::errorMessage(failure);
    _errorIsNotice = false;
    _render();
}

// Entered from _run with _busy still true. The text is taken by value because it is used again
// after the await.
QCoro::Task<void> MfpLockSheet::_rereadAfter(QString mayHave)
{
    // Still busy: nothing can be pressed until the figures are the service's.
    _error = mayHave;
    _errorIsNotice = true;
    _render();
    // Emitted before the await, so the caller's flag is raised even when the user closes the sheet
    // during the read.
    Q_EMIT rereading();
    QPointer<MfpLockSheet> self(this);
    std::optional<HostServerConfig> read = co_await host_sheet::rereadDetail(_repo, _server);
    if (!self || !self->_shown())
        co_return;
    // Without a result the old cards stay as they are and only the notice changes.
    if (read) {
        _server = std::move(*read);
        _buildState();
    }
    _busy = false;
    // Moving the value out leaves the optional engaged, so has_value still tells whether the read
    // succeeded. _errorIsNotice is still true, which keeps the warning tone.
    _error = server_text::mayHaveNotice(
        mayHave, read.has_value(), QStringLiteral("The figures below are the service's latest."));
    _render();
}

// Safe to repeat: it derives enabled states and banner from the members and changes none of them
// except the cached _bannerTone.
void MfpLockSheet::_render()
{
    _amountCtrl->setEnabled(!_busy);
    _lock->setEnabled(!_busy);
    _lockSpinner->setBusy(_busy);
    // With nothing locked the button stays disabled even when idle.
    _unlockAll->setEnabled(!_busy && mfp_sheet::totalLocked(_server.mfpLock) > 0);
    _unlockRemainder->setEnabled(!_busy);
    // Has to be worked out before the text and visibility are updated below, as it compares the
    // new error with what the banner still shows. isHidden looks at the banner's own flag, so a
    // sheet not yet on screen does not matter.
    const bool appears = _error && (_banner->isHidden() || _bannerText->text() != *_error);
    // A change that may have happened is a warning, not a failure.
    const QColor tone = _errorIsNotice ? TavrinoColors::warning() : TavrinoColors::error();
    // _bannerTone starts as an invalid colour, so the first error always styles the banner. Later
    // the style, icon and text colour are redone only when the tone switches between error and
    // warning.
    if (_error && tone != _bannerTone) {
        _bannerTone = tone;
        _banner->setStyleSheet(
            QStringLiteral("#mfpBanner { background-color: %1; border-radius: 10px; }")
                .arg(TavrinoTheme::css(TavrinoColors::withAlpha(tone, 0x26))));
        _bannerIcon->setPixmap(
            TavrinoIcons::icon(QStringLiteral("circle-alert"), tone, 16).pixmap(16, 16));
        ThemeTextStyle::textSmall().withColor(tone).apply(_bannerText);
    }
    _bannerText->setText(_error.value_or(QString()));
    _banner->setVisible(_error.has_value());
    if (appears)
        scrollIntoView(_banner);
}

// The flag is connected before the sheet opens and is shared, so it can be read after the sheet
// has gone. For example, a sheet dismissed after a lost reply gives an empty result with the flag
// true, and the caller gets true and reads again.
QCoro::Task<std::optional<bool>> showMfpLockDialog(
    QWidget* context, HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo)
{
    auto* sheet = new MfpLockSheet(std::move(server), std::move(repo));
    const std::shared_ptr<bool> reread = host_sheet::watchRereads(sheet, &MfpLockSheet::rereading);
    const std::optional<bool> result
        = co_await showBottomSheet<bool>(context, sheet, host_sheet::options());
    co_return host_sheet::orReread(result, *reread);
}
