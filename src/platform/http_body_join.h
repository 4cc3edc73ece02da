#pragma once

#include "platform/json.h"
#include "platform/kept_blocks.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QIODevice>
#include <QThreadPool>

#include <QCoroTask>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The HTTP wire's body joining: a reply's pieces made one block, and large replies joined and
// decoded on a thread of their own while the event loop goes on.
namespace http_body {

// What a request's own decoder made of the body, on a pool thread.
struct Decoded {
    QByteArray body;
    std::optional<json::Value> data;
    std::exception_ptr failure;
};

// Room left after a joined body's end, which lets a reader that reads ahead in wide steps (the
// server list's) take the body in place.
constexpr qsizetype readAhead = 64;

// A large body that a decoder will read, joined as it arrives (on the decoders' thread from
// pieces, or on the reply's own thread straight from the reply): the block is written while the
// rest of the body is still on its way, and the decoder finds it whole.
class BodyJoin {
public:
    using Watch = std::function<void(const char* data, qsizetype size, qsizetype capacity)>;

    // Worth it from a megabyte: a smaller body is joined at once when it is complete.
    static constexpr qint64 threshold = 1024 * 1024;

    // The announced length is the peer's word: it sizes the block up to a bound, and the block
    // grows past it if more comes.
    // `watch`, when set, is told of the block as it fills (see HttpRequestOptions::watchBody).
    explicit BodyJoin(qint64 announced, Watch watch = {})
        : _reserve(qsizetype(std::min<qint64>(announced, 256 * 1024 * 1024)))
        , _watch(std::move(watch))
    {
    }
    BodyJoin(const BodyJoin&) = delete;
    BodyJoin& operator=(const BodyJoin&) = delete;
    ~BodyJoin() { unwatch(); }
    // On the decoders' thread. A failure is kept for the decoder, which reports it.
    void append(const QByteArray& piece) noexcept
    {
        if (_failure)
            return;
        try {
            reserveOnce();
            _body.append(piece);
        } catch (...) {
            fail();
        }
    }
    // Reads all that `device` holds straight into the block, on the device's thread: no piece
    // is made on the way. A failure is kept for the decoder; the device is drained all the same.
    void appendFrom(QIODevice& device) noexcept
    {
        const qint64 available = device.bytesAvailable();
        if (available <= 0)
            return;
        try {
            if (!_failure) {
                reserveOnce();
                const qsizetype at = _body.size();
                if (_body.capacity() - at < available + readAhead) {
                    unwatch();
                    _body.reserve(std::max(_body.capacity() * 2, at + available + readAhead));
                }
                _body.resize(at + available);
                const qint64 read = device.read(_body.data() + at, available);
                _body.resize(at + std::max<qint64>(read, 0));
                if (_watch)
                    _watch(_body.constData(), _body.size(), _body.capacity());
                return;
            }
        } catch (...) {
            fail();
        }
        device.skip(device.bytesAvailable());
    }
    // On the decoders' thread, after the last piece.
    QByteArray take()
    {
        if (_failure)
            std::rethrow_exception(_failure);
        if (_body.capacity() - _body.size() < readAhead) {
            unwatch();
            _body.reserve(_body.size() + readAhead);
        }
        return std::move(_body);
    }

private:
    void reserveOnce()
    {
        if (!_reserved) {
            _body = kept_blocks::takeBytes(_reserve + readAhead);
            _reserved = true;
        }
    }
    void fail() noexcept
    {
        _failure = std::current_exception();
        unwatch();
        _body = QByteArray();
    }
    // Whatever reads the block stops before it moves or goes, and is not told of it again.
    void unwatch() noexcept
    {
        if (_watch)
            std::exchange(_watch, {})(nullptr, 0, 0);
    }

    qsizetype _reserve;
    bool _reserved = false;
    Watch _watch;
    QByteArray _body;
    std::exception_ptr _failure;
};

// The pieces of a body as one block, with room after its end when there are several.
QByteArray joined(QByteArrayList pieces);

// The thread that joins and decodes large replies. Always the same one: the block a reply is
// joined into then comes from one heap, where the block of a reply read two refreshes ago is
// free again, instead of from fresh pages that are faulted in and zeroed on each refresh.
QThreadPool& decoders();

// Joins the body and decodes it, on the decoders' thread; a failure is kept in the result.
Decoded decodeNow(const std::function<std::optional<json::Value>(const QByteArray&)>& decode,
    QByteArrayList pieces, const std::shared_ptr<BodyJoin>& join);

// A decoder exists for replies large enough to want one: joining and reading them must not
// stall the event loop, so it runs on the decoders' thread while the caller's thread only waits.
// A failure is left in the result, as by decodeNow.
QCoro::Task<Decoded> decodeOnWorker(
    std::function<std::optional<json::Value>(const QByteArray&)> decode, QByteArrayList pieces,
    std::shared_ptr<BodyJoin> join);

} // namespace http_body
