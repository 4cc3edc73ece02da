/*
 * Shows a server's overclock profiles on one of five stacked pages and runs the actions on them as
 * coroutines. load() fetches the profiles, GPU ranges and stock override, _renderProfiles()
 * rebuilds the cards from them, and _render() then picks the page and the enabled state from
 * _loading, _error, _busy and _server. Clicks start openEditor(), deleteProfile() or enableOc(); a
 * saved or deleted profile leads to another load(), while a successful switch-on closes the
 * dialog. A write whose reply was lost goes through _rereadAfter(), which reads again before
 * telling the user. Code that resumes after a wait checks that the dialog still exists before it
 * touches members.
 */
#include "presentation/widgets/host/oc_profiles_dialog.h"

#include "infrastructure/repositories/servers_repository_impl.h"
#include "platform/async.h"
#include "platform/ui/progress_ring.h"
#include "platform/write_outcome.h"
#include "presentation/controllers/server_management_controller.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/page_header.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/host/host_sheet_parts.h"
#include "presentation/widgets/host/oc_profile_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using host_sheet::plainLabel;

using oc_parts::heading;
using oc_parts::pill;
using oc_parts::scrolling;

namespace {

// A dimming layer with a spinner over the whole of its parent; it takes every click.
class BusyOverlay : public QWidget {
public:
    // The overlay sits in no layout of its parent, so nothing sizes it automatically. It watches
    // the parent's events to follow its size, and starts hidden until _render() shows it.
    explicit BusyOverlay(QWidget* parent)
        : QWidget(parent)
    {
        auto* box = new QVBoxLayout(this);
        box->addWidget(new ProgressRing(28, TavrinoColors::accent()), 0, Qt::AlignCenter);
        parent->installEventFilter(this);
        hide();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only the size is copied here. The event is not consumed, so the parent still handles its
        // own resize.
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }
    void showEvent(QShowEvent* event) override
    {
        // The geometry is taken again on each show, and raise() puts the overlay above its
        // siblings, whatever order they were created in.
        setGeometry(parentWidget()->rect());
        raise();
        QWidget::showEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), TavrinoColors::withAlpha(TavrinoColors::black(), 110));
    }
    // An ignored press would travel on to the parent widget; accepting it ends it here.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

// A centred icon in a tinted circle, a bold title, a smaller message and an optional button.
QWidget* centeredMessage(const QString& icon, const QColor& colour, const QString& title,
    QLabel* message, QPushButton* action = nullptr)
{
    // The message label and the button are made by the caller, which may keep pointers to them,
    // but adding them to this layout makes the returned view their owner. The equal stretches at
    // both ends keep the column vertically centred.
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(10);
    column->addStretch(1);
    auto* badge = new QLabel;
    badge->setFixedSize(56, 56);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(TavrinoIcons::icon(icon, colour, 26).pixmap(26, 26));
    // A radius of 28 is half the 56 pixel side, which turns the square label into a circle.
    badge->setStyleSheet(QStringLiteral("QLabel { background-color: %1; border-radius: 28px; }")
                             .arg(TavrinoTheme::css(TavrinoColors::withAlpha(colour, 36))));
    column->addWidget(badge, 0, Qt::AlignHCenter);
    auto* titleLabel = plainLabel(
        title, ThemeTextStyle::textCaption().withWeight(700).withColor(TavrinoColors::white()));
    titleLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(titleLabel);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    column->addWidget(message);
    if (action)
        column->addWidget(action, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

// The switch has no default label, so a tone without a case of its own ends up with the same
// dimmed white as unknown. 0x66 is 102 of 255, or 40 percent opacity.
QColor driverColour(oc_editor::DriverTone tone)
{
    switch (tone) {
    case oc_editor::DriverTone::success:
        return TavrinoColors::success();
    case oc_editor::DriverTone::warning:
        return TavrinoColors::warning();
    case oc_editor::DriverTone::error:
        return TavrinoColors::error();
    case oc_editor::DriverTone::unknown:
        break;
    }
    return TavrinoColors::withAlpha(TavrinoColors::white(), 0x66);
}

} // namespace

// --- profile card ---

OcProfileCard::OcProfileCard(const OcProfile& profile, bool active, QWidget* parent)
    : QFrame(parent)
    , _active(active)
    , _prices(plainLabel(oc_editor::priceLine(profile), ThemeTextStyle::textSmall()))
    , _delete(new QToolButton)
{
    // The style sheet below selects by this name. QLabel derives from QFrame, so a rule without
    // the name would also draw the border around every label in the card.
    setObjectName(QStringLiteral("ocProfileCard"));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(
        QStringLiteral("#ocProfileCard { background-color: %1; border: 1px solid %2;"
                       " border-radius: 12px; }")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::white(), 8)),
                TavrinoTheme::css(active ? TavrinoColors::withAlpha(TavrinoColors::accent(), 120)
                                         : TavrinoColors::white10())));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 10, 12);
    column->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    // A profile without an id is titled "Profile #" with nothing after it.
    titleRow->addWidget(
        plainLabel(u"Profile #"_qs + (profile.id ? QString::number(*profile.id) : QString()),
            ThemeTextStyle::textCaption().withWeight(600).withColor(TavrinoColors::white())));
    if (active)
        titleRow->addWidget(pill(QStringLiteral("Active"), TavrinoColors::accent()));
    titleRow->addStretch(1);
    _delete->setAutoRaise(true);
    _delete->setToolTip(QStringLiteral("Delete"));
    _delete->setIcon(TavrinoIcons::icon(QStringLiteral("trash-2"), TavrinoColors::error(), 16));
    titleRow->addWidget(_delete);
    column->addLayout(titleRow);
    _prices->setWordWrap(true);
    column->addWidget(_prices);
    // One line per GPU, in the profile's order; the labels are kept so that gpuTexts() can read
    // them back in that order.
    for (const OcGpuSetting& setting : profile.gpus) {
        auto* line
            = plainLabel(oc_editor::gpuLine(setting), ThemeTextStyle::textMono().withSize(11));
        column->addWidget(line);
        _gpuLines.append(line);
    }
}

