/*
 * Delegates to the client's own reset; the HttpClient object itself stays.
 */
#include "infrastructure/core/tls_pinning.h"

#include "platform/http_client.h"

void resetHttpClientAdapter(HttpClient& dio) { dio.reset(); }
