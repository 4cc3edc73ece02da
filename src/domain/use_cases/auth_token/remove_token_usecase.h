/*
 * Passes a token deletion straight to the shared storage and returns its task, whose failure
 * reaches whoever awaits it.
 */
#pragma once

#include "domain/repositories/token_storage_repository.h"

#include <memory>

class RemoveTokenUseCase {
public:
    explicit RemoveTokenUseCase(std::shared_ptr<TokenStorageRepository> storage)
        : _storage(std::move(storage))
    {
    }

    QCoro::Task<void> call() { return _storage->deleteToken(); }

private:
    std::shared_ptr<TokenStorageRepository> _storage;
};
