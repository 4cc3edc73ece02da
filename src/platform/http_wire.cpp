#include "platform/http_wire.h"

#include "platform/http_body_join.h"
#include "platform/launch_trace.h"
#include "platform/service_text.h"
#include "platform/worker_thread.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <cstring>
#include <limits>

namespace {

// One request on the wire. What the reply said is copied out when it finishes, so the reply
// can go at once; the awaiting coroutine is resumed later from the event loop.
struct Pending {
    QPointer<QNetworkReply> reply;
    // Set for a request on the network thread: the body is decoded as soon as it is in, without
    // waiting for the event loop's thread, and the request resumes with what came of it.
    std::function<std::optional<json::Value>(const QByteArray&)> decodeAtOnce;
    http_body::BodyJoin::Watch watchBody;
    std::optional<http_body::Decoded> decoded;
    std::coroutine_handle<> waiter;
    bool done = false;
    bool connected = false;
    bool sent = false;
    // Qt reports requestSent once the headers are out; a body is done when its upload is.
    bool hasUpload = false;
    // A request with an empty body of its own, of which Qt reports nothing before the reply.
    bool silent = false;
    // Qt reported bytes of the request on their way.
    bool wentOut = false;
    std::optional<HttpError::Kind> abortedAs;
    std::chrono::milliseconds connectTimeout { 0 };
    std::chrono::milliseconds sendTimeout { 0 };
    std::chrono::milliseconds receiveTimeout { 0 };
    QTimer connectTimer;
    QTimer sendTimer;
    QTimer receiveTimer;

    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray reason;
    HttpHeaders headers;
    QByteArray body;
    // A decoded reply's body as Qt handed it over, joined off the event loop's thread: at the
    // end, or as it arrives when it is large.
    QByteArrayList pieces;
    std::shared_ptr<http_body::BodyJoin> join;
    // A slice of the gathered body is to be taken on the next turn.
    bool sliceQueued = false;

    // `announced`: the body's announced length, which lets a first piece start a join.
    void takePiece(QByteArray piece, qint64 announced = 0)
    {
        if (!join && pieces.isEmpty() && announced >= http_body::BodyJoin::threshold
            && announced > piece.size())
            join = std::make_shared<http_body::BodyJoin>(announced);
        if (!join) {
            pieces.append(std::move(piece));
            return;
        }
        http_body::decoders().start(
            [join = join, piece = std::move(piece)]() mutable { join->append(piece); });
    }

    // On the network thread: all the reply holds, read straight into the join when the body is
    // large, so that no piece is made there (the pieces a thread makes stay in its own heap).
    void takeAll(QNetworkReply& from, qint64 announced = 0)
    {
        if (!join && pieces.isEmpty() && announced >= http_body::BodyJoin::threshold
            && announced > from.bytesAvailable())
            join = std::make_shared<http_body::BodyJoin>(announced, std::exchange(watchBody, {}));
        if (join) {
            join->appendFrom(from);
            return;
        }
        if (from.bytesAvailable() > 0)
            pieces.append(from.read(from.bytesAvailable()));
    }

