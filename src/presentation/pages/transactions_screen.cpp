/*
 * Shows a filterable list of transactions, with one of four bodies in a stack: spinner, error,
 * empty state or list. The controller holds the rows, filters and load flags; clicks start its
 * coroutines, and its changed signal runs render, which sets chips, labels and body from that
 * state. Rows added to a load already laid out come by rowsAppended, so the view need not lay out
 * the old ones again. Chips are found by position: the dropdowns in table order, then the From and
 * To dates. The first load starts when the screen is first shown.
 */
#include "presentation/pages/transactions_screen.h"

#include "core/services/service_locator.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/transactions_repository_impl.h"
#include "platform/async.h"
#include "platform/service_registry.h"
#include "platform/ui/flow_layout.h"
#include "platform/ui/navigator.h"
#include "platform/ui/progress_ring.h"
#include "presentation/kit/chip_button.h"
#include "presentation/kit/date_picker.h"
#include "presentation/kit/popup_list.h"
#include "presentation/pages/transactions_list_view.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/empty_state_widget.h"
#include "presentation/widgets/error_state_widget.h"
#include "presentation/widgets/partial_data_banner.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One menu entry: `label` is what the menu and the chip show, `value` is what goes into the
// filters.
struct FilterOption {
    const char* label;
    const char* value; // nullptr clears the filter
};

// Ties a chip to its field of TransactionFilters by a pointer to member, so drawing, opening and
// choosing need no code per filter. The list must not be empty and must begin with the nullptr
// option, because renderFilters takes that label when no value matches.
struct FilterDropdown {
    std::optional<QString> TransactionFilters::*field;
    QList<FilterOption> options;
};

// The position in this table is also the chip's index in _chips and the number passed to openMenu.
// The date chips are found at dropdowns().size() and the place after it, so entries may be added
// here as long as the chips are built from the same table.
const QList<FilterDropdown>& dropdowns()
{
    static const QList<FilterDropdown> list {
        { &TransactionFilters::type,
            { { "All types", nullptr }, { "Deposit", "deposit" }, { "Withdraw", "withdraw" } } },
        { &TransactionFilters::coin,
            { { "All coins", nullptr }, { "MEXAL", "MEXAL-Blockchain" }, { "Bitcoin", "bitcoin" },
                { "USD", "USD-Blockchain" } } },
        { &TransactionFilters::network,
            { { "All networks", nullptr }, { "Ethereum", "ETH" }, { "BNB Chain", "BNB" } } },
        { &TransactionFilters::asset,
            { { "All assets", nullptr }, { "USDT", "USDT" }, { "USDC", "USDC" } } },
        { &TransactionFilters::bucket,
            { { "All sources", nullptr }, { "On-chain", "on-chain" }, { "MFP lock", "mfp-lock" },
                { "PoH reward", "poh-stake-reward" }, { "Referral", "referral-reward" } } },
    };
    return list;
}

QLabel* screenLabel(const QString& text, const TextStyle& style)
{
    auto* widget = new QLabel(text);
    style.apply(widget);
    return widget;
}

} // namespace

TransactionsScreen::TransactionsScreen(QWidget* parent)
    : TransactionsScreen(nullptr, parent)
{
}

