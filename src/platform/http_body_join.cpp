#include "platform/http_body_join.h"

#include "platform/worker_thread.h"

#include <QFuture>
#include <QPromise>

#include <QCoroFuture>

namespace http_body {

// The pieces of a body as one block, with room after its end when there are several.
QByteArray joined(QByteArrayList pieces)
{
    if (pieces.size() == 1)
        return std::move(pieces.front());
    qsizetype size = 0;
    for (const QByteArray& piece : pieces)
        size += piece.size();
    QByteArray body = kept_blocks::takeBytes(size > 0 ? size + readAhead : 0);
    for (const QByteArray& piece : pieces)
        body.append(piece);
    return body;
}

// The thread that joins and decodes large replies. Always the same one: the block a reply is
// joined into then comes from one heap, where the block of a reply read two refreshes ago is
// free again, instead of from fresh pages that are faulted in and zeroed on each refresh.
QThreadPool& decoders()
{
    static QThreadPool* const pool = newOneThreadPool(-1);
    return *pool;
}

Decoded decodeNow(const std::function<std::optional<json::Value>(const QByteArray&)>& decode,
    QByteArrayList pieces, const std::shared_ptr<BodyJoin>& join)
{
    Decoded decoded;
    try {
        // A join was handed every piece before this task: the pool's one thread takes its
        // tasks in order.
        decoded.body = join ? join->take() : joined(std::move(pieces));
        if (!decoded.body.isEmpty())
            decoded.data = decode(decoded.body);
    } catch (...) {
        decoded.failure = std::current_exception();
    }
    return decoded;
}

// A decoder exists for replies large enough to want one: joining and reading them must not
// stall the event loop, so it runs on the decoders' thread while the caller's thread only waits.
QCoro::Task<Decoded> decodeOnWorker(
    std::function<std::optional<json::Value>(const QByteArray&)> decode, QByteArrayList pieces,
    std::shared_ptr<BodyJoin> join)
{
    auto decoded = std::make_shared<Decoded>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    decoders().start([decode = std::move(decode), pieces = std::move(pieces),
                         join = std::move(join), decoded, promise]() mutable {
        *decoded = decodeNow(decode, std::move(pieces), join);
        promise->finish();
    });
    co_await done;
    co_return std::move(*decoded);
}

} // namespace http_body
