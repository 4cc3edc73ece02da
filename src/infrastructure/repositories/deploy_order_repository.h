#pragma once

#include "infrastructure/repositories/deploy_order_body.h"
#include "platform/app_exception.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class DioClient;
class HttpError;

// What became of an order.
struct DeployOrderOutcome {
    enum class Kind {
        // The service created the order ("completed").
        placed,
        // The order exists but waits for verification ("unverified").
        unverified,
        // A 2xx refusal "price_not_matching"; `newPrice` is the price asked now, when given.
        priceChanged,
        // Refused: `code` is the service's code, "Unknown error" for a 2xx refusal that names
        // none and "Request failed" for an error status that names none.
        refused,
        // The request did not complete: it may or may not have reached the service.
        unknown,
    };
    Kind kind = Kind::refused;
    QString code;
    std::optional<double> newPrice;
};

// A 2xx reply that is not an object.
class DeployOrderException : public AppException {
public:
    using AppException::AppException;
};

// Quick deploy's order call. The order goes out once: a lost reply is never sent again here.
class DeployOrderRepository {
public:
    explicit DeployOrderRepository(std::shared_ptr<DioClient> dio);

    // Posts "/webapi/create_order". Throws DeployOrderException for an unreadable 2xx reply;
    // other failures than HttpError pass unchanged.
    QCoro::Task<DeployOrderOutcome> createOrder(DeployOrder order);

    // Whether the failure left no reply to read: time-outs, a lost connection, an unknown error
    // without a reply.
    static bool isTransportFailure(const HttpError& error);

private:
    std::shared_ptr<DioClient> _dio;
};
