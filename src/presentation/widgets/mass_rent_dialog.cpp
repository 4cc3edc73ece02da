/*
 * Shows the dialog that rents several servers in one run, first as a form and then as a progress
 * page. The state of the run lives in MassRentController: clicks on coins, modes and templates go
 * to its setters, and its changed and progressed signals make render and renderProgress rewrite
 * the widgets from it. The text fields are the exception, as they are copied to the controller
 * only when renting starts. A finished run closes the overlay with a result and leaves a message
 * in the window's snack bar. Two coroutines at the end open the dialog and hand that result, or a
 * count made from it, to their caller.
 */
#include "presentation/widgets/mass_rent_dialog.h"

#include "platform/async.h"
#include "platform/ui/progress_ring.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/page_header.h"
#include "presentation/kit/plain_text.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Serves both as the widget's own maximum and as the overlay's, so that the two agree.
constexpr int dialogWidth = 460;
constexpr int dialogHeight = 620;

// The label has no parent yet; the layout it is added to gives it to the widget that owns the
// layout. The same holds for formField.
QLabel* smallLabel(const QString& text)
{
    auto* label = new QLabel(text);
    ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()).apply(label);
    return label;
}

QLineEdit* formField(const QString& hint, const QString& name)
{
    auto* field = new QLineEdit;
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    // QLineEdit cuts typed or pasted text at this length, so no field hands the controller more
    // than 512 characters.
    field->setMaxLength(512);
    return field;
}