TransactionsScreen::TransactionsScreen(
    std::shared_ptr<HttpTransactionsRepository> repository, QWidget* parent)
    : QWidget(parent)
    , _controller(nullptr)
{
    // A repository passed in wins. Otherwise one is built on the registered DioClient, and if none
    // is registered the controller is given a null repository.
    if (!repository) {
        if (std::shared_ptr<DioClient> dio = ServiceRegistry::instance().find<DioClient>())
            repository = std::make_shared<HttpTransactionsRepository>(dio);
    }
    // Has to exist before the widgets below: the list takes the pointer in its constructor, and
    // the final render reads from it.
    _controller = new TransactionsController(repository, this);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, TavrinoColors::pageBackground());
    setPalette(background);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 0);
    column->setSpacing(12);

    auto* bar = new QHBoxLayout;
    auto* back = new QToolButton;
    back->setAutoRaise(true);
    back->setToolTip(QStringLiteral("Back"));
    back->setIcon(TavrinoIcons::icon(QStringLiteral("arrow-left"), TavrinoColors::white(), 20));
    back->setIconSize(QSize(20, 20));
    back->setCursor(Qt::PointingHandCursor);
    // The navigator is looked up at the click, since a screen still being built need not be inside
    // one yet.
    connect(back, &QToolButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this))
            navigator->pop();
    });
    bar->addWidget(back);
    bar->addWidget(screenLabel(QStringLiteral("Transactions"), ThemeTextStyle::textB1()), 1);
    auto* refresh = new QToolButton;
    refresh->setAutoRaise(true);
    refresh->setToolTip(QStringLiteral("Refresh"));
    refresh->setIcon(
        TavrinoIcons::icon(QStringLiteral("refresh-cw"), TavrinoColors::white70(), 18));
    refresh->setIconSize(QSize(18, 18));
    refresh->setCursor(Qt::PointingHandCursor);
    connect(
        refresh, &QToolButton::clicked, this, [this] { runDetached(_controller->_loadFresh()); });
    bar->addWidget(refresh);
    column->addLayout(bar);

    auto* filters = new QWidget;
    _filterBar = new FlowLayout(filters, 8, 8);
    _filterBar->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < dropdowns().size(); ++i) {
        auto* chip = new ChipButton(QString());
        chip->setDropDownArrow(true);
        // `i` is captured by value, as it must still name this chip's row of the table when the
        // click comes.
        connect(chip, &ChipButton::clicked, this, [this, i] { openMenu(i); });
        _filterBar->addWidget(chip);
        _chips.append(chip);
    }
    // True comes first, so with five dropdowns From lands at index 5 and To at 6. renderFilters
    // and _pickDate count on this order.
    for (bool from : { true, false }) {
        auto* chip = new ChipButton(QString());
        chip->setIconName(QStringLiteral("calendar"));
        connect(chip, &ChipButton::clicked, this, [this, from] { runDetached(_pickDate(from)); });
        // The chip's own "×" clears its date.
        connect(chip, &ChipButton::closeClicked, this, [this, from] {
            // Works on a copy with one field changed and hands over the whole set, so the other
            // filters stay as they are.
            TransactionFilters next = _controller->filters();
            (from ? next.dateFrom : next.dateTo).reset();
            runDetached(_controller->_applyFilters(next));
        });
        _filterBar->addWidget(chip);
        _chips.append(chip);
    }
    // Kept out of _chips, where an extra entry would have no matching filter.
    _reset = new ChipButton(QStringLiteral("Reset"));
    _reset->setIconName(QStringLiteral("x"));
    connect(_reset, &ChipButton::clicked, this,
        [this] { runDetached(_controller->_applyFilters(TransactionFilters::none())); });
    _filterBar->addWidget(_reset);
    column->addWidget(filters);
    _showing = screenLabel(QString(), ThemeTextStyle::textSmall());
    column->addWidget(_showing);
    _banner = new PartialDataBanner;
    column->addWidget(_banner);

    _body = new QStackedWidget;
    column->addWidget(_body, 1);
    _spinner = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(_spinner);
    spinnerLayout->addWidget(new ProgressRing(32, TavrinoColors::accent()), 0, Qt::AlignCenter);
    _body->addWidget(_spinner);

    _list = new TransactionsListView(_controller);
    _footer = new QWidget;
    // The ring takes the button's place, in its space: the list keeps its height while loading.
    auto* footerLayout = new QGridLayout(_footer);
    footerLayout->setContentsMargins(0, 4, 0, 4);
    _loadMore = new QPushButton(QStringLiteral("Load more"));
    _loadMore->setCursor(Qt::PointingHandCursor);
    _loadMore->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent;"
                                            " border: 1px solid %1; border-radius: 10px;"
                                            " padding: 8px 20px; font-weight: 600; }")
                                 .arg(TavrinoColors::accent().name()));
    connect(
        _loadMore, &QPushButton::clicked, this, [this] { runDetached(_controller->_loadMore()); });
    // A hidden widget normally drops out of its layout. With this flag the button's size still
    // counts while the ring is shown in the same grid cell.
    QSizePolicy keepSpace = _loadMore->sizePolicy();
    keepSpace.setRetainSizeWhenHidden(true);
    _loadMore->setSizePolicy(keepSpace);
    _moreRing = new ProgressRing(20, TavrinoColors::accent());
    footerLayout->addWidget(_loadMore, 0, 0, Qt::AlignCenter);
    footerLayout->addWidget(_moreRing, 0, 0, Qt::AlignCenter);
    _list->setFooter(_footer);
    _body->addWidget(_list);

    // Connected only now that the widgets exist, because render and appendRows use them without
    // checks.
    connect(_controller, &TransactionsController::changed, this, &TransactionsScreen::render);
    connect(
        _controller, &TransactionsController::rowsAppended, this, &TransactionsScreen::appendRows);
    // Brings the page in line with the controller's present state, without waiting for its first
    // signal.
    render();
}