QString OcProfileCard::priceText() const { return _prices->text(); }

QStringList OcProfileCard::gpuTexts() const
{
    QStringList texts;
    for (QLabel* line : _gpuLines)
        texts.append(line->text());
    return texts;
}

void OcProfileCard::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // The card opens only when the left button is released inside it, so dragging off the card
    // before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
        && isEnabled())
        Q_EMIT opened();
}

// --- dialog ---

OcProfilesDialog::OcProfilesDialog(
    HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo, QWidget* parent)
    : QWidget(parent)
    , _server(std::move(server))
    , _repo(std::move(repo))
    , _headerTitle(nullptr)
    , _close(new QToolButton)
    , _body(new QStackedWidget)
    , _errorMessage(plainLabel({}, ThemeTextStyle::textSmall()))
    , _retry(new QPushButton(QStringLiteral("Retry")))
    , _enable(new QPushButton(QStringLiteral("Enable overclocking")))
    , _driverStatus(plainLabel({}, ThemeTextStyle::textCaption()))
    , _driverDetail(plainLabel({}, ThemeTextStyle::textSmall()))
    , _driverBox(new QWidget)
    , _count(plainLabel({}, ThemeTextStyle::textSmall()))
    , _cards(new QVBoxLayout)
    , _empty(plainLabel(QStringLiteral("No profiles yet. Add one to set custom core/memory "
                                       "offsets and power limits per GPU."),
          ThemeTextStyle::textSmall()))
    , _add(new QPushButton)
    , _stock(new QPushButton(QStringLiteral("Edit stock overclock")))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(20, 16, 12, 12);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(plainLabel(QStringLiteral("Overclocking"),
        ThemeTextStyle::textB1().withSize(18).withWeight(600).withColor(TavrinoColors::white())));
    auto* sub = new ElidedLabel(oc_editor::serverTitle(_server), ThemeTextStyle::textSmall(), 1);
    names->addWidget(sub);
    headerRow->addLayout(names, 1);
    _close->setAutoRaise(true);
    _close->setToolTip(QStringLiteral("Close"));
    _close->setIcon(TavrinoIcons::icon(QStringLiteral("x"), TavrinoColors::white70(), 18));
    headerRow->addWidget(_close, 0, Qt::AlignTop);
    column->addLayout(headerRow);
    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("background-color: %1;").arg(TavrinoTheme::css(TavrinoColors::white10())));
    column->addWidget(divider);
    column->addWidget(_body, 1);
    // Null until this point, so headerText() relies on the constructor having come this far.
    _headerTitle = sub;

    // Loading, error, switch-on, initialising, list.
    auto* spinner = new QWidget;
    auto* spinnerBox = new QVBoxLayout(spinner);
    spinnerBox->addWidget(new ProgressRing(28, TavrinoColors::accent()), 0, Qt::AlignCenter);
    // The order of the addWidget() calls on _body fixes the page numbers: this one is 0 and the
    // list, added last, is 4. _render() and bodyState() depend on these numbers, so a new page in
    // between means changing both.
    _body->addWidget(spinner);
    _body->addWidget(centeredMessage(QStringLiteral("circle-alert"), TavrinoColors::error(),
        QStringLiteral("Could not load overclocking"), _errorMessage, _retry));
    _disabledView = centeredMessage(QStringLiteral("zap"), TavrinoColors::warning(),
        QStringLiteral("Overclocking is disabled"),
        plainLabel(QStringLiteral("Enable overclocking to create power and clock profiles. "
                                  "Turning it on reboots the server, which interrupts any active "
                                  "rental."),
            ThemeTextStyle::textSmall()),
        _enable);
    // A child of this page only, so the dialog's header stays uncovered while overclocking is
    // being switched on.
    _enableOverlay = new BusyOverlay(_disabledView);
    _body->addWidget(_disabledView);
    _body->addWidget(centeredMessage(QStringLiteral("hourglass"), TavrinoColors::info(),
        QStringLiteral("Initializing"),
        plainLabel(QStringLiteral("X.Org is not ready yet. Overclocking will become available "
                                  "once the display server finishes initializing. Try again "
                                  "shortly."),
            ThemeTextStyle::textSmall())));

    auto* listBody = new QWidget;
    auto* list = new QVBoxLayout(listBody);
    list->setContentsMargins(20, 14, 20, 16);
    list->setSpacing(10);
    // _renderProfiles() styles the box through this name, as "#driverBox", once the driver's tone
    // is known.
    _driverBox->setObjectName(QStringLiteral("driverBox"));
    _driverBox->setAttribute(Qt::WA_StyledBackground);
    auto* driverRow = new QHBoxLayout(_driverBox);
    driverRow->setContentsMargins(12, 8, 12, 8);
    auto* driverIcon = new QLabel;
    // _renderProfiles() looks the icon up by this name; if the two differ, the label stays without
    // a picture.
    driverIcon->setObjectName(QStringLiteral("driverIcon"));
    driverRow->addWidget(driverIcon, 0, Qt::AlignTop);
    auto* driverTexts = new QVBoxLayout;
    driverTexts->setSpacing(1);
    driverTexts->addWidget(_driverStatus);
    driverTexts->addWidget(_driverDetail);
    driverRow->addLayout(driverTexts, 1);
    list->addWidget(_driverBox);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(heading(QStringLiteral("Profiles")));
    countRow->addWidget(_count);
    countRow->addStretch(1);
    list->addLayout(countRow);
    _cards->setSpacing(8);
    list->addLayout(_cards);
    _empty->setWordWrap(true);
    // Kept outside _cards, because _renderProfiles() deletes everything in that layout.
    list->addWidget(_empty);
    page_header::setLeadingGlyph(
        _add, QStringLiteral("sliders-horizontal"), TavrinoColors::white());
    list->addWidget(_add);
    _stock->setProperty("variant", QStringLiteral("text"));
    list->addWidget(_stock, 0, Qt::AlignLeft);
    list->addStretch(1);
    _listView = scrolling(listBody);
    // The parent is the scroll area and not listBody, so the overlay covers the visible part and
    // does not scroll away with the cards.
    _listOverlay = new BusyOverlay(_listView);
    _body->addWidget(_listView);

    // The result tells the opener whether anything changed. Without an enclosing OverlayDialog the
    // click does nothing.
    connect(_close, &QToolButton::clicked, this, [this] {
        if (OverlayDialog* dialog = OverlayDialog::of(this))
            dialog->closeWith(_changed);
    });
    // The slots can't wait for a coroutine, so each one starts it detached; the coroutines catch
    // failed repository calls themselves and show them.
    connect(_retry, &QPushButton::clicked, this, [this] { runDetached(load()); });
    connect(_enable, &QPushButton::clicked, this, [this] { runDetached(enableOc()); });
    connect(_add, &QPushButton::clicked, this, [this] { runDetached(openEditor()); });
    connect(_stock, &QPushButton::clicked, this, [this] { runDetached(openEditor(true)); });
    // _loading starts out true, so this first call shows the spinner before any request has been
    // made.
    _render();
}

void OcProfilesDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget can be shown more than once; the flag limits the automatic load to the first time,
    // and later reads come from Retry or from an action.
    if (_started)
        return;
    _started = true;
    runDetached(load());
}

QString OcProfilesDialog::bodyState() const
{
    // Same order as the pages in _body. value() gives an empty string for an index outside the
    // list.
    static const QStringList names { u"loading"_qs, u"error"_qs, u"disabled"_qs, u"initializing"_qs,
        u"list"_qs };
    return names.value(_body->currentIndex());
}

QString OcProfilesDialog::headerText() const { return _headerTitle->text(); }

QString OcProfilesDialog::countText() const { return _count->text(); }

QString OcProfilesDialog::driverText() const
{
    return _driverStatus->text() + u"\n" + _driverDetail->text();
}

QList<OcProfileCard*> OcProfilesDialog::profileCards() const
{
    QList<OcProfileCard*> cards;
    for (int i = 0; i < _cards->count(); ++i) {
        // The cast gives null for an item that holds no card, and such an item is skipped.
        if (auto* card = qobject_cast<OcProfileCard*>(_cards->itemAt(i)->widget()))
            cards.append(card);
    }
    return cards;
}

bool OcProfilesDialog::_shown() const
{
    // Outside an OverlayDialog the widget counts as shown, so the coroutines also run to their end
    // when it is used on its own.
    const OverlayDialog* dialog = OverlayDialog::of(this);
    return !dialog || !dialog->isClosing();
}

