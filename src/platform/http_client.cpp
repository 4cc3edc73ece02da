/*
 * Runs HTTP requests through an ordered chain of interceptors and ends each in a response or a
 * thrown HttpError. get() and post() only fill in options; request() lays them over the client's
 * base options, runs the enter and request steps, hands the result to the wire, then passes a 2xx
 * reply through the reply steps or a failure through the error steps. Requests share the
 * interceptor list and the generation counter, so request() copies both on entry and compares the
 * generation again before sending. Header lookup, URL joining and error wording support that path.
 */
#include "platform/http_client.h"

#include "platform/http_wire.h"
#include "platform/logging.h"

// ---- HttpHeaders ----

HttpHeaders::HttpHeaders(std::initializer_list<Entry> entries)
{
    for (const Entry& entry : entries)
        set(entry.first, entry.second);
}

void HttpHeaders::set(const QByteArray& name, const QByteArray& value)
{
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        if (_entries[i].first.compare(name, Qt::CaseInsensitive) == 0) {
            _entries[i].second = value;
            // Drop any later duplicates of the same name.
            for (qsizetype j = _entries.size() - 1; j > i; --j) {
                // Walking from the end keeps the indexes still to visit valid after a removal.
                if (_entries[j].first.compare(name, Qt::CaseInsensitive) == 0)
                    _entries.removeAt(j);
            }
            return;
        }
    }
    _entries.append({ name, value });
}

