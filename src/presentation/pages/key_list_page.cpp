/*
 * Shows a key list as one of three stacked pages: spinner, failure or the list itself. The
 * constructor lays out the fixed parts, and a subclass then hands its controller and add controls
 * to `start`, which connects the signals and begins the first load. From then on each `changed`
 * signal leads to `render`, which reads the controller's state afresh and rebuilds the cards
 * through the subclass's `renderCards` and `renderAddControls`.
 */
#include "presentation/pages/key_list_page.h"

#include "platform/async.h"
#include "platform/ui/progress_ring.h"
#include "presentation/controllers/key_list_controller.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/pages/account_key_parts.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"

#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace account_keys;

KeyListPage::KeyListPage(const Texts& texts, QWidget* parent)
    : PushedPage(texts.title, parent)
    , _texts(texts)
    , _body(new QStackedWidget)
    , _ring(new ProgressRing(32, TavrinoColors::accent()))
    , _errorState(new KeyListErrorState)
    , _scroll(new QScrollArea)
    , _heading(new KeyListHeading(texts.heading))
    , _content(new QWidget)
    , _column(new QVBoxLayout(_content))
    , _cardColumn(new QVBoxLayout)
    , _limitNotice(new QLabel)
{
    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(_ring, 0, Qt::AlignCenter);
    // The order of adding fixes the indexes `render` uses: 0 spinner, 1 failure and, added in
    // `start`, 2 the list.
    _body->addWidget(loading);
    _body->addWidget(_errorState);

    _column->setContentsMargins(0, 8, 0, 8);
    _column->setSpacing(12);
    _column->addWidget(_heading);
    auto* hint = new QLabel(texts.hint);
    hint->setWordWrap(true);
    ThemeTextStyle::textCaption().withColor(TavrinoColors::white60()).apply(hint);
    _column->addWidget(hint);
    _cardColumn->setSpacing(8);
    _column->addLayout(_cardColumn);
}

KeyListPage::~KeyListPage() = default;

// Must run from the subclass's constructor, not this class's: `render` calls pure virtual methods,
// which need the subclass's overrides in place. `_list` is null until then.
void KeyListPage::start(KeyListController* list, QWidget* addControls, int gap)
{
    _list = list;
    if (gap > 0)
        _column->addSpacing(gap);
    _column->addWidget(addControls);
    _limitNotice->setWordWrap(true);
    ThemeTextStyle::textCaption().withColor(TavrinoColors::warning()).apply(_limitNotice);
    _column->addWidget(_limitNotice);
    _column->addStretch(1);

    _scroll->setWidget(_content);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    useThinScrollBars(_scroll);
    _body->addWidget(_scroll);
    setContent(_body);

    connect(_list, &KeyListController::changed, this, &KeyListPage::render);
    connect(_list, &KeyListController::snack, this, [this](const QString& text, SnackBarKind kind) {
        showSnackBar(this, text, kind, SnackBarDuration::FourSeconds);
    });
    connect(_errorState, &KeyListErrorState::retryRequested, this,
        [this] { runDetached(_list->_loadKeys()); });

    render();
    runDetached(_list->_loadKeys());
}

QList<KeyCard*> KeyListPage::cards() const
{
    QList<KeyCard*> found;
    for (int i = 0; i < _cardColumn->count(); ++i) {
        // The empty-state widget shares this column, so the cast leaves it out.
        if (auto* card = qobject_cast<KeyCard*>(_cardColumn->itemAt(i)->widget()))
            found.append(card);
    }
    return found;
}

void KeyListPage::addCard(KeyCard* card) { _cardColumn->addWidget(card); }

void KeyListPage::render()
{
    // Loading wins over an error. Both early returns leave the old cards in the column, so `cards`
    // still reports them.
    if (_list->isLoading()) {
        _body->setCurrentIndex(0);
        return;
    }
    if (const std::optional<QString>& error = _list->error()) {
        _errorState->setMessage(*error);
        _body->setCurrentIndex(1);
        return;
    }
    _body->setCurrentIndex(2);
    const bool busy = _list->isBusy();
    _heading->setCount(_list->count(), _list->limit());
    // Taking an item out gives up the layout item but not its widget, so each is deleted
    // separately.
    while (QLayoutItem* item = _cardColumn->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            // Deferred, so a card whose own signal led here is not destroyed in mid-call; hiding
            // it covers the time until then.
            old->deleteLater();
        }
        delete item;
    }
    if (_list->count() == 0)
        _cardColumn->addWidget(new KeyListEmptyState(QStringLiteral("key"), _texts.empty));
    renderCards(busy);
    const bool canAdd = _list->canAddMore();
    renderAddControls(canAdd, busy);
    _limitNotice->setVisible(!canAdd);
    // With a limit of 5, "%1" becomes "5".
    _limitNotice->setText(_texts.limitReached.arg(_list->limit()));
}
