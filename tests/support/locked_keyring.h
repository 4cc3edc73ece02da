#pragma once

#include "platform/secure_store.h"

#include <QCoreApplication>
#include <QHash>

#include <coroutine>

// A keyring in memory that can be locked the way a Secret Service collection is: while locked
// it keeps its entries, yet answers a deletion with "not found" (or "done") and a read with
// "not found"; only a search still lists them. Answers come on a later turn of the event loop.
class LockedKeyringBackend final : public KeychainBackend {
public:
    QHash<QString, QString> values;
    bool locked = false;
    // What a deletion answers while locked.
    Status lockedRemoveAnswer = Status::NotFound;
    // The search fails, as when the daemon went away after the deletion.
    bool searchFails = false;

    QCoro::Task<Answer> read(QString, QString key) override
    {
        co_await laterTurn();
        if (locked || !values.contains(key))
            co_return Answer { Status::NotFound, {}, QStringLiteral("Entry not found") };
        co_return Answer { Status::Ok, values.value(key), {} };
    }
    QCoro::Task<Answer> write(QString, QString key, QString value) override
    {
        co_await laterTurn();
        if (locked)
            co_return Answer { Status::Failed, {}, QStringLiteral("Cannot create an item") };
        values.insert(key, value);
        co_return Answer {};
    }
    QCoro::Task<Answer> remove(QString, QString key) override
    {
        co_await laterTurn();
        if (locked)
            co_return Answer { lockedRemoveAnswer, {}, QStringLiteral("Entry not found") };
        if (!values.remove(key))
            co_return Answer { Status::NotFound, {}, QStringLiteral("Entry not found") };
        co_return Answer {};
    }
    QCoro::Task<Presence> presence(QString, QString key) override
    {
        co_await laterTurn();
        if (searchFails)
            co_return Presence::Unknown;
        co_return values.contains(key) ? Presence::Kept : Presence::Gone;
    }

private:
    struct LaterTurn {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
        void await_resume() const noexcept { }
    };
    static LaterTurn laterTurn() { return {}; }
};
