#pragma once

#include "platform/json.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class DioClient;

// Quick deploy's order call. The body carries generated passwords in "env": it is never logged.
class DeployOrderRepository {
public:
    explicit DeployOrderRepository(std::shared_ptr<DioClient> dio);

    // Posts "/webapi/create_order"; answers the 2xx reply's JSON body (none when it is not JSON).
    // Any other status or a failed request throws HttpError, which carries the reply it got.
    QCoro::Task<std::optional<json::Value>> createOrder(json::Object body);

private:
    std::shared_ptr<DioClient> _dio;
};