    void stopTimers()
    {
        connectTimer.stop();
        sendTimer.stop();
        receiveTimer.stop();
    }
    static void arm(QTimer& timer, std::chrono::milliseconds timeout)
    {
        if (timeout.count() > 0)
            timer.start(timeout);
    }
    void markConnected()
    {
        if (connected)
            return;
        connected = true;
        connectTimer.stop();
        if (!sent)
            arm(sendTimer, sendTimeout);
    }
    // Upload progress: the send time-out counts from the last bytes that went out.
    void markUploading()
    {
        markConnected();
        if (sent)
            return;
        sendTimer.stop();
        arm(sendTimer, sendTimeout);
    }
    void markSent()
    {
        markConnected();
        if (sent)
            return;
        sent = true;
        sendTimer.stop();
        arm(receiveTimer, receiveTimeout);
    }
    // Bytes of the reply arrived: the receive time-out counts from the last of them.
    void markActivity()
    {
        markSent();
        receiveTimer.stop();
        arm(receiveTimer, receiveTimeout);
    }
    void abortAs(HttpError::Kind kind)
    {
        if (!abortedAs)
            abortedAs = kind;
        if (reply)
            reply->abort();
    }
};

struct PendingAwaiter {
    std::shared_ptr<Pending> pending;
    bool await_ready() const noexcept { return pending->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { pending->waiter = handle; }
    void await_resume() const noexcept { }
};

void resume(const std::shared_ptr<Pending>& pending)
{
    pending->done = true;
    if (auto handle = std::exchange(pending->waiter, {}))
        handle.resume();
}

// The body of every request but a GET or HEAD without one: Qt may read it only once. When a
// connection closes before the reply, Qt's HTTP layer sends the request again, on a fresh or a
// kept-alive connection alike, POST included, and a write the service already carried out would be
// carried out twice. Before that Qt rewinds the body; a body that will not rewind fails the reply
// instead (ContentReSendError). Qt sends a request without a body of its own again without
// asking, so an empty one gets one too.
class SendOnceBody final : public QIODevice {
public:
    explicit SendOnceBody(QByteArray data)
        : _data(std::move(data))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    // Goes with the reply that sends it.
    void attachTo(QNetworkReply* reply)
    {
        setParent(reply);
        _reply = reply;
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return _data.size(); }
    bool seek(qint64 position) override
    {
        // Qt also rewinds on a 307 or 308 answer, redirect followed or not; we follow none, and
        // the service has answered.
        const int status
            = _reply ? _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
        if (status != 307 && status != 308)
            return false;
        if (position < 0 || position > _data.size() || !QIODevice::seek(position))
            return false;
        _offset = position;
        return true;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, _data.size() - _offset);
        if (count <= 0)
            return 0;
        std::memcpy(data, _data.constData() + _offset, size_t(count));
        _offset += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray _data;
    qint64 _offset = 0;
    QPointer<QNetworkReply> _reply;
};

QByteArray encodeBody(const HttpBody& body)
{
    if (const auto* value = std::get_if<json::Value>(&body))
        return json::serialize(*value);
    if (const auto* bytes = std::get_if<QByteArray>(&body))
        return *bytes;
    if (const auto* text = std::get_if<QString>(&body))
        return text->toUtf8();
    return {};
}

// What the reply holds, up to `most` bytes. Asked for exactly what one block in its buffer holds,
// QIODevice hands that block over instead of copying it (readAll always copies); the reply's
// buffer usually holds the one block Qt's network thread just handed it.
QByteArray takeAvailable(QNetworkReply& reply, qint64 most = std::numeric_limits<qint64>::max())
{
    return reply.read(std::min(reply.bytesAvailable(), most));
}

// While the event loop's thread is busy, Qt gathers the blocks that come and reports them once;
// copying tens of megabytes out of them at once (into fresh pages) held the thread for a tenth
// of a second and more. What is gathered is taken a slice per turn of the event loop.
constexpr qint64 takeSlice = 1024 * 1024;

// Takes a slice of what the reply holds, and the next slice on the next turn while more is left.
// Qt may report new blocks several times a turn; a slice already due takes them on its turn.
void takeSome(const std::shared_ptr<Pending>& pending, QNetworkReply* reply)
{
    if (pending->decodeAtOnce) {
        pending->takeAll(*reply, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
        return;
    }
    if (pending->sliceQueued || reply->bytesAvailable() <= 0)
        return;
    pending->takePiece(takeAvailable(*reply, takeSlice),
        reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    if (reply->bytesAvailable() > 0) {
        pending->sliceQueued = true;
        QTimer::singleShot(0, reply, [pending, reply] {
            pending->sliceQueued = false;
            takeSome(pending, reply);
        });
    }
}

// After the reply finished: takes what is left a slice per turn, then lets the reply go and
// resumes the request. A reply deleted meanwhile (a reset drops its manager) resumes it too.
// `turns` lives on the reply's thread as long as that thread runs.
void takeRestAndResume(
    const std::shared_ptr<Pending>& pending, QPointer<QNetworkReply> reply, QObject* turns)
{
    if (reply && reply->isOpen() && pending->decodeAtOnce)
        pending->takeAll(*reply);
    if (reply && reply->isOpen() && reply->bytesAvailable() > takeSlice) {
        pending->takePiece(takeAvailable(*reply, takeSlice));
        QTimer::singleShot(
            0, turns, [pending, reply, turns] { takeRestAndResume(pending, reply, turns); });
        return;
    }
    if (reply) {
        if (reply->isOpen()) {
            QByteArray rest = takeAvailable(*reply);
            if (!rest.isEmpty())
                pending->takePiece(std::move(rest));
        }
        reply->deleteLater();
    }
    const auto resumeLater = [pending] {
        // QCoro 0.8 would resume inside this signal; go through the event loop instead.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [pending] { resume(pending); }, Qt::QueuedConnection);
    };
    if (!pending->decodeAtOnce || pending->abortedAs
        || (!pending->join && pending->pieces.isEmpty())) {
        resumeLater();
        return;
    }
    http_body::decoders().start([pending, resumeLater, pieces = std::exchange(pending->pieces, {}),
                                    join = std::exchange(pending->join, {})]() mutable {
        pending->decoded = http_body::decodeNow(pending->decodeAtOnce, std::move(pieces), join);
        resumeLater();
    });
}

QObject* networkContext();

// A request's state is let go on the thread its timers live on: a timer must not be destroyed
// from another one.
void dropPending(Pending* pending)
{
    QThread* home = pending->connectTimer.thread();
    if (home == QThread::currentThread() || !home || !home->isRunning()) {
        delete pending;
        return;
    }
    QMetaObject::invokeMethod(networkContext(), [pending] { delete pending; });
}

std::shared_ptr<Pending> makePending(const HttpRequestOptions& options)
{
    std::shared_ptr<Pending> pending(new Pending, dropPending);
    pending->connectTimeout = options.connectTimeout.value_or(std::chrono::milliseconds(0));
    pending->sendTimeout = options.sendTimeout.value_or(std::chrono::milliseconds(0));
    pending->receiveTimeout = options.receiveTimeout.value_or(std::chrono::milliseconds(0));
    for (QTimer* timer : { &pending->connectTimer, &pending->sendTimer, &pending->receiveTimer })
        timer->setSingleShot(true);
    return pending;
}

// Sends the request on `manager`'s thread, which must be the calling one; `turns` lives there.
void dispatch(const std::shared_ptr<Pending>& pending, QNetworkAccessManager* manager,
    const HttpRequestOptions& options, QObject* turns)
{
    QNetworkRequest request(options.uri());
    // The auth header must never follow a redirect to another host.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : options.headers.entries())
        request.setRawHeader(name, value);

    const QByteArray method = options.method.toUpper();
    QNetworkReply* reply = nullptr;
    if (!options.hasBody() && method == "GET")
        reply = manager->get(request);
    else if (!options.hasBody() && method == "HEAD")
        reply = manager->head(request);
    else {
        // Also a GET with a body: get() would drop it.
        QByteArray data = encodeBody(options.body);
        pending->hasUpload = !data.isEmpty();
        // Some servers want to be told that a body is empty.
        request.setHeader(QNetworkRequest::ContentLengthHeader, data.size());
        auto* body = new SendOnceBody(std::move(data));
        reply = manager->sendCustomRequest(request, method, body);
        body->attachTo(reply);
        // Qt reports nothing of an empty body until the reply comes: there is no telling when
        // the request connected or went out, so all of the wait counts as waiting for the reply.
        pending->silent = !pending->hasUpload;
    }
    pending->reply = reply;
    // For the benchmarks that time a click to its rows: when the request went to Qt, and when
    // the last byte of its reply came.
    const QByteArray tracedPath
        = LaunchTrace::enabled() ? options.uri().path().toUtf8() : QByteArray();
    if (LaunchTrace::enabled())
        LaunchTrace::event("http-request", tracedPath.constData());

    Pending* raw = pending.get();
    QObject::connect(&pending->connectTimer, &QTimer::timeout, reply,
        [raw] { raw->abortAs(HttpError::Kind::connectTimeout); });
    QObject::connect(&pending->sendTimer, &QTimer::timeout, reply,
        [raw] { raw->abortAs(HttpError::Kind::sendTimeout); });
    QObject::connect(&pending->receiveTimer, &QTimer::timeout, reply,
        [raw] { raw->abortAs(HttpError::Kind::receiveTimeout); });

    QObject::connect(
        reply, &QNetworkReply::uploadProgress, reply, [pending](qint64 sent, qint64 total) {
            if (sent <= 0)
                return;
            pending->wentOut = true;
            if (sent == total)
                pending->markSent();
            else
                pending->markUploading();
        });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [pending] {
        pending->wentOut = true;
        if (pending->hasUpload)
            pending->markUploading();
        else
            pending->markSent();
    });
    QObject::connect(
        reply, &QNetworkReply::encrypted, reply, [pending] { pending->markConnected(); });
    QObject::connect(
        reply, &QNetworkReply::metaDataChanged, reply, [pending] { pending->markActivity(); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
        [pending](qint64, qint64) { pending->markActivity(); });

    {
        // A body is taken as it comes, half a megabyte at most at a time (the transfer waits
        // while the reply's buffer is full), in the blocks Qt filled on its own thread where it
        // can: the event loop's thread copies little of it, and joins none of a large one.
        constexpr qint64 readBuffer = 512 * 1024;
        reply->setReadBufferSize(readBuffer);
        // Set only here, the limit did not reach Qt's own network thread, which then read each
        // body whole into blocks of its own: fresh memory on every refresh of a long list. Set
        // again a turn later, once the request is under way, it holds there too, and that
        // thread reads a piece at a time into the blocks it used for the piece before.
        QMetaObject::invokeMethod(
            reply, [reply] { reply->setReadBufferSize(readBuffer); }, Qt::QueuedConnection);
        QObject::connect(reply, &QNetworkReply::readyRead, reply,
            [pending, reply] { takeSome(pending, reply); });
    }
    QObject::connect(reply, &QNetworkReply::finished, reply, [pending, reply, turns, tracedPath] {
        if (LaunchTrace::enabled())
            LaunchTrace::event("http-reply", tracedPath.constData());
        pending->stopTimers();
        pending->error = reply->error();
        pending->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        pending->reason
            = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
        for (const auto& [name, value] : reply->rawHeaderPairs())
            pending->headers.set(name, value);
        takeRestAndResume(pending, reply, turns);
    });

    if (pending->silent)
        pending->markSent();
    else
        pending->arm(pending->connectTimer, pending->connectTimeout);
}

// ---- the network thread ----

// Requests for large replies go out and come in there, so that neither their body nor the
// reply's pieces wait for the event loop's thread while it paints.
QObject* networkContext()
{
    static WorkerThread thread(QStringLiteral("network"));
    return thread.context();
}

void abortRunning(QNetworkAccessManager* manager)
{
    const auto replies = manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
    for (QNetworkReply* reply : replies) {
        if (reply->isRunning())
            reply->abort();
    }
}

// Failures of the transport itself, as opposed to an HTTP reply with an error status (which Qt
// also reports as errors: 400 as ProtocolInvalidOperationError, 407 as a proxy error, ...).
bool isTransportFailure(QNetworkReply::NetworkError error, int status)
{
    switch (error) {
    case QNetworkReply::NoError:
        return status <= 0;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ContentReSendError:
        return true;
    default:
        // Every other code stands for an HTTP status; without one it is a transport failure.
        return status <= 0;
    }
}

QString errorName(QNetworkReply::NetworkError error)
{
    const QMetaEnum meta = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    const char* key = meta.valueToKey(static_cast<int>(error));
    return key ? QString::fromLatin1(key) : QString::number(static_cast<int>(error));
}

HttpError::Kind kindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ContentReSendError:
        return HttpError::Kind::connectionError;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpError::Kind::badCertificate;
    case QNetworkReply::OperationCanceledError:
        return HttpError::Kind::cancel;
    default:
        return HttpError::Kind::unknown;
    }
}

QString timeoutText(HttpError::Kind kind, const HttpRequestOptions& options)
{
    switch (kind) {
    case HttpError::Kind::connectTimeout:
        return QStringLiteral("Connection time-out after %1 ms: %2")
            .arg(options.connectTimeout.value_or(std::chrono::milliseconds(0)).count())
            .arg(options.describe());
    case HttpError::Kind::sendTimeout:
        return QStringLiteral("Send time-out after %1 ms: %2")
            .arg(options.sendTimeout.value_or(std::chrono::milliseconds(0)).count())
            .arg(options.describe());
    case HttpError::Kind::receiveTimeout:
        return QStringLiteral("Receive time-out after %1 ms: %2")
            .arg(options.receiveTimeout.value_or(std::chrono::milliseconds(0)).count())
            .arg(options.describe());
    default:
        return QStringLiteral("Request cancelled: ") + options.describe();
    }
}

// `decoded`: the body as read off the event loop's thread, when it was.
HttpResponse responseOf(Pending& pending, const HttpRequestOptions& options,
    std::optional<json::Value> decoded, bool readOffThread)
{
    HttpResponse response;
    response.statusCode = pending.status;
    response.statusMessage = pending.reason;
    response.headers = pending.headers;
    response.rawBody = pending.body;
    if (!pending.body.isEmpty())
        response.data = readOffThread ? std::move(decoded) : json::tryParseReply(pending.body);
    response.requestOptions = options;
    return response;
}

// Whether a request that got no reply may have reached the service before it failed.
bool mayHaveArrived(const Pending& pending)
{
    // A time-out after connecting: the request was on its way or waiting for its reply.
    if (pending.abortedAs)
        return *pending.abortedAs != HttpError::Kind::connectTimeout;
    switch (pending.error) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ContentReSendError:
        return true;
    default:
        return pending.wentOut;
    }
}

std::variant<HttpResponse, HttpError> outcomeOf(Pending& pending, const HttpRequestOptions& options,
    std::optional<json::Value> decoded, bool readOffThread)
{
    std::optional<HttpError> failure;
    if (pending.abortedAs) {
        failure.emplace(
            *pending.abortedAs, options, std::nullopt, timeoutText(*pending.abortedAs, options));
    } else if (pending.error == QNetworkReply::OperationCanceledError) {
        failure.emplace(HttpError::Kind::cancel, options, std::nullopt,
            timeoutText(HttpError::Kind::cancel, options));
    } else if (isTransportFailure(pending.error, pending.status)) {
        // ContentReSendError: the connection closed before the reply and our body refused to
        // go out again.
        const QString name = pending.error == QNetworkReply::NoError
            ? QStringLiteral("NoHttpStatus")
            : pending.error == QNetworkReply::ContentReSendError
            ? QStringLiteral("RemoteHostClosedError, not sent again")
            : errorName(pending.error);
        failure.emplace(kindOf(pending.error), options, std::nullopt,
            QStringLiteral("Transport failure (%1): %2").arg(name, options.describe()));
    }
    if (failure) {
        failure->setMayHaveReachedService(mayHaveArrived(pending));
        return std::move(*failure);
    }
    HttpResponse response = responseOf(pending, options, std::move(decoded), readOffThread);
    if (response.isSuccess())
        return response;
    const QString message = QStringLiteral("HTTP %1 %2: %3")
                                .arg(response.statusCode)
                                .arg(QString::fromLatin1(response.statusMessage))
                                .arg(options.describe());
    return HttpError(HttpError::Kind::badResponse, options, std::move(response), message);
}

QNetworkAccessManager* makeManager(QObject* parent)
{
    auto* manager = new QNetworkAccessManager(parent);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return manager;
}

} // namespace

