#pragma once

class HttpClient;

// Drops the client's transport (open connections close, requests in flight fail with a cancel)
// and installs a fresh one with the platform's ordinary certificate checks. No pinning.
void resetHttpClientAdapter(HttpClient& dio);
