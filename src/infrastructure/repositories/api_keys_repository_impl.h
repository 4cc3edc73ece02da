#pragma once

#include "domain/entities/api_key.h"
#include "infrastructure/repositories/key_list_calls.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class TokenStorageRepository;
class WebApiDioClient;

// Every failure of the API-key calls, as a sentence ready to show.
class ApiKeyException : public KeyListException {
public:
    using KeyListException::KeyListException;
};

// The account's API keys on the service, through the web-API client with the session token in
// the body.
class ApiKeysRepositoryImpl {
public:
    // Null arguments mean the registry's client and a token store over the shared preferences.
    explicit ApiKeysRepositoryImpl(std::shared_ptr<WebApiDioClient> client = nullptr,
        std::shared_ptr<TokenStorageRepository> tokens = nullptr);

    QCoro::Task<ApiKeysResult> fetchKeys();
    // The new key's full text, which the service hands out only here. For both writes a reply
    // lost after the request went out raises OutcomeUnknownException.
    QCoro::Task<QString> createKey();
    QCoro::Task<void> removeKey(QString key, QString rs);

    static QString _mapError(const std::optional<QString>& code);
    // The keys and limit of an "ok" list reply; a part it cannot read raises
    // webapi::MalformedReplyException.
    static ApiKeysResult readKeys(const json::Object& reply);

private:
    key_list::Calls<ApiKeyException> _calls;
};
