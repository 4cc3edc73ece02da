/*
 * Forms in bottom sheets for changing one server's visibility, prices, longest rental and idle
 * job. SheetScaffold supplies the frame, the error line and the action button; each form adds its
 * inputs to fields() and reacts to actionTriggered. Where there is text to check, submit() hands
 * it to a server_sheets parser that returns either a message, shown while the sheet stays open, or
 * a typed result. The result leaves through closeWith() as a QVariant. The forms store nothing
 * themselves, so applying the change is up to whoever receives that value.
 */
#include "presentation/pages/server_config_sheets.h"

#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/page_header.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/kit/toggle_switch.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/host/add_server_dialog.h"
#include "presentation/widgets/host/autoprice_dialog.h"
#include "presentation/widgets/host/host_sheet_parts.h"
#include "presentation/widgets/host/mfp_lock_dialog.h"
#include "presentation/widgets/host/oc_profiles_dialog.h"
#include "presentation/widgets/host/server_extras_sheet.h"
#include "presentation/widgets/partial_data_banner.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace server_page {

namespace {

    using host_sheet::plainLabel;

    // The input hint only advises on-screen keyboards and input methods; it does not stop other
    // characters from being typed. The text is therefore checked later, in PricingSheet::submit().
    QLineEdit* priceField(const QString& hint, const QString& text)
    {
        auto* field = new QLineEdit(text);
        field->setPlaceholderText(hint);
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        return field;
    }

} // namespace

// --- sheet frame ---

SheetScaffold::SheetScaffold(
    const QString& title, const QString& subtitle, const QString& action, QWidget* parent)
    : QWidget(parent)
    , _fields(new QVBoxLayout)
    , _error(plainLabel({}, ThemeTextStyle::textCaption().withColor(TavrinoColors::error())))
    , _action(new QPushButton(action))
{
    // The members were created without a parent in the initializer list; adding them to this
    // column gives them one.
    auto* column = new QVBoxLayout(this);
    // 16 points at the foot; a desktop has no on-screen keyboard to make room for.
    column->setContentsMargins(20, 0, 20, 16);
    column->setSpacing(10);
    column->addWidget(new SheetDragHandle(QSize(40, 4), 10, 6));
    column->addWidget(plainLabel(
        title, ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white())));
    auto* sub = wrappedPlainLabel(subtitle, ThemeTextStyle::textSmall());
    column->addWidget(sub);
    _fields->setSpacing(10);
    // The field column is still empty here. Constructors of the derived sheets run after this one
    // and fill it through fields(), and their inputs then appear between the subtitle and the
    // error line.
    column->addLayout(_fields);
    _error->setWordWrap(true);
    // Hidden rather than just empty, so that the line takes no space until there is something to
    // report.
    _error->hide();
    column->addWidget(_error);
    column->addSpacing(6);
    column->addWidget(_action);
    // Only passes the click on. The frame does not close by itself, because the derived sheet must
    // first decide whether its input is acceptable.
    connect(_action, &QPushButton::clicked, this, &SheetScaffold::actionTriggered);
}

// nullopt clears the text and hides the line. An empty string still counts as an error and would
// show a blank line, so pass nullopt to clear.
void SheetScaffold::setError(const std::optional<QString>& error)
{
    _error->setText(error.value_or(QString()));
    _error->setVisible(error.has_value());
}

// isVisible() is also false while the sheet itself is not on screen, so this gives an empty string
// before the sheet is shown, even if an error has been set.
QString SheetScaffold::errorText() const
{
    return _error->isVisible() ? _error->text() : QString();
}

// Looks up the enclosing BottomSheet at the time of the call. Outside one the value is dropped and
// nothing closes.
void SheetScaffold::closeWith(const QVariant& value)
{
    if (BottomSheet* sheet = BottomSheet::of(this))
        sheet->closeWith(value);
}

// --- visibility ---