void OcProfilesDialog::_toast(const QString& text, SnackBarKind kind)
{
    showSnackBar(this, text, kind, SnackBarDuration::FourSeconds);
}

QCoro::Task<void> OcProfilesDialog::load()
{
    _loading = true;
    _error.reset();
    _render();
    // The widget can be deleted while the request is pending. The QPointer then turns null, and
    // the check after the wait keeps the rest from using a dead object.
    QPointer<OcProfilesDialog> self(this);
    // Local copies keep the repository alive and the id readable for the whole request, even if
    // the dialog goes away meanwhile.
    const std::shared_ptr<ServerManagementRepository> repo = _repo;
    const qint64 serverId = _server.id;
    std::optional<OcProfilesResult> result;
    std::exception_ptr failure;
    try {
        OcProfilesResult read = co_await repo->fetchOcProfiles(serverId);
        result = std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->_shown())
        co_return;
    // On failure the previous profiles, ranges and stock override are left as they were; only
    // _error changes, which brings up the error page.
    if (failure) {
        _error = oc_editor::ocError(failure);
    } else {
        _profiles = result->profiles;
        _ocGpus = result->ocGpus;
        _stockOverride = result->stockOcOverride;
    }
    _loading = false;
    // The cards are rebuilt first, because _render() sets the enabled state on the cards that
    // exist when it runs.
    _renderProfiles();
    _render();
}

QCoro::Task<void> OcProfilesDialog::openEditor(bool editStock, std::optional<OcProfile> existing)
{
    if (_busy)
        co_return;
    // The editor works with the GPU ranges of the last successful load. The stock override is
    // passed on only when the stock overclock is being edited.
    auto* editor = new OcProfileEditor(_server.id, _repo, _ocGpus, std::move(existing), editStock,
        editStock ? _stockOverride : std::nullopt);
    BottomSheetOptions options = host_sheet::options();
    options.maxHeightFraction = 0.85;
    QPointer<OcProfilesDialog> self(this);
    // True once saved; the sentence of what may have happened when the reply was lost.
    const std::optional<QVariant> ended = co_await showBottomSheet(this, editor, options);
    if (!self || !self->_shown() || !ended)
        co_return;
    // The type is tested before the value, because a sentence converted with toBool() would also
    // give true and pass for a normal save.
    if (ended->metaType() == QMetaType::fromType<QString>()) {
        const QString mayHave = ended->toString();
        co_await _rereadAfter(mayHave, false);
        co_return;
    }
    // Anything but a true bool means nothing was saved, so the list is not fetched again.
    if (ended->metaType() != QMetaType::fromType<bool>() || !ended->toBool())
        co_return;
    // Set before the reload, so closing the dialog while the list is still loading already reports
    // a change.
    _changed = true;
    co_await load();
}