// ---- HttpWire ----

HttpWire::HttpWire()
    : _manager(makeManager(this))
{
}

HttpWire::~HttpWire() { _abortInFlight(); }

HttpError HttpWire::cancelled(HttpRequestOptions options)
{
    QString message = timeoutText(HttpError::Kind::cancel, options);
    return HttpError(HttpError::Kind::cancel, std::move(options), std::nullopt, std::move(message));
}

void HttpWire::_abortInFlight()
{
    if (!_manager)
        return;
    abortRunning(_manager);
    _dropLane();
}

// The wire's manager on the network thread, made there when a request first needs it. The
// jobs that use and drop it run in the order they were posted.
struct HttpWire::Lane {
    QPointer<QNetworkAccessManager> manager;
};

void HttpWire::_dropLane()
{
    if (!_lane)
        return;
    QMetaObject::invokeMethod(networkContext(), [lane = std::exchange(_lane, {})] {
        if (!lane->manager)
            return;
        abortRunning(lane->manager);
        lane->manager->deleteLater();
    });
}

std::shared_ptr<HttpWire::Lane> HttpWire::_laneForLargeReplies()
{
    if (!_lane)
        _lane = std::make_shared<Lane>();
    return _lane;
}

void HttpWire::reset()
{
    ++_generation;
    _abortInFlight();
    _manager->deleteLater();
    _manager = makeManager(this);
}

