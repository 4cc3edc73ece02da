/*
 * Moves the token into the shared storage's save task and returns that task; an empty text is
 * passed on like any other.
 */
#pragma once

#include "domain/repositories/token_storage_repository.h"

#include <memory>

class SaveTokenUseCase {
public:
    explicit SaveTokenUseCase(std::shared_ptr<TokenStorageRepository> storage)
        : _storage(std::move(storage))
    {
    }

    QCoro::Task<void> call(QString token) { return _storage->saveToken(std::move(token)); }

private:
    std::shared_ptr<TokenStorageRepository> _storage;
};
