#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class DioClient;

// What the service answered to a request for a new two-factor secret.
struct TwoFactorSetup {
    enum class Kind { setupReady, alreadyActive, refused };
    Kind kind = Kind::refused;
    // setupReady: the otpauth link ("new_2fa"), exact.
    QString link;
    // refused: the service's "error" in its text form; none when it named none.
    std::optional<QString> error;
};

// What the service answered to a code that turns two-factor sign-in on or off.
struct TwoFactorAnswer {
    bool accepted = false;
    // Not accepted: the service's "error" in its text form; none when it named none.
    std::optional<QString> error;
};

// The account's two-factor calls. Transport failures and error statuses throw HttpError, but a code
// whose reply was lost after it went out throws OutcomeUnknownException: the service may have
// turned two-factor sign-in on or off. Every reply that arrives is answered.
class TwoFactorRepository {
public:
    explicit TwoFactorRepository(std::shared_ptr<DioClient> dio);

    // Whether two-factor sign-in is on; none for a refused or unreadable reply.
    QCoro::Task<std::optional<bool>> fetchStatus();
    // Asks for a new secret (an empty activation code).
    QCoro::Task<TwoFactorSetup> startEnable();
    QCoro::Task<TwoFactorAnswer> enable(QString code);
    QCoro::Task<TwoFactorAnswer> disable(QString code);

private:
    QCoro::Task<TwoFactorAnswer> _sendCode(QStringView path, QString code, QString lost);

    std::shared_ptr<DioClient> _dio;
};
