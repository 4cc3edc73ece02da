#pragma once

#include <QCoroTask>

class Completion;

// Removes what the client keeps for the signed-in user: lists, caches, stored secrets, the
// session token and the in-memory session state. Stateless: create one where needed. One wipe
// runs at a time; callers that arrive while it runs share it.
class UserStateCleaner {
public:
    // Never fails in practice: every step swallows its own failure.
    QCoro::Task<void> clearAll() const;

private:
    static QCoro::Task<void> _clearAll();
    static QCoro::Task<void> _run(Completion completion);
};
