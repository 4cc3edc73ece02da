#pragma once

#include <QCoroTask>

#include <stdexcept>

class Completion;

// The wipe ran to its end, but the system keyring may still keep some of the user's secrets.
class SecretsLeftInKeyringException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Removes what the client keeps for the signed-in user: lists, caches, stored secrets, the
// session token and the in-memory session state. Stateless: create one where needed. One wipe
// runs at a time; callers that arrive while it runs share it.
class UserStateCleaner {
public:
    // Every step runs whatever the others did. Fails, after the last step, only with
    // SecretsLeftInKeyringException, logged; other failures of a step are swallowed.
    QCoro::Task<void> clearAll() const;

private:
    static QCoro::Task<void> _clearAll();
    static QCoro::Task<void> _run(Completion completion);
};
