#pragma once

#include "domain/entities/auth_entity.h"
#include "domain/entities/failure_entity.h"

#include <QCoroTask>
#include <QString>

// The two sign-in calls. Neither throws: every outcome is a Failure with a user text or a value.
class AuthRepository {
public:
    virtual ~AuthRepository() = default;

    virtual QCoro::Task<Result<AuthEntity>> signInWithEmailAndPassword(
        QString email, QString password, QString recaptchaToken)
        = 0;
    virtual QCoro::Task<Result<bool>> verifyTwoFactorCode(QString loginToken, QString code) = 0;
};
