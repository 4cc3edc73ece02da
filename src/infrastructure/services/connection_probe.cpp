#include "infrastructure/services/connection_probe.h"

#include "infrastructure/core/dio_client.h"
#include "platform/service_hosts.h"
#include "platform/service_registry.h"

namespace ConnectionProbe {

QString path() { return QStringLiteral("/v1/marketplace"); }

QCoro::Task<bool> probe(
    std::chrono::milliseconds sendTimeout, std::chrono::milliseconds receiveTimeout)
{
    bool connected = false;
    try {
        auto client = ServiceRegistry::instance().get<DioClient>();
        HttpRequestOptions options;
        options.method = "POST";
        options.path = ServiceHosts::publicApiUrl(path()).toString();
        options.sendTimeout = sendTimeout;
        options.receiveTimeout = receiveTimeout;
        const HttpResponse response = co_await client->dio().request(std::move(options));
        connected = response.statusCode >= 200 && response.statusCode <= 499;
    } catch (const HttpError& error) {
        // The client raises every status outside 2xx; up to 499 the service still answered.
        // A 2xx turned into an error, or one carrying an error value, came from an interceptor.
        const auto& response = error.response();
        connected = error.kind() == HttpError::Kind::badResponse && response
            && !response->isSuccess() && !error.error() && response->statusCode >= 200
            && response->statusCode <= 499;
    } catch (...) {
        // Any other failure, a missing client included, shows offline.
        connected = false;
    }
    co_return connected;
}

} // namespace ConnectionProbe
