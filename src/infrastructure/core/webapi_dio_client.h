#pragma once

#include "platform/http_client.h"

#include <QCoroTask>

#include <memory>
#include <vector>

// The client of the sign-in, key and onboarding repositories: paths relative to "/webapi" on the
// web host. It never adds the token; callers that need it put it in their body.
class WebApiDioClient {
public:
    WebApiDioClient();

    HttpClient& dio() const { return *_dio; }
    QCoro::Task<void> reset();

private:
    void _build();
    void _attachInterceptors(HttpClient& dio);

    HttpHeaders _defaultHeaders;
    std::unique_ptr<HttpClient> _dio;
    std::vector<int> _attached;
};
