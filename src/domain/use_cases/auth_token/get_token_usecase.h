/*
 * Hands back the storage's own task for reading the session token, with no check, cache or error
 * handling added.
 */
#pragma once

#include "domain/repositories/token_storage_repository.h"

#include <memory>

class GetTokenUseCase {
public:
    explicit GetTokenUseCase(std::shared_ptr<TokenStorageRepository> storage)
        : _storage(std::move(storage))
    {
    }

    QCoro::Task<std::optional<QString>> call() { return _storage->getToken(); }

private:
    std::shared_ptr<TokenStorageRepository> _storage;
};
