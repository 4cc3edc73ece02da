#pragma once

#include "domain/entities/ssh_key.h"
#include "infrastructure/repositories/key_list_calls.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class TokenStorageRepository;
class WebApiDioClient;

// Every failure of the SSH-key calls, as a sentence ready to show.
class SshKeyException : public KeyListException {
public:
    using KeyListException::KeyListException;
};

// The account's SSH public keys on the service, through the web-API client with the session
// token in the body.
class SshKeysRepositoryImpl {
public:
    // Null arguments mean the registry's client and a token store over the shared preferences.
    explicit SshKeysRepositoryImpl(std::shared_ptr<WebApiDioClient> client = nullptr,
        std::shared_ptr<TokenStorageRepository> tokens = nullptr);

    QCoro::Task<SshKeysResult> fetchKeys();
    // A reply lost after the request went out raises OutcomeUnknownException.
    QCoro::Task<void> addKey(QString key);
    QCoro::Task<void> removeKey(QString key);

    static QString _mapError(const std::optional<QString>& code);
    // The keys and limit of an "ok" list reply; a part it cannot read raises
    // webapi::MalformedReplyException.
    static SshKeysResult readKeys(const json::Object& reply);

private:
    key_list::Calls<SshKeyException> _calls;
};
