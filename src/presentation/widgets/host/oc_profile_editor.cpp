/*
 * Edits an overclock profile, or the stock overclock, as one card per GPU plus daily prices, and
 * saves it through the repository. Typed text travels from a card's edited signal into the
 * matching entry of _gpuForms, and display carries it the other way when GPU 0 is copied to the
 * rest. Cards and forms share an index, and the five fields of a card share one fixed order, on
 * which both directions depend. submit builds the profile from the forms and price fields, sends
 * it, and closes the sheet with true, closes it with a text when the reply was lost, or stays open
 * with an error.
 */
#include "presentation/widgets/host/oc_profile_editor.h"

#include "infrastructure/repositories/servers_repository_impl.h"
#include "platform/async.h"
#include "platform/write_outcome.h"
#include "presentation/controllers/server_management_controller.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/button_spinner.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/scroll_into_view.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/host/host_sheet_parts.h"
#include "presentation/widgets/host/oc_profile_parts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using host_sheet::plainLabel;
using oc_parts::heading;
using oc_parts::pill;
using oc_parts::scrolling;

// --- GPU card ---

OcGpuCard::OcGpuCard(const oc_editor::GpuFormState& form, QWidget* parent)
    : QWidget(parent)
{
    // The selector names this object, so the border does not reach the child widgets. A QWidget
    // subclass needs WA_StyledBackground for its style sheet background to be painted.
    setObjectName(QStringLiteral("ocGpuCard"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ocGpuCard { background-color: %1; border: 1px solid %2;"
                                 " border-radius: 12px; }")
                      .arg(TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::white(), 8)),
                          TavrinoTheme::css(TavrinoColors::white10())));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 12);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->addWidget(pill(u"GPU " + QString::number(form.range.index), TavrinoColors::info()));
    head->addWidget(new ElidedLabel(form.range.name.isEmpty() ? u"GPU"_qs : form.range.name,
                        ThemeTextStyle::textCaption().withColor(TavrinoColors::white()), 1),
        1);
    column->addLayout(head);

    // The order core, mem, power limit, core lock, mem lock is the field index used throughout:
    // here, in display and in the editor's edited handler. A change in one place has to be made in
    // all three.
    const QStringList labels { u"Core offset"_qs, u"Mem offset"_qs, u"Power limit (W)"_qs,
        u"Core lock (opt)"_qs, u"Mem lock (opt)"_qs };
    const QStringList hints { oc_editor::offsetHint(form.range.core),
        oc_editor::offsetHint(form.range.mem), oc_editor::powerHint(form.range.powerLimits),
        u"1–31999"_qs, u"1–31999"_qs };
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(2);
    // Two side by side, the power limit alone, then the two locks.
    const int rows[] = { 0, 0, 3, 6, 6 };
    const int cols[] = { 0, 1, 0, 0, 1 };
    for (int i = 0; i < 5; ++i) {
        auto* field = new QLineEdit;
        // Only the two offsets, index 0 and 1, may be negative. The filter judges one character at
        // a time, so the value as a whole is left to buildProfile on save.
        const bool isSigned = i < 2;
        field->setPlaceholderText(labels[i]);
        field->setInputMethodHints(isSigned ? Qt::ImhFormattedNumbersOnly : Qt::ImhDigitsOnly);
        host_sheet::keepOnly(field,
            [isSigned](QChar c) { return (c >= u'0' && c <= u'9') || (isSigned && c == u'-'); });
        auto* hint = plainLabel(hints[i], ThemeTextStyle::textSmall());
        // Hidden only: showing a widget that has no parent yet opens it as a window of its own.
        if (hints[i].isEmpty())
            hint->hide();
        // A field takes three grid rows: label, input, hint. Index 3 starts at row 6, so its input
        // is in row 7 and its hint in row 8. The power limit input, index 2, spans both columns.
        grid->addWidget(plainLabel(labels[i], ThemeTextStyle::textSmall()), rows[i], cols[i]);
        grid->addWidget(field, rows[i] + 1, cols[i], 1, i == 2 ? 2 : 1);
        grid->addWidget(hint, rows[i] + 2, cols[i]);
        _fields.append(field);
        _hints.append(hint);
        // The field's own text: a filtered edit announces the corrected text before the raw one.
        connect(field, &QLineEdit::textChanged, this,
            [this, i, field] { Q_EMIT edited(i, field->text()); });
    }
    column->addLayout(grid);
    // Fills the fields while nobody outside is connected to edited yet; the editor's form already
    // holds these texts.
    display(form);
}

// Returns one entry for each field, with an empty string for a hidden hint, so positions still
// match the field index. isVisibleTo asks about the hint relative to the card, which works before
// the card is on screen.
QStringList OcGpuCard::hints() const
{
    QStringList texts;
    for (QLabel* hint : _hints)
        texts.append(hint->isVisibleTo(this) ? hint->text() : QString());
    return texts;
}