void HttpHeaders::remove(QByteArrayView name)
{
    _entries.removeIf(
        [name](const Entry& entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
}

bool HttpHeaders::contains(QByteArrayView name) const { return value(name).has_value(); }

// Gives a copy of the first match. A header set to an empty value still yields an engaged
// optional, so contains() is true for it.
std::optional<QByteArray> HttpHeaders::value(QByteArrayView name) const
{
    for (const Entry& entry : _entries) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return std::nullopt;
}

void HttpHeaders::merge(const HttpHeaders& other)
{
    for (const Entry& entry : other._entries)
        set(entry.first, entry.second);
}

// ---- HttpRequestOptions / HttpResponse / HttpError ----

QUrl HttpRequestOptions::uri() const
{
    const QUrl direct(path);
    if (direct.isValid() && !direct.isRelative() && !direct.host().isEmpty())
        return direct;
    QString base = baseUrl.toString();
    // Trimming here and prefixing below settle the slash at the seam: base "/api/" with path
    // "items" gives "/api/items", "?page=2" gives "/api?page=2", and an empty path gives "/api".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QString tail = path;
    if (!tail.isEmpty() && !tail.startsWith(QLatin1Char('/')) && !tail.startsWith(QLatin1Char('?')))
        tail.prepend(QLatin1Char('/'));
    return QUrl(base + tail);
}

QString HttpRequestOptions::describe() const
{
    return QString::fromLatin1(method) + QLatin1Char(' ')
        + uri().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

namespace {

const Logger& httpLog()
{
    static const Logger logger(QStringLiteral("Http"));
    return logger;
}

// What a person reads: the kind of failure, never the request, the method or Qt's names.
QString failureSentence(HttpError::Kind kind, const std::optional<HttpResponse>& response,
    const std::optional<QString>& error)
{
    using Kind = HttpError::Kind;
    // Tested before the kind, so this tag wins over whatever kind the error has; an unset optional
    // compares unequal.
    if (error == QLatin1String("session_expired"))
        return QStringLiteral("Your session has ended. Please sign in again.");
    switch (kind) {
    case Kind::connectTimeout:
    case Kind::sendTimeout:
    case Kind::receiveTimeout:
        return QStringLiteral("The service did not answer in time.");
    case Kind::badCertificate:
        return QStringLiteral("The service's certificate could not be verified.");
    case Kind::badResponse:
        // badResponse covers two cases: an error status such as 503 is named in the sentence,
        // while a 200 whose body json() rejected falls through to the next one.
        if (response && response->statusCode > 0 && !response->isSuccess())
            return QStringLiteral("The service answered with an error (%1).")
                .arg(response->statusCode);
        return QStringLiteral("The service sent a reply that could not be read.");
    case Kind::cancel:
        return QStringLiteral("The request was cancelled.");
    case Kind::connectionError:
    case Kind::unknown:
        break;
    }
    return QStringLiteral("Could not reach the service. Check your connection and try again.");
}

// The request, the method and Qt's name for the failure go to the log only.
void logFailure(const HttpError& error)
{
    QString detail = HttpError::kindName(error.kind()) + QStringLiteral(": ") + error.message();
    if (error.error())
        detail += QStringLiteral(" [") + *error.error() + QLatin1Char(']');
    const LogLevel level
        = error.kind() == HttpError::Kind::cancel ? LogLevel::Fine : LogLevel::Warning;
    httpLog().log(level, QStringLiteral("Request failed: ") + QString::fromUtf8(error.what()),
        std::move(detail));
}

QString excerpt(const QByteArray& raw)
{
    constexpr qsizetype limit = 200;
    QString text = QString::fromUtf8(raw.left(limit));
    if (raw.size() > limit)
        text += QStringLiteral("…");
    return text;
}
} // namespace

// The reference points into this response and must not outlive it.
const json::Value& HttpResponse::json() const
{
    if (!data) {
        HttpError error(HttpError::Kind::badResponse, requestOptions, *this,
            QStringLiteral("Reply is not JSON (HTTP %1): %2")
                .arg(statusCode)
                .arg(excerpt(rawBody)));
        // request() logs only errors that come out of its error steps. This one arises later, or
        // in a reply step whose exceptions bypass them, so it is logged here.
        logFailure(error);
        throw error;
    }
    return *data;
}

const json::Object& HttpResponse::jsonObject() const
{
    const json::Value& value = json();
    if (!value.is_object()) {
        HttpError error(HttpError::Kind::badResponse, requestOptions, *this,
            QStringLiteral("Reply is not a JSON object (HTTP %1): %2")
                .arg(statusCode)
                .arg(excerpt(rawBody)));
        logFailure(error);
        throw error;
    }
    return value.get_object();
}

HttpError::HttpError(Kind kind, HttpRequestOptions requestOptions,
    std::optional<HttpResponse> response, QString message, std::optional<QString> error)
    : _kind(kind)
    , _requestOptions(std::move(requestOptions))
    , _response(std::move(response))
    , _message(std::move(message))
    , _error(std::move(error))
{
    // Built from the members because the parameters have been moved from, and kept as a string
    // because what() returns a pointer into it. Changing the response through the mutable accessor
    // later does not reword it.
    _what = failureSentence(_kind, _response, _error).toStdString();
}

QString HttpError::kindName(Kind kind)
{
    switch (kind) {
    case Kind::connectTimeout:
        return QStringLiteral("connectTimeout");
    case Kind::sendTimeout:
        return QStringLiteral("sendTimeout");
    case Kind::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case Kind::badCertificate:
        return QStringLiteral("badCertificate");
    case Kind::badResponse:
        return QStringLiteral("badResponse");
    case Kind::cancel:
        return QStringLiteral("cancel");
    case Kind::connectionError:
        return QStringLiteral("connectionError");
    case Kind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// ---- HttpClient ----

namespace {

// The built-in step every client has: a body without a content type gets one.
QCoro::Task<HttpRequestOptions> implyContentType(HttpRequestOptions options)
{
    // Base headers are merged in by now, so a content type from there counts too. A request
    // without a body matches no branch and gets none.
    if (!options.headers.contains("content-type")) {
        if (std::holds_alternative<json::Value>(options.body))
            options.headers.set("content-type", "application/json");
        else if (std::holds_alternative<QString>(options.body))
            options.headers.set("content-type", "text/plain; charset=utf-8");
        else if (std::holds_alternative<QByteArray>(options.body))
            options.headers.set("content-type", "application/octet-stream");
    }
    co_return options;
}

} // namespace

HttpClient::HttpClient(HttpBaseOptions options, QObject* parent)
    : QObject(parent)
    , _options(std::move(options))
    , _wire(std::make_unique<HttpWire>())
{
    // Added first, it runs before the request steps of interceptors added later, which can
    // therefore see or replace the header.
    HttpInterceptor contentType;
    contentType.name = QStringLiteral("content-type");
    contentType.onRequest = implyContentType;
    addInterceptor(std::move(contentType));
}

// The wire's end aborts what is in flight.
HttpClient::~HttpClient() = default;

QNetworkAccessManager* HttpClient::manager() const { return _wire->manager(); }

int HttpClient::addInterceptor(HttpInterceptor interceptor)
{
    const int id = _nextInterceptorId++;
    // Shared ownership lets a running request keep its interceptors after removeInterceptor()
    // drops them from the list.
    _interceptors.push_back(
        { id, std::make_shared<const HttpInterceptor>(std::move(interceptor)) });
    return id;
}

void HttpClient::removeInterceptor(int id)
{
    std::erase_if(_interceptors, [id](const Entry& entry) { return entry.id == id; });
}

QStringList HttpClient::interceptorNames() const
{
    QStringList names;
    for (const Entry& entry : _interceptors)
        names.append(entry.interceptor->name);
    return names;
}

void HttpClient::reset()
{
    // The counter stops requests still in their request steps, which the wire does not know of
    // yet; the wire aborts those already sent.
    ++_generation;
    _wire->reset();
}

QCoro::Task<HttpResponse> HttpClient::get(QString path, HttpBody body)
{
    HttpRequestOptions options;
    options.method = "GET";
    options.path = std::move(path);
    options.body = std::move(body);
    return request(std::move(options));
}

QCoro::Task<HttpResponse> HttpClient::post(QString path, HttpBody body)
{
    HttpRequestOptions options;
    options.method = "POST";
    options.path = std::move(path);
    options.body = std::move(body);
    return request(std::move(options));
}

QCoro::Task<HttpResponse> HttpClient::request(HttpRequestOptions options)
{
    // The client may be destroyed while a step waits, so after the first co_await only self, the
    // chain and locals may be used, not members through this.
    QPointer<HttpClient> self(this);
    const quint64 generation = _generation;
    // The chain as it stands now: a reset during the request does not change its steps.
    std::vector<std::shared_ptr<const HttpInterceptor>> chain;
    chain.reserve(_interceptors.size());
    for (const Entry& entry : _interceptors)
        chain.push_back(entry.interceptor);

    options.baseUrl = _options.baseUrl;
    HttpHeaders headers = _options.headers;
    // The request's values win, but a name the base also has keeps the base's spelling and
    // position.
    headers.merge(options.headers);
    options.headers = std::move(headers);
    // Tests whether a value is set, not whether it is zero: a request with 0 ms keeps it and so
    // switches off a client time-out of, say, 5000 ms.
    if (!options.connectTimeout)
        options.connectTimeout = _options.connectTimeout;
    if (!options.sendTimeout)
        options.sendTimeout = _options.sendTimeout;
    if (!options.receiveTimeout)
        options.receiveTimeout = _options.receiveTimeout;

    for (const auto& interceptor : chain) {
        if (interceptor->onEnter)
            interceptor->onEnter(options);
    }
    for (const auto& interceptor : chain) {
        if (interceptor->onRequest)
            options = co_await interceptor->onRequest(std::move(options));
    }

    // Nothing may wait between this check and the use of self below. The cancel thrown here
    // bypasses the error steps and the log.
    if (!self || self->_generation != generation)
        throw HttpWire::cancelled(std::move(options));

    // Failures come back as a value, and an error status such as 404 counts as one, with its reply
    // inside. What send() throws, such as a cancel when a reset strikes while a large body is
    // being read, bypasses the error steps.
    HttpOutcome outcome = co_await self->_wire->send(std::move(options));

    if (auto* response = std::get_if<HttpResponse>(&outcome)) {
        HttpResponse result = std::move(*response);
        for (const auto& interceptor : chain) {
            if (interceptor->onResponse)
                result = co_await interceptor->onResponse(std::move(result));
        }
        co_return result;
    }
    HttpError error = std::get<HttpError>(std::move(outcome));
    // Same order as the request steps, not reversed. A step can exchange the error but not turn it
    // into a response; the log gets the final one.
    for (const auto& interceptor : chain) {
        if (interceptor->onError)
            error = co_await interceptor->onError(std::move(error));
    }
    logFailure(error);
    throw error;
}
