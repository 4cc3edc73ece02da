/*
 * Edits the automated pricing of one machine in a bottom sheet: a switch and two multipliers that
 * apply while it is on. Changes stay local until submit() checks the fields and sends everything
 * in one request. Success closes the sheet with true, an ordinary failure shows a message and
 * unlocks the form, and a lost reply makes _rereadAfter() load the service's settings into the
 * form. _saving locks the controls for that whole time, and _render() applies it together with
 * _enabled and _error.
 */
#include "presentation/widgets/host/autoprice_dialog.h"

#include "infrastructure/repositories/servers_repository_impl.h"
#include "platform/async.h"
#include "platform/write_outcome.h"
#include "presentation/controllers/server_management_controller.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/button_spinner.h"
#include "presentation/kit/glyph_label.h"
#include "presentation/kit/toggle_switch.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/host/host_sheet_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace autoprice {

QString fmt(double value) { return server_text::fmt(2, value); }

QString initialText(double multiplier, double minimum)
{
    // A multiplier of 0 with a minimum of 1.2 gives "1.2". A stored value between 0 and the
    // minimum, such as 1.1, is shown unchanged and is only rejected on saving.
    return fmt(multiplier > 0 ? multiplier : minimum);
}

// Returns the number or a message ready for display, so the caller tells them apart by the type
// held in the variant.
std::variant<double, QString> parseMultiplier(
    const QString& text, const QString& label, double minimum)
{
    const std::optional<double> value = server_sheets::parseDecimal(text);
    if (!value)
        return label + u" must be a number";
    // Both ends are allowed: for on-demand, 1.2 and 200 pass, while 1.19 and 200.5 get the message
    // with the range.
    if (*value < minimum || *value > multiplierMax)
        return label + u" must be between " + fmt(minimum) + u" and " + fmt(multiplierMax);
    return *value;
}

// Translates the service's error code into a sentence for the user. A code not listed here ends in
// the general "Request failed". submit() sorts out lost replies first, so they do not get one of
// these texts.
QString friendlyError(const std::exception_ptr& failure)
{
    const QString code = server_text::hostingCode(failure);
    if (code == u"not_authenticated")
        return QStringLiteral("Please sign in again.");
    if (code == u"no_servers" || code == u"no_server")
        return QStringLiteral("Server not found.");
    if (code == u"server_offline" || code == u"not_online")
        return QStringLiteral("Server must be online to enable automated pricing.");
    if (code == u"not_supported" || code == u"unsupported_onboard_type")
        return QStringLiteral("Automated pricing is only available for HiveOS machines.");
    if (code == u"incomplete_data")
        return QStringLiteral("Missing required information.");
    if (code == u"network_error")
        return QStringLiteral("Network error, please try again.");
    return QStringLiteral("Request failed");
}

} // namespace autoprice

namespace {

QLineEdit* multiplierField(const QString& text)
{
    auto* field = new QLineEdit(text);
    // The hint only steers on-screen keyboards; the filter below is what removes other characters
    // from typed or pasted text.
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // There is no minus sign, so negative input cannot be typed. Text such as "1.2.3" still gets
    // through, which leaves its form for parseMultiplier() to judge.
    host_sheet::keepOnly(
        field, [](QChar c) { return (c >= u'0' && c <= u'9') || c == u'.' || c == u','; });
    return field;
}

} // namespace