VisibilitySheet::VisibilitySheet(ServerVisibility current, QWidget* parent)
    : SheetScaffold(QStringLiteral("Visibility"), QStringLiteral("Who can rent this server"),
        QStringLiteral("Apply"), parent)
    , _selected(current)
{
    // The order matters: _render() takes row 0 for public and the other row for hidden.
    const QList<std::pair<ServerVisibility, QString>> options {
        { ServerVisibility::public_, QStringLiteral("Public") },
        { ServerVisibility::hidden, QStringLiteral("Hidden") },
    };
    for (const auto& [value, text] : options) {
        auto* row = new QPushButton(text);
        row->setProperty("variant", QStringLiteral("outlined"));
        row->setCheckable(true);
        // A structured binding cannot be captured by a lambda before C++20, so the value is copied
        // into an ordinary variable first.
        const ServerVisibility option = value;
        connect(row, &QPushButton::clicked, this, [this, option] { select(option); });
        fields()->addWidget(row);
        _rows.append(row);
    }
    // Captures this and not the value, so the choice is read when the button is pressed and not
    // when the sheet is built.
    connect(this, &SheetScaffold::actionTriggered, this,
        [this] { closeWith(QVariant::fromValue(_selected)); });
    _render();
}

// Changes only the pending choice; it leaves the sheet when the action button is pressed.
void VisibilitySheet::select(ServerVisibility visibility)
{
    _selected = visibility;
    _render();
}

void VisibilitySheet::_render()
{
    for (int i = 0; i < _rows.size(); ++i) {
        // A row is on when both tests agree. With public selected, row 0 gives true == true and is
        // on, and row 1 gives false == true and is off; with hidden selected it is the other way
        // round. This works for two rows only, as a third would light up together with the second.
        const bool on = (i == 0) == (_selected == ServerVisibility::public_);
        // A checkable button flips itself on each click, so a click on the row already chosen
        // would uncheck it. Setting the state again here puts that right. setChecked() does not
        // emit clicked, so this does not lead back into select().
        _rows[i]->setChecked(on);
        page_header::setLeadingGlyph(_rows[i],
            on ? QStringLiteral("circle-dot") : QStringLiteral("circle"),
            on ? TavrinoColors::accent() : TavrinoColors::white40());
        // The outlined look is in the accent already; the row not chosen steps back.
        const QColor colour = on ? TavrinoColors::accent() : TavrinoColors::white60();
        const QColor border = on ? TavrinoColors::accent() : TavrinoColors::white20();
        _rows[i]->setStyleSheet(QStringLiteral("QPushButton { border-color: %1; color: %2; }")
                                    .arg(TavrinoTheme::css(border), TavrinoTheme::css(colour)));
    }
}

// --- pricing ---

