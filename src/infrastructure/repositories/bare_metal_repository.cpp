#include "infrastructure/repositories/bare_metal_repository.h"

#include "domain/entities/bm_order_parser.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/session_expiry_interceptor.h"
#include "infrastructure/core/webapi_reply.h"
#include "platform/service_registry.h"

QString BareMetalRepository::malformedReplyText() { return QStringLiteral("Unexpected response"); }

BareMetalRepository::BareMetalRepository(std::shared_ptr<DioClient> dio)
    : _dio(dio ? std::move(dio) : ServiceRegistry::instance().find<DioClient>())
{
    if (!_dio)
        _dio = std::make_shared<DioClient>();
}

QCoro::Task<BareMetalLoad> BareMetalRepository::fetchOrders()
{
    auto dio = _dio;
    BareMetalLoad load;
    std::optional<json::Value> reply;
    try {
        const HttpResponse response
            = co_await dio->dio().post(webapi::url(u"/webapi/bare_metal/get_orders"));
        reply = response.json();
    } catch (const HttpError& failure) {
        // A success reply that ended the session still shows its code as the service wrote it.
        const json::Object* refused = failure.error() == sessionExpiredError && failure.response()
                && failure.response()->isSuccess()
            ? webapi::replyObject(*failure.response())
            : nullptr;
        // A success status whose body is not JSON came through the network fine: the reply
        // itself is wrong, and a connection sentence would send the user to check his network.
        const bool unreadable = failure.kind() == HttpError::Kind::badResponse && failure.response()
            && failure.response()->isSuccess() && !refused;
        if (refused)
            load.error = webapi::errorText(refused).value_or(QStringLiteral("Failed to load"));
        else
            load.error = unreadable ? malformedReplyText() : QString::fromUtf8(failure.what());
        co_return load;
    } catch (...) {
        load.error = QStringLiteral("Network error");
        co_return load;
    }
    const json::Object* object = reply->if_object();
    if (webapi::isOk(object)) {
        const json::Value* list = json::find(*object, "orders");
        if (list && !list->is_array() && !list->is_null()) {
            load.error = malformedReplyText();
            co_return load;
        }
        load.orders = BmOrderParser::parseOrders(*reply);
        if (list && list->is_array())
            load.skipped = int(list->get_array().size()) - int(load.orders->size());
        co_return load;
    }
    load.error = webapi::errorText(object).value_or(QStringLiteral("Failed to load"));
    co_return load;
}
