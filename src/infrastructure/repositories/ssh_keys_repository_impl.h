#pragma once

#include "domain/entities/ssh_key.h"
#include "platform/app_exception.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class TokenStorageRepository;
class WebApiDioClient;

// Every failure of the SSH-key calls, as a sentence ready to show.
class SshKeyException : public AppException {
public:
    using AppException::AppException;
    const QString& message() const { return text(); }
};

// The account's SSH public keys on the service, through the web-API client with the session
// token in the body.
class SshKeysRepositoryImpl {
public:
    // Null arguments mean the registry's client and a token store over the shared preferences.
    explicit SshKeysRepositoryImpl(std::shared_ptr<WebApiDioClient> client = nullptr,
        std::shared_ptr<TokenStorageRepository> tokens = nullptr);

    QCoro::Task<SshKeysResult> fetchKeys();
    QCoro::Task<void> addKey(QString key);
    QCoro::Task<void> removeKey(QString key);

    static QString _mapError(const std::optional<QString>& code);

private:
    std::shared_ptr<WebApiDioClient> _client;
    std::shared_ptr<TokenStorageRepository> _tokens;
};
