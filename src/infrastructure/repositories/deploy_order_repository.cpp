/*
 * Posts an order and sorts the result into an outcome that tells the caller whether the order
 * exists, was refused or may have been placed unseen. A response that raises no HttpError is
 * sorted by readReply, while isTransportFailure splits an HttpError into unknown or refused.
 */
#include "infrastructure/repositories/deploy_order_repository.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/webapi_reply.h"

namespace {

DeployOrderOutcome readReply(const HttpResponse& response)
{
    const json::Object* reply = webapi::replyObject(response);
    if (!reply)
        throw DeployOrderException(QStringLiteral("Unexpected server response"));
    // The status is read before the error, so a completed or unverified order counts as such even
    // if the reply also carries an error text.
    const std::optional<QString> status = webapi::status(reply);
    if (status == QStringLiteral("completed"))
        return { DeployOrderOutcome::Kind::placed, {}, std::nullopt };
    if (status == QStringLiteral("unverified"))
        return { DeployOrderOutcome::Kind::unverified, {}, std::nullopt };
    const std::optional<QString> code = webapi::errorText(reply);
    if (code == QStringLiteral("price_not_matching"))
        return { DeployOrderOutcome::Kind::priceChanged, *code,
            json::getNumber(*reply, "new_price") };
    return { DeployOrderOutcome::Kind::refused, code.value_or(QStringLiteral("Unknown error")),
        std::nullopt };
}

} // namespace

DeployOrderRepository::DeployOrderRepository(std::shared_ptr<DioClient> dio)
    : _dio(std::move(dio))
{
}

QCoro::Task<DeployOrderOutcome> DeployOrderRepository::createOrder(DeployOrder order)
{
    auto dio = _dio;
    std::optional<HttpResponse> response;
    try {
        response = co_await dio->dio().post(
            webapi::url(u"/webapi/create_order"), json::Value(deployOrderBody(order)));
    } catch (const HttpError& error) {
        // This test comes before the error text is read: a lost reply reported as refused could
        // lead the user to order twice.
        if (isTransportFailure(error))
            co_return DeployOrderOutcome { DeployOrderOutcome::Kind::unknown, {}, std::nullopt };
        const json::Object* reply
            = error.response() ? webapi::replyObject(*error.response()) : nullptr;
        co_return DeployOrderOutcome { DeployOrderOutcome::Kind::refused,
            webapi::errorText(reply).value_or(QStringLiteral("Request failed")), std::nullopt };
    }
    co_return readReply(*response);
}

bool DeployOrderRepository::isTransportFailure(const HttpError& error)
{
    switch (error.kind()) {
    case HttpError::Kind::connectTimeout:
    case HttpError::Kind::sendTimeout:
    case HttpError::Kind::receiveTimeout:
    case HttpError::Kind::connectionError:
        return true;
    case HttpError::Kind::unknown:
        return !error.response().has_value();
    // Other kinds, such as badResponse, count as an answer, and createOrder reports them as
    // refused.
    default:
        return false;
    }
}
