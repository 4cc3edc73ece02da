#include "infrastructure/repositories/deploy_order_repository.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_reply.h"

DeployOrderRepository::DeployOrderRepository(std::shared_ptr<DioClient> dio)
    : _dio(std::move(dio))
{
}

QCoro::Task<std::optional<json::Value>> DeployOrderRepository::createOrder(json::Object body)
{
    auto dio = _dio;
    const HttpResponse response = co_await dio->dio().post(
        webapi::url(u"/webapi/create_order"), json::Value(std::move(body)));
    co_return response.data;
}