// A saved template's row: a radio mark, the name in bold and the image under it.
class TemplateRow : public QFrame {
public:
    // The selection is fixed for the row's lifetime. A change of selection is shown by building
    // new rows in renderTemplates, not by updating this one.
    TemplateRow(const DeployTemplateData& data, bool selected, std::function<void()> onTap)
        : _selected(selected)
        , _onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("templateRow"));
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(10);
        // Keeps the text clear of the radio mark, which is painted rather than laid out. The mark
        // spans x 12 to 26, and this space reaches from the 12 px margin to 30. Change it together
        // with the mark's rectangle in paintEvent.
        row->addSpacing(18);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        QLabel* name = plainLabel(data.name);
        ThemeTextStyle::textCaption().withWeight(700).withColor(TavrinoColors::white()).apply(name);
        auto* image = new ElidedLabel(
            data.image, ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()), 1);
        column->addWidget(name);
        column->addWidget(image);
        row->addLayout(column, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = TavrinoColors::accent();
        painter.setPen(QPen(_selected ? accent : TavrinoColors::white10(), 1));
        painter.setBrush(
            _selected ? TavrinoColors::withAlpha(accent, 18) : TavrinoColors::white5());
        // The half pixel puts the centre of the 1 px pen on pixel centres, so the border is sharp
        // and is not clipped at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // Centred vertically on the row: at a height of 50 the 14 px mark starts at y 18.
        const QRectF mark(12, height() / 2.0 - 7, 14, 14);
        painter.setPen(QPen(_selected ? accent : TavrinoColors::white40(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(mark);
        if (_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent);
            // An inset of 3.5 px on each side leaves a 7 px dot in the 14 px ring.
            painter.drawEllipse(mark.adjusted(3.5, 3.5, -3.5, -3.5));
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The tap counts on release and only while the pointer is still over the row, so a press
        // can be abandoned by dragging away.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _onTap();
    }

private:
    bool _selected;
    std::function<void()> _onTap;
};

} // namespace

// The controller is a child of the dialog and is destroyed with it, so the raw pointer stays valid
// for the dialog's lifetime.
MassRentDialog::MassRentDialog(std::shared_ptr<MarketplaceRepository> repository,
    std::vector<MarketplaceServer> servers, MassRentController::NewKey newKey, QWidget* parent)
    : QWidget(parent)
    , _controller(new MassRentController(
          std::move(repository), std::move(servers), std::move(newKey), this))
{
    setObjectName(QStringLiteral("massRentDialog"));
    // The order matters from here on. The widgets must exist before render writes to them, and the
    // signals must be connected before the template loading starts, or a change it reports could
    // be missed.
    build();
    connect(_controller, &MassRentController::changed, this, &MassRentDialog::render);
    connect(_controller, &MassRentController::progressed, this, &MassRentDialog::renderProgress);
    render();
    // Not awaited, since a constructor cannot suspend; until the templates are there,
    // renderTemplates shows a progress ring.
    runDetached(_controller->_loadTemplates());
}

// Creates the widgets once and leaves whatever depends on the controller's state to render. The
// pages must be added in this order, form first and progress second, because render selects them
// by index.
void MassRentDialog::build()
{
    setMaximumSize(dialogWidth, dialogHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 20);
    column->setSpacing(14);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* rocket = new QLabel;
    rocket->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("rocket"), TavrinoColors::accent(), 20, devicePixelRatioF()));
    titleRow->addWidget(rocket);
    // Counts the servers handed to the dialog, not those that accept the chosen coin, and is not
    // touched again by render.
    _title = new QLabel(QStringLiteral("Rent %1 servers").arg(_controller->servers().size()));
    _title->setObjectName(QStringLiteral("dialogTitle"));
    ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white()).apply(_title);
    titleRow->addWidget(_title, 1);
    _close = new QToolButton;
    _close->setObjectName(QStringLiteral("massRentClose"));
    _close->setIcon(TavrinoIcons::icon(QStringLiteral("x"), TavrinoColors::white60(), 18));
    _close->setToolTip(QStringLiteral("Close"));
    _close->setAutoRaise(true);
    _close->setCursor(Qt::PointingHandCursor);
    titleRow->addWidget(_close);
    column->addLayout(titleRow);

    _stack = new QStackedWidget;
    // The form, scrolling when it does not fit.
    auto* scroll = new QScrollArea;
    useThinScrollBars(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }")
        + TavrinoTheme::thinScrollBarStyleSheet());
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("massRentForm"));
    // The id selector limits the transparent background to this widget; a bare declaration would
    // pass on to the fields inside it.
    form->setStyleSheet(QStringLiteral("#massRentForm { background: transparent; }"));
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(0, 0, 4, 0);
    formColumn->setSpacing(10);

    auto* coins = new QHBoxLayout;
    coins->setSpacing(8);
    // The order has to match the numeric values of MassRentCoin, because render marks as selected
    // the button whose index equals int(coin). The mode buttons below follow the same rule.
    for (MassRentCoin coin : { MassRentCoin::mexal, MassRentCoin::btc, MassRentCoin::usd }) {
        auto* button = new ChipButton(MassRentCoinInfo::of(coin).label);
        connect(button, &ChipButton::clicked, this, [this, coin] { _controller->setCoin(coin); });
        _coinButtons.append(button);
        coins->addWidget(button);
    }
    coins->addStretch(1);
    formColumn->addLayout(coins);
    _countLine = new QLabel;
    _countLine->setObjectName(QStringLiteral("eligibleLine"));
    ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()).apply(_countLine);
    formColumn->addWidget(_countLine);

    auto* modes = new QHBoxLayout;
    modes->setSpacing(8);
    for (const auto& [mode, label] :
        { std::pair { MassRentMode::savedTemplate, QStringLiteral("Saved template") },
            std::pair { MassRentMode::manual, QStringLiteral("Manual config") } }) {
        auto* button = new ChipButton(label);
        // Copied to a plain variable because C++17 does not let a lambda capture a structured
        // binding.
        const MassRentMode chosen = mode;
        connect(
            button, &ChipButton::clicked, this, [this, chosen] { _controller->setMode(chosen); });
        _modeButtons.append(button);
        modes->addWidget(button);
    }
    modes->addStretch(1);
    formColumn->addLayout(modes);

    _templatePicker = new QWidget;
    _templateRows = new QVBoxLayout(_templatePicker);
    _templateRows->setContentsMargins(0, 0, 0, 0);
    _templateRows->setSpacing(8);
    formColumn->addWidget(_templatePicker);

    _manualForm = new QWidget;
    auto* manual = new QVBoxLayout(_manualForm);
    manual->setContentsMargins(0, 0, 0, 0);
    manual->setSpacing(6);
    _image = formField(QStringLiteral("e.g. mexalhub/torch211:latest"), QStringLiteral("image"));
    _ports = formField(QStringLiteral("e.g. 22:tcp, 8080:http"), QStringLiteral("ports"));
    _envKey = formField(QStringLiteral("KEY"), QStringLiteral("envKey"));
    _envValue = formField(QStringLiteral("value"), QStringLiteral("envValue"));
    _command = formField(QStringLiteral("e.g. /opt/start.sh"), QStringLiteral("command"));
    manual->addWidget(smallLabel(QStringLiteral("Docker image *")));
    manual->addWidget(_image);
    manual->addWidget(smallLabel(QStringLiteral("Ports")));
    manual->addWidget(_ports);
    auto* env = new QGridLayout;
    env->setHorizontalSpacing(8);
    env->setVerticalSpacing(6);
    env->addWidget(smallLabel(QStringLiteral("Env key")), 0, 0);
    env->addWidget(smallLabel(QStringLiteral("Env value")), 0, 1);
    env->addWidget(_envKey, 1, 0);
    env->addWidget(_envValue, 1, 1);
    manual->addLayout(env);
    manual->addWidget(smallLabel(QStringLiteral("Command (optional)")));
    manual->addWidget(_command);
    formColumn->addWidget(_manualForm);
    // Takes up spare height, so that a short form stays at the top of the scroll area instead of
    // spreading out.
    formColumn->addStretch(1);
    scroll->setWidget(form);

    auto* formPage = new QWidget;
    auto* formPageColumn = new QVBoxLayout(formPage);
    formPageColumn->setContentsMargins(0, 0, 0, 0);
    formPageColumn->setSpacing(10);
    // Only the form scrolls. The error line and the rent button are added outside the scroll area
    // and stay in view however long the template list is.
    formPageColumn->addWidget(scroll, 1);
    _formError = plainLabel(QString());
    _formError->setObjectName(QStringLiteral("formError"));
    _formError->setWordWrap(true);
    ThemeTextStyle::textSmall().withColor(TavrinoColors::error()).apply(_formError);
    formPageColumn->addWidget(_formError);
    _rent = new QPushButton;
    _rent->setObjectName(QStringLiteral("rentSelected"));
    page_header::setLeadingGlyph(_rent, QStringLiteral("zap"), TavrinoColors::white());
    _rent->setCursor(Qt::PointingHandCursor);
    _rent->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: 0; border-radius: 10px;"
                       " padding: 11px; font-weight: 600; }"
                       "QPushButton:disabled { background: %2; color: %3; }")
            .arg(TavrinoTheme::css(TavrinoColors::accent()),
                TavrinoTheme::css(TavrinoColors::disabledFill()),
                TavrinoTheme::css(TavrinoColors::white40())));
    formPageColumn->addWidget(_rent);
    _stack->addWidget(formPage);

    auto* progressPage = new QWidget;
    auto* progressColumn = new QVBoxLayout(progressPage);
    progressColumn->setContentsMargins(0, 10, 0, 0);
    progressColumn->setSpacing(14);
    _progressLabel = new QLabel;
    _progressLabel->setObjectName(QStringLiteral("progressText"));
    ThemeTextStyle::textCaption().withColor(TavrinoColors::white()).apply(_progressLabel);
    progressColumn->addWidget(_progressLabel);
    _progress = new QProgressBar;
    // The numbers are shown by the label above the bar instead.
    _progress->setTextVisible(false);
    _progress->setFixedHeight(6);
    _progress->setStyleSheet(
        QStringLiteral("QProgressBar { background: %1; border: 0; border-radius: 3px; }"
                       "QProgressBar::chunk { background: %2; border-radius: 3px; }")
            .arg(TavrinoTheme::css(TavrinoColors::white10()),
                TavrinoTheme::css(TavrinoColors::accent())));
    progressColumn->addWidget(_progress);
    _cancel = new QPushButton;
    _cancel->setObjectName(QStringLiteral("cancelRun"));
    _cancel->setIcon(TavrinoIcons::icon(QStringLiteral("circle-stop"), TavrinoColors::error(), 16));
    _cancel->setCursor(Qt::PointingHandCursor);
    // The first colour is used twice, for text and border; arg replaces both places. The second,
    // more transparent one marks the button as disabled once a cancel has been requested.
    _cancel->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1;"
                       " border-radius: 10px; padding: 10px; font-weight: 600; }"
                       "QPushButton:disabled { color: %2; border-color: %2; }")
            .arg(TavrinoTheme::css(TavrinoColors::error()),
                TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::error(), 140))));
    progressColumn->addWidget(_cancel);
    progressColumn->addStretch(1);
    _stack->addWidget(progressPage);
    column->addWidget(_stack, 1);

    // A click handler cannot await, so the coroutine runs detached and has to cope by itself with
    // the dialog going away.
    connect(_rent, &QPushButton::clicked, this, [this] { runDetached(rent()); });
    connect(_cancel, &QPushButton::clicked, _controller, &MassRentController::cancel);
    connect(_close, &QToolButton::clicked, this, [this] {
        // Repeats the rule that render applies by hiding the button: the dialog is not dismissed
        // while a run is under way. Without an enclosing overlay the click does nothing.
        if (OverlayDialog* dialog = OverlayDialog::of(this); dialog && !_controller->running())
            dialog->dismiss();
    });
}