// Pushes a form into the fields. A changed field emits edited, and the editor's handler then
// writes into the very form passed in by reference; the loop is not disturbed because it works
// from its own copies of the texts.
void OcGpuCard::display(const oc_editor::GpuFormState& form)
{
    const QStringList texts { form.core, form.mem, form.pl, form.coreLock, form.memLock };
    for (int i = 0; i < 5; ++i) {
        // Equal text is skipped, since setText would move the cursor to the end and drop the undo
        // history.
        if (_fields[i]->text() != texts[i])
            _fields[i]->setText(texts[i]);
    }
}

void OcGpuCard::setEnabledFields(bool enabled)
{
    for (QLineEdit* field : _fields)
        field->setEnabled(enabled);
}

// --- editor ---

OcProfileEditor::OcProfileEditor(qint64 serverId, std::shared_ptr<ServerManagementRepository> repo,
    const QList<OcGpuRange>& ranges, std::optional<OcProfile> existing, bool editStock,
    std::optional<OcProfile> stockOverride, QWidget* parent)
    : QWidget(parent)
    , _serverId(serverId)
    , _repo(std::move(repo))
    , _existing(std::move(existing))
    , _editStock(editStock)
    , _ranges(ranges.mid(0, oc_editor::maxGpuForms))
    , _title(plainLabel({},
          ThemeTextStyle::textB1().withSize(18).withWeight(600).withColor(TavrinoColors::white())))
    , _copy(new QPushButton(QStringLiteral("Copy GPU 0 to all")))
    , _priceSection(new QWidget)
    , _mexalCtrl(new QLineEdit)
    , _usdCtrl(new QLineEdit)
    , _btcCtrl(new QLineEdit)
    , _errorLabel(plainLabel({}, ThemeTextStyle::textSmall().withColor(TavrinoColors::error())))
    , _save(new QPushButton)
    , _saveSpinner(new ButtonSpinner(_save))
{
    // Uses the member and not the parameter, which has been moved from. Stock editing starts from
    // the override, profile editing from the existing profile; the ranges were already cut to
    // maxGpuForms, which also limits the number of cards.
    _gpuForms = oc_editor::initialForms(_ranges, editStock ? stockOverride : _existing);
    const oc_editor::PriceTexts prices = oc_editor::initialPrices(_existing, editStock);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 0, 20, 16);
    column->setSpacing(10);
    column->addWidget(new SheetDragHandle(QSize(40, 4), 10, 6));
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(_title, 1);
    _copy->setProperty("variant", QStringLiteral("text"));
    _copy->setIcon(TavrinoIcons::icon(QStringLiteral("copy"), TavrinoColors::accent(), 14));
    // With one form or none there is nothing to copy to.
    if (_gpuForms.size() <= 1)
        _copy->hide();
    titleRow->addWidget(_copy);
    column->addLayout(titleRow);

    auto* body = new QWidget;
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 4, 0);
    list->setSpacing(10);
    auto* priceColumn = new QVBoxLayout(_priceSection);
    priceColumn->setContentsMargins(0, 0, 0, 0);
    priceColumn->setSpacing(6);
    priceColumn->addWidget(heading(QStringLiteral("On-demand pricing per day")));
    priceColumn->addWidget(
        plainLabel(QStringLiteral("All three are required. Set 0 to disable a currency."),
            ThemeTextStyle::textSmall()));
    // Sets up one of the price inputs and returns it boxed with its caption. The text is not
    // filtered while typing; submit reads it straight from the field.
    auto priceField = [](QLineEdit* field, const QString& label, const QString& text) {
        field->setPlaceholderText(label);
        field->setText(text);
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        auto* box = new QWidget;
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(2);
        boxColumn->addWidget(plainLabel(label, ThemeTextStyle::textSmall()));
        boxColumn->addWidget(field);
        return box;
    };
    auto* pair = new QHBoxLayout;
    pair->addWidget(priceField(_mexalCtrl, QStringLiteral("MEXAL"), prices.mexal));
    pair->addWidget(priceField(_usdCtrl, QStringLiteral("USD"), prices.usd));
    priceColumn->addLayout(pair);
    priceColumn->addWidget(priceField(_btcCtrl, QStringLiteral("BTC"), prices.btc));
    // Only hidden: the inputs still exist and submit still reads them, passing _editStock along so
    // that buildProfile knows which kind it is building.
    if (editStock)
        _priceSection->hide();
    list->addWidget(_priceSection);

    list->addWidget(heading(QStringLiteral("GPUs")));
    if (_gpuForms.isEmpty()) {
        list->addWidget(plainLabel(QStringLiteral("No GPU ranges reported for this server."),
            ThemeTextStyle::textSmall()));
    }
    for (int i = 0; i < _gpuForms.size(); ++i) {
        auto* card = new OcGpuCard(_gpuForms[i]);
        // Captures the index and looks the form up on each edit, so no reference into the list is
        // kept. The pointer table follows the card's field order: field 2, for instance, writes to
        // pl.
        connect(card, &OcGpuCard::edited, this, [this, i](int field, const QString& text) {
            oc_editor::GpuFormState& form = _gpuForms[i];
            QString* texts[] = { &form.core, &form.mem, &form.pl, &form.coreLock, &form.memLock };
            *texts[field] = text;
        });
        list->addWidget(card);
        _cards.append(card);
    }
    _errorLabel->setWordWrap(true);
    list->addWidget(_errorLabel);
    list->addStretch(1);
    column->addWidget(scrolling(body), 1);
    column->addWidget(_save);

    // Stock editing takes precedence over an existing profile. A profile with id 7 is titled "Edit
    // profile #7".
    _title->setText(_editStock ? QStringLiteral("Edit stock overclock")
            : _isEdit()
            ? u"Edit profile #"_qs + (_existing->id ? QString::number(*_existing->id) : QString())
            : QStringLiteral("New profile"));
    _save->setText(_editStock ? QStringLiteral("Save stock OC") : QStringLiteral("Save profile"));
    connect(_save, &QPushButton::clicked, this, [this] { runDetached(submit()); });
    connect(_copy, &QPushButton::clicked, this, &OcProfileEditor::copyFirstToAll);
    // Hides the error label, which has no text yet, and puts the buttons in their idle state.
    _render();
}