// The initial values are read from _server, not from the parameter, which has been moved from by
// then. This works because _server is declared first in the header.
AutoPriceSheet::AutoPriceSheet(
    HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo, QWidget* parent)
    : QWidget(parent)
    , _server(std::move(server))
    , _repo(std::move(repo))
    , _enabled(_server.powAutoprice)
    , _switch(new ToggleSwitch)
    , _switchState(host_sheet::plainLabel({}, ThemeTextStyle::textSmall()))
    , _fields(new QWidget)
    , _onDemand(multiplierField(
          autoprice::initialText(_server.powOnDemandMultiplier, autoprice::onDemandMin)))
    , _spot(multiplierField(autoprice::initialText(_server.powSpotMultiplier, autoprice::spotMin)))
    , _errorLabel(host_sheet::plainLabel(
          {}, ThemeTextStyle::textCaption().withColor(TavrinoColors::error())))
    , _save(new QPushButton(QStringLiteral("Save")))
    , _saveSpinner(new ButtonSpinner(_save))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 0, 20, 16);
    column->setSpacing(12);
    column->addWidget(new SheetDragHandle(QSize(40, 4), 10, 6));
    column->addWidget(host_sheet::plainLabel(QStringLiteral("Automated pricing"),
        ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white())));
    auto* subtitle = host_sheet::wrappedPlainLabel(
        QStringLiteral("Track the marketplace and price for profitability automatically."),
        ThemeTextStyle::textSmall());
    column->addWidget(subtitle);

    auto* toggleRow = new QHBoxLayout;
    auto* toggleText = new QVBoxLayout;
    toggleText->addWidget(host_sheet::plainLabel(
        QStringLiteral("Automated pricing (track marketplace)"), ThemeTextStyle::textCaption()));
    toggleText->addWidget(_switchState);
    toggleRow->addLayout(toggleText, 1);
    _switch->setChecked(_enabled);
    toggleRow->addWidget(_switch);
    column->addLayout(toggleRow);

    auto* fields = new QVBoxLayout(_fields);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(6);
    // The label doubles as the placeholder, so an emptied field still says what it is for. The
    // range shown uses the same limits that submit() checks; pass the same minimum in both places.
    auto addField = [&](const QString& label, QLineEdit* field, double minimum) {
        fields->addWidget(host_sheet::plainLabel(label, ThemeTextStyle::textCaption()));
        field->setPlaceholderText(label);
        fields->addWidget(field);
        fields->addWidget(host_sheet::plainLabel(
            u"Range " + autoprice::fmt(minimum) + u" – " + autoprice::fmt(autoprice::multiplierMax),
            ThemeTextStyle::textSmall()));
    };
    addField(QStringLiteral("On-demand multiplier"), _onDemand, autoprice::onDemandMin);
    addField(QStringLiteral("Spot multiplier"), _spot, autoprice::spotMin);
    column->addWidget(_fields);

    // An information icon and the text in a box tinted blue.
    auto* explanation = new QFrame;
    // The style sheet selects by this name, so the border and tint apply to the frame and not to
    // the labels inside it.
    explanation->setObjectName(QStringLiteral("autopriceExplanation"));
    explanation->setStyleSheet(
        QStringLiteral("#autopriceExplanation { background-color: %1; border: 1px solid %2;"
                       " border-radius: 10px; }")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::info(), 20)),
                TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::info(), 60))));
    auto* explanationRow = new QHBoxLayout(explanation);
    explanationRow->setContentsMargins(12, 10, 12, 10);
    explanationRow->setSpacing(10);
    explanationRow->addWidget(
        glyphLabel(QStringLiteral("info"), TavrinoColors::info(), 16), 0, Qt::AlignTop);
    explanationRow->addWidget(host_sheet::wrappedPlainLabel(
                                  QStringLiteral("The host price auto-tracks GPU profitability and "
                                                 "the marketplace using these multipliers. Best "
                                                 "suited to HiveOS-managed machines."),
                                  ThemeTextStyle::textSmall().withColor(TavrinoColors::info())),
        1);
    column->addWidget(explanation);
    _errorLabel->setWordWrap(true);
    column->addWidget(_errorLabel);
    column->addWidget(_save);

    // Flipping the switch sends nothing; it only sets what the next save will send. The error is
    // cleared because it may concern fields that are now hidden.
    connect(_switch, &ToggleSwitch::clicked, this, [this](bool on) {
        _enabled = on;
        _error.reset();
        _render();
    });
    connect(_save, &QPushButton::clicked, this, [this] { runDetached(submit()); });
    _render();
}

QString AutoPriceSheet::errorText() const { return _error.value_or(QString()); }

// Does not set the checked state of the switch, so code that changes _enabled by itself must also
// call setChecked().
void AutoPriceSheet::_render()
{
    _switchState->setText(_enabled ? QStringLiteral("On") : QStringLiteral("Off"));
    _switch->setEnabled(!_saving);
    _fields->setVisible(_enabled);
    _onDemand->setEnabled(!_saving);
    _spot->setEnabled(!_saving);
    _errorLabel->setVisible(_error.has_value());
    _errorLabel->setText(_error.value_or(QString()));
    _save->setEnabled(!_saving);
    _saveSpinner->setBusy(_saving);
}

