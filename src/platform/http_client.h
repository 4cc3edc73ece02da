#pragma once

#include "platform/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class HttpWire;
class QNetworkAccessManager;

// Header names compare case-insensitively; the first spelling set is kept.
class HttpHeaders {
public:
    using Entry = std::pair<QByteArray, QByteArray>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Entry> entries);

    // Replaces every header of that name.
    void set(const QByteArray& name, const QByteArray& value);
    void remove(QByteArrayView name);
    bool contains(QByteArrayView name) const;
    std::optional<QByteArray> value(QByteArrayView name) const;
    // `other`'s headers replace ours of the same name.
    void merge(const HttpHeaders& other);

    const QList<Entry>& entries() const { return _entries; }
    bool isEmpty() const { return _entries.isEmpty(); }

private:
    QList<Entry> _entries;
};

// A request body: none, a JSON value (sent serialised), raw bytes, or text (sent as UTF-8).
using HttpBody = std::variant<std::monostate, json::Value, QByteArray, QString>;

struct HttpRequestOptions {
    QByteArray method = "GET";
    // An absolute URL, or a path joined to `baseUrl`.
    QString path;
    // Filled from the client's base options when the request enters the client.
    QUrl baseUrl;
    HttpHeaders headers;
    HttpBody body;
    // Per-request values the interceptors read and write ("session_epoch").
    QVariantMap extras;
    // Per-request time-outs; unset takes the client's.
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> sendTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    // Replaces the generic JSON decoding of the reply body, for replies large enough to want a
    // reader of their own; answers nullopt for a body that is not JSON. It runs on a pool
    // thread, so it may touch only what it owns; the request waits for it without blocking.
    // Such a request goes out and its reply comes in on a network thread, not the event loop's;
    // a small read that must not wait for a busy event loop passes json::tryParseReply for that.
    std::function<std::optional<json::Value>(const QByteArray&)> decode;
    // With `decode`: for a large body of announced length, joined in one block as it arrives,
    // called on the network thread each time more of it is in (the block, the bytes in it, the
    // block's size), so that reading may start early. A null block comes before the bytes move
    // or go: whatever reads them must have stopped when the call returns.
    std::function<void(const char* data, qsizetype size, qsizetype capacity)> watchBody;

    // The full URL: `path` when absolute, otherwise `baseUrl` and `path` joined.
    QUrl uri() const;
    bool hasBody() const { return !std::holds_alternative<std::monostate>(body); }
    // For messages: method and URL without query or user information.
    QString describe() const;
};

struct HttpResponse {
    int statusCode = 0;
    QByteArray statusMessage;
    HttpHeaders headers;
    QByteArray rawBody;
    // The body decoded when it is JSON; nullopt for an empty or non-JSON body.
    std::optional<json::Value> data;
    HttpRequestOptions requestOptions;

    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
    // The raw body as text.
    QString text() const { return QString::fromUtf8(rawBody); }
    // Where JSON is required: throw HttpError (badResponse, carrying the raw text) otherwise.
    const json::Value& json() const;
    const json::Object& jsonObject() const;
};

class HttpError : public std::exception {
public:
    enum class Kind {
        connectTimeout,
        sendTimeout,
        receiveTimeout,
        badCertificate,
        badResponse,
        cancel,
        connectionError,
        unknown,
    };

    // `message` is for the log and holds no headers or bodies; what() is what people read.
    HttpError(Kind kind, HttpRequestOptions requestOptions, std::optional<HttpResponse> response,
        QString message, std::optional<QString> error = std::nullopt);

    Kind kind() const { return _kind; }
    const HttpRequestOptions& requestOptions() const { return _requestOptions; }
    HttpRequestOptions& requestOptions() { return _requestOptions; }
    const std::optional<HttpResponse>& response() const { return _response; }
    std::optional<HttpResponse>& response() { return _response; }
    // A value set by whoever raised the error, e.g. "session_expired".
    const std::optional<QString>& error() const { return _error; }
    const QString& message() const { return _message; }
    const char* what() const noexcept override { return _what.c_str(); }

    // For a failure without a reply: whether the request may have reached the service first (it
    // was under way when the connection closed or a send or receive time-out struck). For a
    // write the outcome is then unknown. False when no connection came about.
    bool mayHaveReachedService() const { return _mayHaveReachedService; }
    void setMayHaveReachedService(bool value) { _mayHaveReachedService = value; }

    static QString kindName(Kind kind);

private:
    Kind _kind;
    HttpRequestOptions _requestOptions;
    std::optional<HttpResponse> _response;
    QString _message;
    std::optional<QString> _error;
    std::string _what;
    bool _mayHaveReachedService = false;
};

// One link of the chain. Every step is optional. `onEnter` runs synchronously for every
// interceptor, in list order, the moment a request enters the client, before any request step
// can wait. Request steps run in list order before sending; reply steps on a 2xx reply; error
// steps on a transport failure or an error status. An exception from a request or reply step
// goes straight to the caller, skipping the error steps.
struct HttpInterceptor {
    QString name;
    std::function<void(HttpRequestOptions&)> onEnter;
    std::function<QCoro::Task<HttpRequestOptions>(HttpRequestOptions)> onRequest;
    std::function<QCoro::Task<HttpResponse>(HttpResponse)> onResponse;
    std::function<QCoro::Task<HttpError>(HttpError)> onError;
};

struct HttpBaseOptions {
    QUrl baseUrl;
    HttpHeaders headers;
    // Zero: no time-out.
    std::chrono::milliseconds connectTimeout { 0 };
    std::chrono::milliseconds sendTimeout { 0 };
    std::chrono::milliseconds receiveTimeout { 0 };
};

// An HTTP client over one long-lived QNetworkAccessManager, with ordered interceptors.
// Redirects are never followed and cookies are neither stored nor sent.
class HttpClient final : public QObject {
    Q_OBJECT

public:
    explicit HttpClient(HttpBaseOptions options, QObject* parent = nullptr);
    ~HttpClient() override;

    const HttpBaseOptions& options() const { return _options; }

    QCoro::Task<HttpResponse> request(HttpRequestOptions options);
    QCoro::Task<HttpResponse> get(QString path, HttpBody body = {});
    QCoro::Task<HttpResponse> post(QString path, HttpBody body = {});

    // Appends an interceptor; the id removes it again.
    int addInterceptor(HttpInterceptor interceptor);
    void removeInterceptor(int id);
    QStringList interceptorNames() const;

    // Aborts every request in flight (each fails with a cancel), also those still in their
    // request steps, and replaces the manager. Base options and interceptors stay.
    void reset();

    // The current manager; reset() replaces it.
    QNetworkAccessManager* manager() const;

private:
    struct Entry {
        int id;
        std::shared_ptr<const HttpInterceptor> interceptor;
    };

    HttpBaseOptions _options;
    // Sends each request once its request steps are done.
    std::unique_ptr<HttpWire> _wire;
    std::vector<Entry> _interceptors;
    int _nextInterceptorId = 1;
    // Raised by every reset; a request that entered under an older value is cancelled.
    quint64 _generation = 0;
};