// The text is taken by value because a coroutine outlives the call that starts it, and a reference
// could dangle after the first wait.
QCoro::Task<void> OcProfilesDialog::_rereadAfter(QString mayHave, bool withDetail)
{
    // The write may have reached the service, so it counts as a change even though that is not
    // certain.
    _changed = true;
    // Emitted before the first wait, so a listener learns of it even if the dialog is closed
    // during the reads.
    Q_EMIT rereading();
    QPointer<OcProfilesDialog> self(this);
    bool reread = true;
    if (withDetail) {
        // Whether overclocking is on comes with the server's detail.
        _loading = true;
        _error.reset();
        _render();
        const std::optional<HostServerConfig> read
            = co_await host_sheet::rereadDetail(_repo, _server);
        if (!self || !self->_shown())
            co_return;
        // If the detail can't be read, the old _server stays in use, and the notice below is told
        // that the reread failed.
        if (read)
            _server = *read;
        reread = read.has_value();
    }
    co_await load();
    if (!self || !self->_shown())
        co_return;
    // Shown only after load(), since its text speaks of what is now on screen. The second argument
    // is true only if the list was read without error and, when asked for, the detail as well.
    _toast(server_text::mayHaveNotice(mayHave, reread && !_error,
               withDetail ? QStringLiteral("What is shown below is the service's latest.")
                          : QStringLiteral("The profiles below are the service's latest.")),
        SnackBarKind::Warning);
}

