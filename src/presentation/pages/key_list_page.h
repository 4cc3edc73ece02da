#pragma once

#include "presentation/widgets/pushed_page.h"

#include <QList>
#include <QString>

class KeyListController;
class ProgressRing;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
namespace account_keys {
class KeyCard;
class KeyListErrorState;
class KeyListHeading;
} // namespace account_keys

// The page of a keyed list of the account, pushed by the settings page: a spinner while the list
// loads, the failure with "Retry", or the heading, a hint, a card a key, the list's own add
// controls and, once the list is full, the limit notice in their place. Each list gives its
// texts, its cards and its add controls.
class KeyListPage : public PushedPage {
    Q_OBJECT

public:
    QLabel* limitNotice() const { return _limitNotice; }
    QList<account_keys::KeyCard*> cards() const;
    account_keys::KeyListErrorState* errorState() const { return _errorState; }
    QStackedWidget* body() const { return _body; }

protected:
    struct Texts {
        // The header's title, e.g. "SSH Keys".
        QString title;
        // Over the cards, with the count and limit beside it.
        QString heading;
        QString hint;
        // In place of the cards when there are none.
        QString empty;
        // "%1" is the limit.
        QString limitReached;
    };

    KeyListPage(const Texts& texts, QWidget* parent);
    ~KeyListPage() override;

    // Ends the page's building: `addControls` go under the cards, `gap` pixels further down, and
    // the first load starts. Each page calls it last in its constructor.
    void start(KeyListController* list, QWidget* addControls, int gap);
    void addCard(account_keys::KeyCard* card);
    // Adds a card for each key; `busy` while a change runs.
    virtual void renderCards(bool busy) = 0;
    virtual void renderAddControls(bool canAdd, bool busy) = 0;

private:
    void render();

    Texts _texts;
    KeyListController* _list = nullptr;
    QStackedWidget* _body;
    ProgressRing* _ring;
    account_keys::KeyListErrorState* _errorState;
    QScrollArea* _scroll;
    account_keys::KeyListHeading* _heading;
    QWidget* _content;
    QVBoxLayout* _column;
    QVBoxLayout* _cardColumn;
    QLabel* _limitNotice;
};