// Called once, right before renting starts. Until then the controller does not know what has been
// typed.
void MassRentDialog::syncFields()
{
    _controller->setManualFields(
        _image->text(), _ports->text(), _envKey->text(), _envValue->text(), _command->text());
}

// Rewrites the dialog from the controller, whichever part of it changed. The manual text fields
// are left alone, so typed text survives a change of coin, mode or template.
void MassRentDialog::render()
{
    const MassRentController& c = *_controller;
    const bool running = c.running();
    _close->setVisible(!running);
    _stack->setCurrentIndex(running ? 1 : 0);
    for (int i = 0; i < _coinButtons.size(); ++i)
        _coinButtons.at(i)->setSelected(int(c.coin()) == i);
    for (int i = 0; i < _modeButtons.size(); ++i)
        _modeButtons.at(i)->setSelected(int(c.mode()) == i);
    // Depends on the chosen coin, so a change of coin alters the line, the button's label and
    // whether it can be pressed. If 3 of 5 servers accept the coin, the line starts with "3 of 5"
    // and the button reads "Rent selected (3)"; at 0 it is disabled.
    const int eligible = int(c.eligible(c.coin()).size());
    _countLine->setText(QStringLiteral("%1 of %2 accept %3")
                            .arg(eligible)
                            .arg(c.servers().size())
                            .arg(MassRentCoinInfo::of(c.coin()).label));
    _templatePicker->setVisible(c.mode() == MassRentMode::savedTemplate);
    _manualForm->setVisible(c.mode() == MassRentMode::manual);
    renderTemplates();
    _formError->setText(c.formError().value_or(QString()));
    // Hidden without an error, so that the empty label takes no room above the button.
    _formError->setVisible(c.formError().has_value());
    _rent->setText(QStringLiteral("Rent selected (%1)").arg(eligible));
    _rent->setEnabled(eligible > 0);
    // Refreshed here as well, so the progress page is up to date as soon as the stack turns to it,
    // without waiting for a progressed signal.
    renderProgress();
}

