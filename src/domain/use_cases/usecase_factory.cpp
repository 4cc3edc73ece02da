/*
 * Builds the five use cases on demand: each accessor passes its own slot and the matching shared
 * repository to one helper, which creates the object or returns the existing one.
 */
#include "domain/use_cases/usecase_factory.h"

namespace {
template <typename T, typename Collaborator>
T& lazy(std::unique_ptr<T>& slot, const std::shared_ptr<Collaborator>& collaborator)
{
    // Only an empty slot is filled, and without a lock, so two threads must not make the first
    // call together.
    if (!slot)
        slot = std::make_unique<T>(collaborator);
    return *slot;
}
} // namespace

UseCaseFactory::UseCaseFactory(std::shared_ptr<AuthRepository> authRepository,
    std::shared_ptr<TokenStorageRepository> tokenStorage)
    : _authRepository(std::move(authRepository))
    , _tokenStorage(std::move(tokenStorage))
{
}

SignInWithEmailAndPasswordUseCase& UseCaseFactory::signInWithEmailAndPassword()
{
    return lazy(_signIn, _authRepository);
}

VerifyTwoFactorCodeUseCase& UseCaseFactory::verifyTwoFactorCode()
{
    return lazy(_verify, _authRepository);
}

SaveTokenUseCase& UseCaseFactory::saveAuthToken() { return lazy(_save, _tokenStorage); }

GetTokenUseCase& UseCaseFactory::getAuthToken() { return lazy(_get, _tokenStorage); }

RemoveTokenUseCase& UseCaseFactory::removeAuthToken() { return lazy(_remove, _tokenStorage); }