PricingSheet::PricingSheet(
    const HostServerConfig& server, MarketplaceLimits limits, QWidget* parent)
    : SheetScaffold(QStringLiteral("Pricing"),
        QStringLiteral("Set on-demand and spot prices per day. MEXAL is required."),
        QStringLiteral("Apply"), parent)
    , _limits(limits)
    , _btcSwitch(new ToggleSwitch)
    , _usdSwitch(new ToggleSwitch)
{
    const server_sheets::PricingTexts texts = server_sheets::pricingTexts(server);
    // This order fixes the meaning of each index in _prices: 0 and 1 are MEXAL, 2 and 3 BTC, 4 and
    // 5 USD, with on-demand at the even index and spot at the odd one. The placeholders, pair()
    // and submit() all depend on it.
    const QStringList values { texts.mexalOnDemand, texts.mexalSpot, texts.btcOnDemand,
        texts.btcSpot, texts.usdOnDemand, texts.usdSpot };
    for (int i = 0; i < values.size(); ++i)
        _prices.append(priceField(
            i % 2 == 0 ? QStringLiteral("On-demand") : QStringLiteral("Spot"), values[i]));
    // Puts a currency's two fields side by side; first is the index of its on-demand field, so
    // pair(2) takes _prices[2] and _prices[3].
    auto pair = [this](int first) {
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(_prices[first]);
        row->addWidget(_prices[first + 1]);
        return box;
    };
    fields()->addWidget(plainLabel(QStringLiteral("MEXAL"),
        ThemeTextStyle::textCaption().withWeight(600).withColor(TavrinoColors::white())));
    fields()->addWidget(pair(0));
    // Capturing by reference is fine because this lambda is called only inside the constructor.
    // The connection it makes holds the widgets themselves and none of these locals.
    auto toggled = [&](const QString& caption, ToggleSwitch* toggle, bool on, int first) {
        auto* head = new QHBoxLayout;
        head->addWidget(
            plainLabel(caption,
                ThemeTextStyle::textCaption().withWeight(600).withColor(TavrinoColors::white())),
            1);
        toggle->setChecked(on);
        head->addWidget(toggle);
        fields()->addLayout(head);
        QWidget* prices = pair(first);
        // In the layout before it is shown: shown without a parent it opens as a window.
        fields()->addWidget(prices);
        // Sets the starting visibility directly, as the connection below is made after the switch
        // got its state. Switching a currency off only hides its fields; their text stays and is
        // back when it is switched on again.
        prices->setVisible(on);
        connect(toggle, &ToggleSwitch::toggled, prices, &QWidget::setVisible);
    };
    toggled(QStringLiteral("BTC"), _btcSwitch, texts.btcEnabled, 2);
    toggled(QStringLiteral("USD"), _usdSwitch, texts.usdEnabled, 4);
    connect(this, &SheetScaffold::actionTriggered, this, &PricingSheet::submit);
}

void PricingSheet::submit()
{
    // Removes the message of an earlier attempt before the new check.
    setError(std::nullopt);
    // Filled by position: six texts in the order of _prices, then the BTC and USD switches.
    // Swapping two texts would still compile. Fields of a currency that is off are passed too,
    // along with the state of its switch.
    server_sheets::PricingTexts texts { _prices[0]->text(), _prices[1]->text(), _prices[2]->text(),
        _prices[3]->text(), _prices[4]->text(), _prices[5]->text(), _btcSwitch->isChecked(),
        _usdSwitch->isChecked() };
    auto result = server_sheets::parsePricing(texts, _limits);
    if (auto* message = std::get_if<QString>(&result)) {
        setError(*message);
        return;
    }
    // The message case has returned above, so the variant holds the result here; std::get would
    // throw on anything else.
    closeWith(QVariant::fromValue(std::get<server_sheets::PricingResult>(result)));
}

// --- rental length ---

MrlSheet::MrlSheet(qint64 mrl, MarketplaceLimits limits, QWidget* parent)
    : SheetScaffold(QStringLiteral("Max rental length"), server_sheets::mrlSubtitle(limits),
        QStringLiteral("Apply"), parent)
    , _limits(limits)
    , _hours(new QLineEdit(server_sheets::mrlText(mrl)))
{
    _hours->setPlaceholderText(QStringLiteral("Hours"));
    _hours->setInputMethodHints(Qt::ImhDigitsOnly);
    // Accepts the ASCII digits only, so a sign, a decimal point or a digit of another script fails
    // the test. The hint above does not filter what a hardware keyboard types.
    host_sheet::keepOnly(_hours, [](QChar c) { return c >= u'0' && c <= u'9'; });
    fields()->addWidget(_hours);
    // Enter in the field and the action button lead to the same check.
    connect(_hours, &QLineEdit::returnPressed, this, &MrlSheet::submit);
    connect(this, &SheetScaffold::actionTriggered, this, &MrlSheet::submit);
}

// A failed check leaves the sheet open with the typed text, and its message replaces the previous
// one. On success the QVariant holds a qint64, which is the type the receiver has to ask for.
void MrlSheet::submit()
{
    auto result = server_sheets::parseMrl(_hours->text(), _limits);
    if (auto* message = std::get_if<QString>(&result)) {
        setError(*message);
        return;
    }
    setError(std::nullopt);
    closeWith(QVariant::fromValue(std::get<qint64>(result)));
}