// Empties the list and fills it anew with one of three things: a ring while loading, a hint when
// there are no templates, or a row for each template.
void MassRentDialog::renderTemplates()
{
    // takeAt hands over the layout item but does not delete the widget it holds, so the two are
    // disposed of separately.
    while (QLayoutItem* item = _templateRows->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // Hidden at once because the deletion waits for the event loop. It has to wait: a tap
            // on a row can lead here through selectTemplate, and deleting that row directly would
            // destroy it while its mouse handler is still running.
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    const MassRentController& c = *_controller;
    // Tested before the empty list, since a list that is still loading may be empty too and would
    // wrongly show the hint.
    if (c.loadingTemplates()) {
        auto* ring = new ProgressRing(22, TavrinoColors::accent());
        _templateRows->addWidget(ring, 0, Qt::AlignHCenter);
        return;
    }
    if (c.savedTemplates().isEmpty()) {
        auto* none
            = new QLabel(QStringLiteral("No saved templates found. Switch to manual config."));
        none->setObjectName(QStringLiteral("noTemplates"));
        none->setWordWrap(true);
        ThemeTextStyle::textSmall().withColor(TavrinoColors::white40()).apply(none);
        _templateRows->addWidget(none);
        return;
    }
    for (int i = 0; i < c.savedTemplates().size(); ++i) {
        // The row keeps its index rather than the template, so the rows must be rebuilt whenever
        // the list changes, or a tap would select a different entry.
        _templateRows->addWidget(new TemplateRow(c.savedTemplates().at(i),
            i == c.selectedTemplate(), [this, i] { _controller->selectTemplate(i); }));
    }
}

// Handles progressed by itself, so that a step of the run does not rebuild the template rows as a
// full render would.
void MassRentDialog::renderProgress()
{
    const MassRentController& c = *_controller;
    _progressLabel->setText(c.cancelRequested()
            ? QStringLiteral("Cancelling after current server...")
            : QStringLiteral("Renting %1 / %2...").arg(c.doneCount()).arg(c.totalCount()));
    // The upper end is kept at 1 or more because QProgressBar shows a busy animation when both
    // ends are 0. With 3 of 8 servers done, the range is 0 to 8 and the value 3.
    _progress->setRange(0, std::max(1, c.totalCount()));
    _progress->setValue(c.totalCount() > 0 ? c.doneCount() : 0);
    _cancel->setText(
        c.cancelRequested() ? QStringLiteral("Cancelling...") : QStringLiteral("Cancel"));
    // One request is enough; the button stays disabled for as long as the controller reports it.
    _cancel->setEnabled(!c.cancelRequested());
}

// Runs one batch from the click to the closing message. It may be suspended for the whole run,
// during which the dialog can be destroyed.
QCoro::Task<void> MassRentDialog::rent()
{
    // Must come before _startRenting, which would otherwise see the field values of an earlier
    // attempt or none.
    syncFields();
    // Becomes null if the dialog is destroyed during the wait. It is a local in the coroutine's
    // frame, so it can still be read when the dialog itself is gone.
    const QPointer<MassRentDialog> self(this);
    // Both counts are taken before the wait, so the summary describes the selection as it was when
    // the run began.
    const int selected = int(_controller->servers().size());
    const int attempted = int(_controller->eligible(_controller->coin()).size());
    const std::optional<MassRentTally> tally = co_await _controller->_startRenting();
    // The pointer is checked before any member is used again. Without a tally nothing is closed,
    // and the dialog stays open.
    if (!self || !tally)
        co_return;
    const MassRentSummary summary = MassRentController::summary(*tally, selected, attempted);
    // Found before closing, so that the message outlives the dialog.
    SnackBarHost* snacks = SnackBarHost::of(window());
    MassRentResult result;
    result.rentedCount = tally->rented;
    result.unknownCount = tally->unknown;
    // From here on only locals are used, since closing may take this widget with it.
    if (OverlayDialog* dialog = OverlayDialog::of(this))
        dialog->closeWith(QVariant::fromValue(result));
    if (snacks) {
        SnackBarMessage message;
        message.text = summary.text;
        // The kind follows the summary's colour: the success colour gives a success message, any
        // other colour a warning. A new colour for good outcomes would have to be matched here.
        message.kind = summary.colour == TavrinoColors::success() ? SnackBarKind::Success
                                                                  : SnackBarKind::Warning;
        snacks->show(message);
    }
}

// Opens the dialog and waits for its answer. The context widget is used only before the wait, so
// it may disappear afterwards; the repository and the servers are moved into the dialog's body.
QCoro::Task<std::optional<MassRentResult>> showMassRentDialog(QWidget* context,
    std::shared_ptr<MarketplaceRepository> repository, std::vector<MarketplaceServer> servers,
    MassRentController::NewKey newKey)
{
    auto* body = new MassRentDialog(std::move(repository), std::move(servers), std::move(newKey));
    OverlayDialogOptions options;
    // Keeps a click beside the dialog from closing it, which would bypass the check for a running
    // batch in the close button's handler.
    options.barrierDismissible = false;
    options.maxWidth = dialogWidth;
    OverlayDialog* dialog = OverlayDialog::open(context, body, options);
    BottomSheetAwaiter awaiter = dialog->result();
    const std::optional<QVariant> answer = co_await awaiter;
    // No answer and an answer of another type are treated alike, as no result.
    if (!answer || !answer->canConvert<MassRentResult>())
        co_return std::nullopt;
    co_return answer->value<MassRentResult>();
}

// Reduces the dialog's result to a count. An empty optional means there was no result, which
// differs from 0, where a run finished without a rented or unknown server.
QCoro::Task<std::optional<int>> openMassRentFromMarket(QWidget* context,
    std::shared_ptr<MarketplaceRepository> repository, std::vector<MarketplaceServer> servers)
{
    QCoro::Task<std::optional<MassRentResult>> dialog
        = showMassRentDialog(context, std::move(repository), std::move(servers));
    const std::optional<MassRentResult> result = co_await std::move(dialog);
    if (!result)
        co_return std::nullopt;
    // Servers with an unknown outcome are counted as well: 3 rented and 1 unknown give 4.
    co_return result->rentedCount + result->unknownCount;
}
