/*
 * Feeds a growing reply body to Boost.JSON's stream parser, so that finish() has only the unread
 * tail left to parse. Each call brings the whole body so far, and Parse counts the bytes already
 * fed in order to skip them.
 */
#include "platform/arriving_reply.h"

#include "platform/http_client.h"
#include "platform/service_text.h"

#include <boost/json/stream_parser.hpp>

struct ArrivingReply::Parse {
    Parse()
        : parser({}, options())
    {
    }
    static json::bj::parse_options options()
    {
        json::bj::parse_options strict;
        strict.allow_invalid_utf8 = false;
        return strict;
    }
    void restart()
    {
        parser.reset();
        fed = 0;
        failed = false;
        blockGone = false;
    }
    void feed(const char* data, std::size_t size)
    {
        // With 100 bytes fed and a size of 150, bytes 100 to 149 are written. After an error
        // nothing more is fed until restart().
        if (failed || size <= fed)
            return;
        json::bj::error_code error;
        parser.write(data + fed, size - fed, error);
        fed = size;
        failed = bool(error);
    }

    json::bj::stream_parser parser;
    std::size_t fed = 0;
    bool failed = false;
    // The block the bytes so far were in went: more bytes in a block are a new body.
    bool blockGone = false;
};

ArrivingReply::ArrivingReply()
    : _parse(std::make_unique<Parse>())
{
}

ArrivingReply::~ArrivingReply() = default;

void ArrivingReply::received(const char* data, qsizetype size)
{
    if (!data) {
        // Only marked, not restarted: when finish() comes next with the same body in another
        // block, what was parsed still counts.
        _parse->blockGone = true;
        return;
    }
    if (_parse->blockGone)
        _parse->restart();
    _parse->feed(data, std::size_t(size));
}

std::optional<json::Value> ArrivingReply::finish(const QByteArray& body)
{
    // A body shorter than what was read is not the one that arrived.
    if (std::size_t(body.size()) < _parse->fed)
        _parse->restart();
    _parse->feed(body.constData(), std::size_t(body.size()));
    json::bj::error_code error;
    // Tells the parser that no more input comes, which turns a body cut off in the middle, such as
    // {"a":1, into an error and so into nullopt.
    if (!_parse->failed)
        _parse->parser.finish(error);
    std::optional<json::Value> value;
    if (!_parse->failed && !error) {
        value = _parse->parser.release();
        json::capTexts(*value);
    }
    _parse->restart();
    return value;
}

void ArrivingReply::readWhileArriving(HttpRequestOptions& options)
{
    // Both callbacks hold the reader, so it lives as long as either of them and carries its state
    // from one to the other.
    auto reply = std::make_shared<ArrivingReply>();
    options.watchBody
        = [reply](const char* data, qsizetype size, qsizetype) { reply->received(data, size); };
    options.decode = [reply](const QByteArray& body) { return reply->finish(body); };
}