// --- background job ---

BackgroundJobSheet::BackgroundJobSheet(HostServerConfig server, QWidget* parent)
    : SheetScaffold(QStringLiteral("Background job"),
        QStringLiteral("Runs while the server is idle (not rented)."), QStringLiteral("Apply"),
        parent)
    , _server(std::move(server))
    , _preset(new QComboBox)
    , _customImage(new QLineEdit)
    , _command(new QPlainTextEdit)
{
    const server_sheets::BackgroundJobTexts texts = server_sheets::backgroundJobTexts(_server);
    // The label is what the user sees; the key travels as item data and is what the rest of the
    // sheet reads, so labels can be reworded freely.
    for (const server_sheets::ImagePreset& preset : server_sheets::imagePresets())
        _preset->addItem(preset.label, preset.key);
    // findData() returns -1 for a key that is not among the items, which leaves the box without a
    // selection.
    _preset->setCurrentIndex(_preset->findData(texts.preset));
    // The theme has no combo box look; this one matches the fields below it.
    _preset->setStyleSheet(
        QStringLiteral("QComboBox { background-color: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 12px; padding: 12px 16px; }"
                       "QComboBox::drop-down { border: none; width: 32px; }"
                       "QComboBox::down-arrow { image: url(:/icons/chevron-down-white.svg);"
                       " width: 16px; height: 16px; }")
            .arg(TavrinoTheme::css(TavrinoColors::white5()),
                TavrinoTheme::css(TavrinoColors::white()),
                TavrinoTheme::css(TavrinoColors::inputBorder())));
    _preset->setFont(ThemeTextStyle::textB4().font());
    _customImage->setText(texts.customImage);
    _customImage->setPlaceholderText(QStringLiteral("e.g. mexalhub/jupyter:ubuntu24.04-v2"));
    _command->setProperty("variant", QStringLiteral("field"));
    useThinScrollBars(_command);
    _command->setPlaceholderText(QStringLiteral("Startup command"));
    _command->setPlainText(texts.command);
    QFont mono = ThemeTextStyle::textMono().withSize(12).font();
    _command->setFont(mono);
    // Room for five lines of the chosen font plus 16 pixels: a line spacing of 15 gives 5 * 15 +
    // 16 = 91. Longer commands scroll inside the field.
    _command->setFixedHeight(QFontMetrics(mono).lineSpacing() * 5 + 16);
    fields()->addWidget(plainLabel(QStringLiteral("Docker image"), ThemeTextStyle::textCaption()));
    fields()->addWidget(_preset);
    fields()->addWidget(_customImage);
    fields()->addWidget(
        plainLabel(QStringLiteral("Startup command"), ThemeTextStyle::textCaption()));
    fields()->addWidget(_command);
    // Shows the image field only while the custom preset is chosen. It runs after the field was
    // added to the layout, so the field already has a parent and does not open as a window of its
    // own.
    auto showCustom = [this] {
        _customImage->setVisible(_preset->currentData().toString() == server_sheets::customPreset);
    };
    connect(_preset, &QComboBox::currentIndexChanged, this, showCustom);
    // The first selection was made before the connection above, so the starting state has to be
    // set by hand.
    showCustom();
    connect(this, &SheetScaffold::actionTriggered, this, &BackgroundJobSheet::submit);
}

void BackgroundJobSheet::submit()
{
    // The preset is sent as its key. The custom image text goes along even while its field is
    // hidden, so the parser has to go by the key. Line breaks in the command arrive as newline
    // characters.
    const server_sheets::BackgroundJobTexts texts { _preset->currentData().toString(),
        _customImage->text(), _command->toPlainText() };
    auto result = server_sheets::parseBackgroundJob(texts, _server);
    if (auto* message = std::get_if<QString>(&result)) {
        setError(*message);
        return;
    }
    setError(std::nullopt);
    closeWith(QVariant::fromValue(std::get<server_sheets::BackgroundJobResult>(result)));
}

} // namespace server_page