// The profile is taken by value: the card it came from is deleted when the list is rebuilt, while
// this coroutine may still be running.
QCoro::Task<void> OcProfilesDialog::deleteProfile(OcProfile profile)
{
    if (_busy)
        co_return;
    QPointer<OcProfilesDialog> self(this);
    const QString id = profile.id ? QString::number(*profile.id) : QString();
    const bool confirmed = co_await host_sheet::confirm(this, QStringLiteral("Delete profile?"),
        u"Profile #" + id + u" will be removed.", QStringLiteral("Delete"), true);
    // _busy is tested a second time because another action may have started while the question was
    // open.
    if (!confirmed || !self || !self->_shown() || _busy)
        co_return;
    _busy = true;
    _render();
    const std::shared_ptr<ServerManagementRepository> repo = _repo;
    std::exception_ptr failure;
    try {
        co_await repo->removeOcProfile(profile, _server.id);
    } catch (...) {
        // A co_await is not allowed inside a catch handler, so the exception is stored and dealt
        // with below, where waiting is possible.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Recorded before the check for closing, so a successful delete is noted even if the dialog is
    // already on its way out.
    if (!failure)
        _changed = true;
    if (!self->_shown())
        co_return;
    _busy = false;
    _render();
    // Tested before the plain failure: with a lost reply the profile may be gone, so the list is
    // read again instead of just reporting an error.
    if (const std::optional<QString> mayHave = lostWriteText(failure)) {
        co_await _rereadAfter(*mayHave, false);
        co_return;
    }
    if (failure) {
        _toast(oc_editor::ocError(failure));
        co_return;
    }
    co_await load();
}

QCoro::Task<void> OcProfilesDialog::enableOc()
{
    if (_busy)
        co_return;
    QPointer<OcProfilesDialog> self(this);
    const bool confirmed = co_await host_sheet::confirm(this,
        QStringLiteral("Enable overclocking?"),
        QStringLiteral(
            "This reboots the server immediately. Active rentals will be interrupted. Continue?"),
        QStringLiteral("Enable & reboot"));
    // The same second look at _busy as in deleteProfile(), as the confirmation leaves time for
    // another action to begin.
    if (!confirmed || !self || !self->_shown() || _busy)
        co_return;
    _busy = true;
    _render();
    const std::shared_ptr<ServerManagementRepository> repo = _repo;
    std::exception_ptr failure;
    try {
        co_await repo->enableOc(_server.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->_shown())
        co_return;
    // _busy stays set on this path, so the buttons remain disabled while the dialog closes.
    if (!failure) {
        if (OverlayDialog* dialog = OverlayDialog::of(this))
            dialog->closeWith(true);
        co_return;
    }
    // No _render() is needed before a lost reply is handled, since _rereadAfter() with detail
    // switches to the loading page and renders at once. A plain failure renders further down.
    _busy = false;
    if (const std::optional<QString> mayHave = lostWriteText(failure)) {
        co_await _rereadAfter(*mayHave, true);
        co_return;
    }
    _render();
    _toast(oc_editor::ocError(failure));
}

void OcProfilesDialog::_renderProfiles()
{
    // takeAt() only detaches the item from the layout, and an item does not own its widget, so
    // both have to be deleted. The old cards' connections go with them.
    while (_cards->count() > 0) {
        QLayoutItem* item = _cards->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (const OcProfile& profile : _profiles) {
        // With _server.oc.oc at 3, the profile whose id is 3 gets the pill. A profile without an
        // id is never active.
        const bool active = profile.id && *profile.id == _server.oc.oc;
        auto* card = new OcProfileCard(profile, active);
        // The lambda holds its own copy of the profile, so a later load() that replaces _profiles
        // can't change what this card opens.
        connect(card, &OcProfileCard::opened, this,
            [this, profile] { runDetached(openEditor(false, profile)); });
        connect(card->deleteButton(), &QToolButton::clicked, this,
            [this, profile] { runDetached(deleteProfile(profile)); });
        _cards->addWidget(card);
    }
    _empty->setVisible(_profiles.isEmpty());
    _count->setText(oc_editor::countText(int(_profiles.size())));
    // Only the text is set here; _render() applies the same limit when it enables the button.
    const bool full = _profiles.size() >= oc_editor::maxProfiles;
    _add->setText(full ? QStringLiteral("Profile limit reached") : QStringLiteral("Add profile"));

    const oc_editor::DriverLine driver = oc_editor::driverLine(_server.oc);
    const QColor colour = driverColour(driver.tone);
    _driverStatus->setText(driver.status);
    // WindowText is the palette role a label draws its text with, so this recolours the status and
    // leaves its font alone.
    QPalette palette = _driverStatus->palette();
    palette.setColor(QPalette::WindowText, colour);
    _driverStatus->setPalette(palette);
    _driverDetail->setText(driver.detail);
    // Hidden when empty, so that no blank second line adds height to the box.
    _driverDetail->setVisible(!driver.detail.isEmpty());
    _driverBox->setStyleSheet(
        QStringLiteral("#driverBox { background-color: %1; border: 1px solid %2;"
                       " border-radius: 10px; }")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(colour, 24)),
                TavrinoTheme::css(TavrinoColors::withAlpha(colour, 80))));
    if (auto* icon = _driverBox->findChild<QLabel*>(QStringLiteral("driverIcon")))
        icon->setPixmap(TavrinoIcons::icon(QStringLiteral("cpu"), colour, 18).pixmap(18, 18));
}

void OcProfilesDialog::_render()
{
    // The order of the tests decides. Loading hides an older error, and an error hides the
    // server's state, which is looked at only after a good read. With allowOc true and xorgValid
    // false the result is page 3; with both true it stays at 4.
    int page = 4;
    if (_loading)
        page = 0;
    else if (_error)
        page = 1;
    else if (!_server.oc.allowOc)
        page = 2;
    else if (!_server.oc.xorgValid)
        page = 3;
    _body->setCurrentIndex(page);
    _errorMessage->setText(_error.value_or(QString()));
    _close->setEnabled(!_busy);
    _enable->setEnabled(!_busy);
    // This needs both an idle dialog and room for one more profile, so it must run again whenever
    // _busy or the number of profiles changes.
    _add->setEnabled(!_busy && _profiles.size() < oc_editor::maxProfiles);
    _stock->setEnabled(!_busy);
    for (OcProfileCard* card : profileCards()) {
        card->setEnabled(!_busy);
        card->deleteButton()->setEnabled(!_busy);
    }
    // Each overlay belongs to one page and is shown only while that page is in front, so at most
    // one is visible.
    _listOverlay->setVisible(_busy && page == 4);
    _enableOverlay->setVisible(_busy && page == 2);
}

QCoro::Task<std::optional<bool>> showOcProfilesDialog(
    QWidget* context, HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo)
{
    auto* content = new OcProfilesDialog(std::move(server), std::move(repo));
    // Connected before the dialog opens, because its first show already starts a load. The flag is
    // shared, so it can still be read after the content has been destroyed.
    const std::shared_ptr<bool> reread
        = host_sheet::watchRereads(content, &OcProfilesDialog::rereading);
    OverlayDialogOptions options;
    options.maxWidth = 560;
    options.heightFraction = 0.82;
    options.background = TavrinoColors::raised();
    options.cornerRadius = 20;
    options.scrim = QColor(0, 0, 0, 160);
    OverlayDialog* dialog = OverlayDialog::open(context, content, options);
    const std::optional<bool> result
        = co_await bottom_sheet_detail::awaitTyped<bool>(dialog->result());
    // The flag is read after the wait, when it is final. If a reply was lost and the user then
    // taps outside, result is empty but the caller still gets true.
    co_return host_sheet::orReread(result, *reread);
}