QCoro::Task<void> AutoPriceSheet::submit()
{
    if (_saving)
        co_return;
    _error.reset();
    _render();
    double onDemand = 0;
    double spot = 0;
    // Switching off skips the fields, so an invalid number in the hidden part cannot block it.
    // Both multipliers are then sent as 0.
    if (_enabled) {
        auto first = autoprice::parseMultiplier(
            _onDemand->text(), QStringLiteral("On-demand"), autoprice::onDemandMin);
        // Checks stop at the first bad field: with both wrong, only the on-demand message appears.
        // No request has been made at this point.
        if (auto* message = std::get_if<QString>(&first)) {
            _error = *message;
            _render();
            co_return;
        }
        auto second
            = autoprice::parseMultiplier(_spot->text(), QStringLiteral("Spot"), autoprice::spotMin);
        if (auto* message = std::get_if<QString>(&second)) {
            _error = *message;
            _render();
            co_return;
        }
        onDemand = std::get<double>(first);
        spot = std::get<double>(second);
    }
    _saving = true;
    _render();
    // The sheet can be deleted during the request, for instance when the user closes it, so no
    // member may be used after the await until this pointer has been checked.
    QPointer<AutoPriceSheet> self(this);
    const std::shared_ptr<ServerManagementRepository> repo = _repo;
    // Kept for later because co_await is not allowed in a catch block, and the lost-reply path has
    // to await.
    std::exception_ptr failure;
    try {
        co_await repo->configureAutoPricing(_enabled, _server.id, onDemand, spot);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // _saving stays set on success, so the form remains locked while the sheet closes and a second
    // save cannot start.
    if (!failure) {
        if (BottomSheet* sheet = BottomSheet::of(this))
            sheet->closeWith(true);
        co_return;
    }
    // The service may have saved the settings even though no answer came, so this case is
    // separated before friendlyError() would call it a failure.
    if (const std::optional<QString> mayHave = lostWriteText(failure)) {
        co_await _rereadAfter(*mayHave);
        co_return;
    }
    _saving = false;
    _error = autoprice::friendlyError(failure);
    _render();
}

QCoro::Task<void> AutoPriceSheet::_rereadAfter(QString mayHave)
{
    // Still saving: the switch and the fields show the service's settings before the next save.
    _error = mayHave;
    _render();
    // Sent before the read starts, so whoever opened the sheet learns of it even if the user
    // closes the sheet before the answer arrives.
    Q_EMIT rereading();
    QPointer<AutoPriceSheet> self(this);
    // The repository and server are passed by value, so the read does not depend on this sheet
    // staying alive.
    const std::optional<HostServerConfig> read = co_await host_sheet::rereadDetail(_repo, _server);
    if (!self)
        co_return;
    // A successful read overwrites what the user had entered. If it fails, the entries stay as
    // they were and can be saved again.
    if (read) {
        _server = *read;
        _enabled = _server.powAutoprice;
        // The switch and _enabled are set separately: the one is what the user sees, the other is
        // what submit() sends.
        _switch->setChecked(_enabled);
        _onDemand->setText(
            autoprice::initialText(_server.powOnDemandMultiplier, autoprice::onDemandMin));
        _spot->setText(autoprice::initialText(_server.powSpotMultiplier, autoprice::spotMin));
    }
    _saving = false;
    // The second argument tells whether the read worked, so the notice does not present old
    // entries as the latest settings.
    _error = server_text::mayHaveNotice(
        mayHave, read.has_value(), QStringLiteral("The settings below are the service's latest."));
    _render();
}

QCoro::Task<std::optional<bool>> showAutoPriceDialog(
    QWidget* context, HostServerConfig server, std::shared_ptr<ServerManagementRepository> repo)
{
    auto* sheet = new AutoPriceSheet(std::move(server), std::move(repo));
    // Connected before the sheet is shown, so no signal is missed. The flag lives in a shared_ptr
    // because it is read after the sheet has closed, when the widget may no longer exist.
    const std::shared_ptr<bool> reread
        = host_sheet::watchRereads(sheet, &AutoPriceSheet::rereading);
    const std::optional<bool> result
        = co_await showBottomSheet<bool>(context, sheet, host_sheet::options());
    // Closing the sheet by hand after a lost reply still answers true, which tells the caller that
    // its copy of the settings may be out of date.
    co_return host_sheet::orReread(result, *reread);
}
