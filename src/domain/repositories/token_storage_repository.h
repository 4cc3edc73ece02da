#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// Where the session token lives.
class TokenStorageRepository {
public:
    virtual ~TokenStorageRepository() = default;
    // The stored token, or nullopt when there is no usable (non-empty) token.
    virtual QCoro::Task<std::optional<QString>> getToken() = 0;
    virtual QCoro::Task<void> saveToken(QString token) = 0;
    virtual QCoro::Task<void> deleteToken() = 0;
};
