/*
 * Forwards one sign-in to the shared repository and returns its task, so the outcome is the
 * repository's Result unchanged.
 */
#pragma once

#include "domain/repositories/auth_repository.h"

#include <memory>

class SignInWithEmailAndPasswordUseCase {
public:
    explicit SignInWithEmailAndPasswordUseCase(std::shared_ptr<AuthRepository> repository)
        : _repository(std::move(repository))
    {
    }

    // The caller keeps this use case alive until the task ends.
    QCoro::Task<Result<AuthEntity>> call(QString email, QString password, QString recaptchaToken)
    {
        // Nothing is awaited here: the texts are moved into the repository's own parameters before
        // call returns.
        return _repository->signInWithEmailAndPassword(
            std::move(email), std::move(password), std::move(recaptchaToken));
    }

private:
    std::shared_ptr<AuthRepository> _repository;
};
