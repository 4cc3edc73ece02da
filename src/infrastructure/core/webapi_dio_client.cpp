/*
 * Builds the client rooted at "/webapi" on the web host, with the same default headers and
 * time-outs as DioClient but no token step. Its expiry interceptor reports to DioClient's
 * controller, so listeners need only one stream.
 */
#include "infrastructure/core/webapi_dio_client.h"

#include "infrastructure/core/dio_client.h"
#include "infrastructure/core/tls_pinning.h"
#include "infrastructure/repositories/token_storage_repository_impl.h"
#include "platform/service_hosts.h"

WebApiDioClient::WebApiDioClient()
    : _defaultHeaders(defaultApiHeaders())
{
    _build();
}

void WebApiDioClient::_build()
{
    QUrl baseUrl = ServiceHosts::webHost();
    baseUrl.setPath(QStringLiteral("/webapi"));
    _dio = std::make_unique<HttpClient>(apiBaseOptions(baseUrl, _defaultHeaders));
    _attachInterceptors(*_dio);
}

void WebApiDioClient::_attachInterceptors(HttpClient& dio)
{
    _attached.push_back(dio.addInterceptor(buildHeaderScrubInterceptor(QStringLiteral("scrub"))));
    _attached.push_back(dio.addInterceptor(buildSessionExpiryInterceptor(
        std::make_shared<DeferredTokenStorage>(), DioClient::sessionExpired())));
}

QCoro::Task<void> WebApiDioClient::reset()
{
    resetHttpClientAdapter(*_dio);
    // Old interceptors come off before new ones go on; otherwise each reset would leave one more
    // pair attached.
    for (int id : std::exchange(_attached, {}))
        _dio->removeInterceptor(id);
    _attachInterceptors(*_dio);
    co_return;
}
