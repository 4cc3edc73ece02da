#pragma once

#include "infrastructure/repositories/key_list_calls.h"
#include "presentation/kit/snack_message.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

// What every keyed list of the account (its SSH keys, its API keys) shares: the state its page
// renders, a load of which only the newest may change that state, one change at a time and a
// reload after each change that went through. Each list gives its calls and texts.
class KeyListController : public QObject {
    Q_OBJECT

public:
    int limit() const { return _limit; }
    bool isLoading() const { return _isLoading; }
    bool isBusy() const { return _isBusy; }
    const std::optional<QString>& error() const { return _error; }
    virtual qsizetype count() const = 0;
    bool canAddMore() const { return count() < _limit; }

    virtual QCoro::Task<void> _loadKeys() = 0;

Q_SIGNALS:
    void changed();
    void snack(const QString& text, SnackBarKind kind);

protected:
    // Starts a change on the service; a refusal or failure raises KeyListException.
    using Change = std::function<QCoro::Task<void>()>;
    // What a change that went through shows.
    using Done = std::function<void()>;

    explicit KeyListController(QObject* parent);
    void setBusy(bool busy);
    // Runs `change` unless another change is running, busy meanwhile. A failure is shown as it is;
    // a change that went through runs `done`, then reloads the list; one whose outcome is unknown
    // (OutcomeUnknownException) shows its text and reloads the list too.
    QCoro::Task<void> _applyChange(Change change, Done done);

    int _limit = 3;
    bool _isLoading = true;
    bool _isBusy = false;
    std::optional<QString> _error;
    // Only the newest load may change the state.
    quint64 _loadGeneration = 0;
};

// A keyed list of one kind of key: its keys, its load and its confirmed removal.
template <typename Key> class KeyListControllerOf : public KeyListController {
public:
    // Answers true when the user confirmed removing the key.
    using ConfirmRemove = std::function<QCoro::Task<bool>(Key)>;

    const QList<Key>& keys() const { return _keys; }
    qsizetype count() const override { return _keys.size(); }
    void setConfirmRemove(ConfirmRemove confirm) { _confirmRemove = std::move(confirm); }

    QCoro::Task<void> _loadKeys() override
    {
        QPointer<KeyListController> self(this);
        const quint64 generation = ++_loadGeneration;
        _isLoading = true;
        _error.reset();
        Q_EMIT changed();
        try {
            Listed listed = co_await fetchKeys();
            if (!self || generation != _loadGeneration)
                co_return;
            _keys = std::move(listed.keys);
            _limit = listed.limit;
        } catch (const KeyListException& failure) {
            if (!self || generation != _loadGeneration)
                co_return;
            _error = failure.message();
        }
        _isLoading = false;
        Q_EMIT changed();
    }

    // Asks first, through the page's hand-off; only a yes goes on to _removeKey.
    QCoro::Task<void> _confirmRemoveKey(Key key)
    {
        if (_isBusy || !_confirmRemove)
            co_return;
        QPointer<KeyListController> self(this);
        const ConfirmRemove confirm = _confirmRemove;
        const bool confirmed = co_await confirm(key);
        if (!self || !confirmed)
            co_return;
        co_await _removeKey(std::move(key));
    }
    virtual QCoro::Task<void> _removeKey(Key key) = 0;

protected:
    using Listed = key_list::Listed<Key>;

    using KeyListController::KeyListController;
    // Reads the list from the service; a refusal or failure raises KeyListException.
    virtual QCoro::Task<Listed> fetchKeys() = 0;

private:
    ConfirmRemove _confirmRemove;
    QList<Key> _keys;
};