QString OcProfileEditor::titleText() const { return _title->text(); }

// True as well when the editor sits in no BottomSheet; false once the sheet has begun to close, so
// that a late reply is dropped.
bool OcProfileEditor::_shown() const
{
    const BottomSheet* sheet = BottomSheet::of(this);
    return !sheet || !sheet->isClosing();
}

// The form is changed first and the card then shown from it. The loop starts at 1 because form 0
// is the source.
void OcProfileEditor::copyFirstToAll()
{
    if (_gpuForms.isEmpty() || _saving)
        return;
    for (int i = 1; i < _gpuForms.size(); ++i) {
        _gpuForms[i].copyFrom(_gpuForms.first());
        _cards[i]->display(_gpuForms[i]);
    }
}

// Checks the input, sends it and handles the reply. _saving is set only after the input has
// passed, so a refused form leaves the buttons usable.
QCoro::Task<void> OcProfileEditor::submit()
{
    if (_saving)
        co_return;
    // Rendering without the error hides the label first. The same message then counts as newly
    // shown and is scrolled to again on a repeated attempt.
    _error.reset();
    _render();
    const std::variant<OcProfile, QString> built = oc_editor::buildProfile(
        _gpuForms, { _mexalCtrl->text(), _usdCtrl->text(), _btcCtrl->text() }, _editStock);
    if (const QString* message = std::get_if<QString>(&built)) {
        _error = *message;
        _render();
        co_return;
    }
    // A copy made before the await: the cards stay editable while saving, and later typing changes
    // _gpuForms but not what is being sent.
    const OcProfile profile = std::get<OcProfile>(built);
    const std::optional<qint64> profileId = _isEdit() ? _existing->id : std::nullopt;
    _saving = true;
    _render();
    // Guards against the editor being deleted during the request, while the local shared pointer
    // keeps the repository alive for as long as the call runs.
    QPointer<OcProfileEditor> self(this);
    const std::shared_ptr<ServerManagementRepository> repo = _repo;
    std::exception_ptr failure;
    try {
        co_await repo->addOcProfile(_editStock, profile, profileId, _serverId);
    } catch (...) {
        // Carried out of the handler so that a failure passes the same liveness check as a success
        // before any member is touched.
        failure = std::current_exception();
    }
    if (!self || !self->_shown())
        co_return;
    if (!failure) {
        // _saving is left true, which keeps the save button disabled while the sheet closes.
        if (BottomSheet* sheet = BottomSheet::of(this))
            sheet->closeWith(true);
        co_return;
    }
    // The dialog reads its list again and says what may have happened.
    if (const std::optional<QString> mayHave = lostWriteText(failure)) {
        // Closing with a text, where success closes with true, is how the opener tells the two
        // apart.
        if (BottomSheet* sheet = BottomSheet::of(this))
            sheet->closeWith(*mayHave);
        co_return;
    }
    // The request failed outright, so the sheet stays open with everything typed still in place
    // and can be submitted again.
    _saving = false;
    _error = oc_editor::ocError(failure);
    _render();
}

// Brings the buttons, spinner and error label in line with _saving and _error; called after either
// changes while the editor stays open.
void OcProfileEditor::_render()
{
    _copy->setEnabled(!_saving);
    _save->setEnabled(!_saving);
    _saveSpinner->setBusy(_saving);
    // Compares with the label's present state, so it has to run before the two lines that update
    // it. An error already showing with the same text does not scroll the list again.
    const bool appears = _error && (_errorLabel->isHidden() || _errorLabel->text() != *_error);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    // The message sits under the GPU cards, below the fold when there are a few of them.
    if (appears)
        scrollIntoView(_errorLabel);
}
