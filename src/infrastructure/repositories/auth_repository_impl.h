#pragma once

#include "domain/repositories/auth_repository.h"

#include <memory>

class WebApiDioClient;

// The sign-in calls over the web-API client. The bodies are sent as JSON texts.
class AuthRepositoryImpl final : public AuthRepository {
public:
    explicit AuthRepositoryImpl(std::shared_ptr<WebApiDioClient> client);

    QCoro::Task<Result<AuthEntity>> signInWithEmailAndPassword(
        QString email, QString password, QString recaptchaToken) override;
    QCoro::Task<Result<bool>> verifyTwoFactorCode(QString loginToken, QString code) override;

private:
    // The user text for a service error code.
    static QString _mapErrorMessage(const QString& code);

    std::shared_ptr<WebApiDioClient> _client;
};