TransactionsScreen::~TransactionsScreen() = default;

void TransactionsScreen::showEvent(QShowEvent* event)
{
    // Only the first show loads. Coming back to the page keeps the rows, and the refresh button is
    // there for a new load.
    QWidget::showEvent(event);
    if (_started)
        return;
    _started = true;
    runDetached(_controller->_loadFresh());
}

QWidget* TransactionsScreen::currentBody() const { return _body->currentWidget(); }

QString TransactionsScreen::showingText() const
{
    // isVisible() is also false while a parent is hidden, so the text is empty until the screen
    // itself is on show.
    return _showing->isVisible() ? _showing->text() : QString();
}

// Picks the body in a fixed order: loading, then error, then empty, then list. Each earlier case
// returns, so the list is not touched while another body is up; renderList catches up later by
// comparing load numbers.
void TransactionsScreen::render()
{
    renderFilters();
    const std::optional<qint64> total = _controller->total();
    // With 50 rows loaded and a total of 120 this reads "Showing 50 of 120". With no total the
    // label is hidden and its old text left alone.
    _showing->setVisible(total && !_controller->loading());
    if (total)
        _showing->setText(u"Showing "_qs + QString::number(_controller->rows().size()) + u" of "
            + QString::number(*total));
    _banner->setVisible(
        !_controller->loading() && !_controller->error() && _controller->skipped() > 0);
    if (_controller->loading()) {
        _body->setCurrentWidget(_spinner);
        return;
    }
    if (const std::optional<QString>& error = _controller->error()) {
        // The message is fixed when the widget is made, so each render of an error makes a new
        // one. removeWidget only takes the old one out of the stack; deleteLater lets a click
        // handler of it that is still running finish first.
        if (_error) {
            _body->removeWidget(_error);
            _error->deleteLater();
        }
        _error = new ErrorStateWidget(QStringLiteral("Failed to load transactions"), *error,
            [this] { runDetached(_controller->_loadFresh()); });
        _body->addWidget(_error);
        _body->setCurrentWidget(_error);
        return;
    }
    // "No transactions" only when the service sent none; unreadable rows are owned up to above.
    if (_controller->rows().isEmpty() && _controller->skipped() == 0) {
        // Decides both the wording and the button: without filters there is nothing to clear, so
        // the content keeps its null action.
        const bool filtered = !_controller->filters().isEmpty();
        EmptyStateWidget::Content content { QStringLiteral("receipt"),
            QStringLiteral("No transactions"),
            filtered ? QStringLiteral("No transactions match the selected filters.")
                     : QStringLiteral("Deposits, withdrawals, and rewards will appear here."),
            std::nullopt, nullptr, std::nullopt, std::nullopt };
        if (filtered) {
            content.onAction
                = [this] { runDetached(_controller->_applyFilters(TransactionFilters::none())); };
            content.actionLabel = QStringLiteral("Clear filters");
            content.actionIcon = QStringLiteral("x");
        }
        // Replaced as the error widget is, since text and action depend on the filters of this
        // moment.
        if (_empty) {
            _body->removeWidget(_empty);
            _empty->deleteLater();
        }
        _empty = new EmptyStateWidget(std::move(content));
        _body->addWidget(_empty);
        _body->setCurrentWidget(_empty);
        return;
    }
    renderList();
    _body->setCurrentWidget(_list);
}

void TransactionsScreen::renderFilters()
{
    const TransactionFilters& filters = _controller->filters();
    for (int i = 0; i < dropdowns().size(); ++i) {
        const FilterDropdown& dropdown = dropdowns()[i];
        const std::optional<QString>& value = filters.*dropdown.field;
        // Starts from the first label and lets a match replace it: with type "withdraw" the chip
        // reads "Withdraw", with no type "All types". The nullptr option is skipped in the
        // comparison.
        QString text = QLatin1String(dropdown.options.first().label);
        for (const FilterOption& option : dropdown.options) {
            if (option.value && value == QLatin1String(option.value))
                text = QLatin1String(option.label);
        }
        _chips[i]->setLabel(text);
        _chips[i]->setSelected(value.has_value());
    }
    // In the order the constructor added the chips: d = 0 is From, d = 1 is To.
    const std::pair<const std::optional<QDate>*, const char*> dates[]
        = { { &filters.dateFrom, "From" }, { &filters.dateTo, "To" } };
    for (int d = 0; d < 2; ++d) {
        ChipButton* chip = _chips[int(dropdowns().size()) + d];
        const std::optional<QDate>& date = *dates[d].first;
        // A set date replaces the caption, 5 March 2024 as "05.03.24". The closing mark is there
        // only while there is a date to clear.
        chip->setLabel(date ? date->toString(u"dd.MM.yy") : QLatin1String(dates[d].second));
        chip->setSelected(date.has_value());
        chip->setClosable(date.has_value());
    }
    _reset->setVisible(!filters.isEmpty());
}

