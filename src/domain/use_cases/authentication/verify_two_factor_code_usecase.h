#pragma once

#include "domain/repositories/auth_repository.h"

#include <memory>

class VerifyTwoFactorCodeUseCase {
public:
    explicit VerifyTwoFactorCodeUseCase(std::shared_ptr<AuthRepository> repository)
        : _repository(std::move(repository))
    {
    }

    // The caller keeps this use case alive until the task ends.
    QCoro::Task<Result<bool>> call(QString loginToken, QString code)
    {
        return _repository->verifyTwoFactorCode(std::move(loginToken), std::move(code));
    }

private:
    std::shared_ptr<AuthRepository> _repository;
};