QCoro::Task<HttpOutcome> HttpWire::send(HttpRequestOptions options)
{
    QPointer<HttpWire> self(this);
    const quint64 generation = _generation;

    std::shared_ptr<Pending> pending = makePending(options);
    if (options.decode) {
        pending->decodeAtOnce = options.decode;
        pending->watchBody = options.watchBody;
        QObject* turns = networkContext();
        for (QTimer* timer :
            { &pending->connectTimer, &pending->sendTimer, &pending->receiveTimer })
            timer->moveToThread(turns->thread());
        QMetaObject::invokeMethod(turns, [pending, options, turns, lane = _laneForLargeReplies()] {
            if (!lane->manager)
                lane->manager = makeManager(turns);
            dispatch(pending, lane->manager, options, turns);
        });
    } else {
        dispatch(pending, _manager, options, QCoreApplication::instance());
    }
    // A named awaiter: g++ 12 destroys a temporary aggregate in a co_await expression twice.
    PendingAwaiter awaiter { pending };
    co_await awaiter;
    std::optional<json::Value> decoded;
    qint64 gathered = 0;
    for (const QByteArray& piece : pending->pieces)
        gathered += piece.size();
    // A large reply is joined and read off the event loop's thread whoever asked for it: reading
    // tens of megabytes there would freeze every view.
    const bool offThread = pending->decoded
        || ((options.decode || pending->join || gathered >= http_body::BodyJoin::threshold)
            && (pending->join || !pending->pieces.isEmpty()) && !pending->abortedAs);
    if (offThread) {
        http_body::Decoded read;
        if (pending->decoded) {
            read = std::move(*pending->decoded);
        } else {
            QByteArrayList pieces = std::exchange(pending->pieces, {});
            std::function<std::optional<json::Value>(const QByteArray&)> decode = options.decode;
            if (!decode)
                decode = json::tryParseReply;
            read = co_await http_body::decodeOnWorker(
                std::move(decode), std::move(pieces), std::exchange(pending->join, {}));
        }
        if (read.failure)
            std::rethrow_exception(read.failure);
        // A reset while the body was read (a session wipe) drops the reply.
        if (!self || self->_generation != generation)
            throw cancelled(std::move(options));
        pending->body = std::move(read.body);
        decoded = std::move(read.data);
    } else if (!pending->pieces.isEmpty()) {
        pending->body = http_body::joined(std::exchange(pending->pieces, {}));
    }
    HttpOutcome outcome = outcomeOf(*pending, options, std::move(decoded), offThread);
    pending.reset();
    co_return outcome;
}