void TransactionsScreen::renderList()
{
    // Laid out anew only for a new list or a change of expansion; next pages come by appendRows.
    if (_listLoad != _controller->loadNumber() || _listExpanded != _controller->expandedRows()) {
        // Remembered so that further renders of the same load and expansion leave the layout
        // alone. appendRows compares with the same load number.
        _listLoad = _controller->loadNumber();
        _listExpanded = _controller->expandedRows();
        _list->reset();
    } else if (_list->rowCount() != _controller->rows().size()) {
        // Same load and same expansion, yet the view holds another number of rows than the
        // controller: its row positions no longer match, so it starts over.
        _list->reset();
    }
    // Done on every pass, as the busy flags can change while the rows do not.
    renderFooter();
}

void TransactionsScreen::appendRows(int first, int count)
{
    // Rows of a load the list was not yet laid out for are passed over. The next renderList sees
    // the new load number and its reset takes in all rows at once.
    if (_listLoad == _controller->loadNumber())
        _list->append(first, count);
}

void TransactionsScreen::renderFooter()
{
    // While the rows of a long reply still go in, the ring stands where "Load more" will be.
    const bool busy = _controller->loadingMore() || _controller->inserting();
    // Hides button and ring together when there is nothing more to fetch; the two lines below only
    // choose between them.
    _footer->setVisible(_controller->moreAvailable());
    _loadMore->setVisible(!busy);
    _moreRing->setVisible(busy);
    // Comes last, so the view works out its range with the footer's visibility already settled.
    _list->footerChanged();
}

PopupList* TransactionsScreen::openMenu(int filter)
{
    const FilterDropdown& dropdown = dropdowns()[filter];
    const std::optional<QString> current = _controller->filters().*dropdown.field;
    QStringList labels;
    int currentRow = -1;
    for (const FilterOption& option : dropdown.options) {
        const std::optional<QString> value
            = option.value ? std::optional<QString>(QLatin1String(option.value)) : std::nullopt;
        // Both sides are optionals, so an unset filter equals the nullptr option and marks row 0.
        // Coin "bitcoin" marks row 2; a value that matches no option leaves -1.
        if (value == current)
            currentRow = int(labels.size());
        labels.append(QLatin1String(option.label));
    }
    PopupList* menu = PopupList::open(_chips[filter], labels, currentRow);
    // `row` indexes the options directly, since the labels were added in their order. The filters
    // are read again here, so a change made while the menu was open is kept.
    connect(menu, &PopupList::chosen, this, [this, filter](int row) {
        const FilterDropdown& chosen = dropdowns()[filter];
        const FilterOption& option = chosen.options[row];
        TransactionFilters next = _controller->filters();
        next.*chosen.field
            = option.value ? std::optional<QString>(QLatin1String(option.value)) : std::nullopt;
        runDetached(_controller->_applyFilters(next));
    });
    return menu;
}

QCoro::Task<void> TransactionsScreen::_pickDate(bool from)
{
    // The screen can be destroyed while the picker is open. This pointer lives in the coroutine
    // and turns null then, which a plain `this` would not.
    const QPointer<TransactionsScreen> self(this);
    const std::optional<QDate> current
        = from ? _controller->filters().dateFrom : _controller->filters().dateTo;
    ChipButton* chip = _chips[int(dropdowns().size()) + (from ? 0 : 1)];
    const QDate today = QDate::currentDate();
    // Offers days from 1 January 2020 up to today and opens on the date already set, or on today.
    const std::optional<QDate> picked
        = co_await pickDate(chip, QDate(2020, 1, 1), today, current.value_or(today));
    // `self` must be checked before any member is used after the wait. Without a picked date the
    // filters stay as they were.
    if (!self || !picked)
        co_return;
    // Read after the wait, not before it, so filters changed in the meantime are not put back.
    TransactionFilters next = _controller->filters();
    (from ? next.dateFrom : next.dateTo) = *picked;
    co_await _controller->_applyFilters(next);
}
