/*
 * Owns the use cases it hands out: it keeps both repositories and one slot per use case, and the
 * slots stay empty until their accessors run.
 */
#pragma once

#include "domain/use_cases/auth_token/get_token_usecase.h"
#include "domain/use_cases/auth_token/remove_token_usecase.h"
#include "domain/use_cases/auth_token/save_token_usecase.h"
#include "domain/use_cases/authentication/sign_in_with_email_and_password_usecase.h"
#include "domain/use_cases/authentication/verify_two_factor_code_usecase.h"

#include <memory>

// The sign-in use cases, each built on first use and the same object from then on.
class UseCaseFactory {
public:
    UseCaseFactory(std::shared_ptr<AuthRepository> authRepository,
        std::shared_ptr<TokenStorageRepository> tokenStorage);

    // These references point at objects the factory owns, so they must not be used after it is
    // destroyed.
    SignInWithEmailAndPasswordUseCase& signInWithEmailAndPassword();
    VerifyTwoFactorCodeUseCase& verifyTwoFactorCode();
    SaveTokenUseCase& saveAuthToken();
    GetTokenUseCase& getAuthToken();
    RemoveTokenUseCase& removeAuthToken();

private:
    std::shared_ptr<AuthRepository> _authRepository;
    std::shared_ptr<TokenStorageRepository> _tokenStorage;
    // The slots are unique_ptr, so the factory cannot be copied and no two factories share a use
    // case.
    std::unique_ptr<SignInWithEmailAndPasswordUseCase> _signIn;
    std::unique_ptr<VerifyTwoFactorCodeUseCase> _verify;
    std::unique_ptr<SaveTokenUseCase> _save;
    std::unique_ptr<GetTokenUseCase> _get;
    std::unique_ptr<RemoveTokenUseCase> _remove;
};
