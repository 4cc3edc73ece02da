#pragma once

#include "platform/json.h"

#include <QByteArray>

#include <memory>
#include <optional>

struct HttpRequestOptions;

// A long JSON reply read while it arrives: the body is parsed a piece at a time as it comes in,
// so that its last byte leaves little to read. The value is the one json::tryParseReply gives.
class ArrivingReply {
public:
    ArrivingReply();
    ~ArrivingReply();
    ArrivingReply(const ArrivingReply&) = delete;
    ArrivingReply& operator=(const ArrivingReply&) = delete;

    // The body so far (HttpRequestOptions::watchBody's block and the bytes in it); a null block
    // says the block goes, and the next one is a new body.
    void received(const char* data, qsizetype size);
    // The whole body: what is left of it is read, and the reply answered as tryParseReply does.
    // Ready for another body afterwards.
    std::optional<json::Value> finish(const QByteArray& body);

    // Makes `options` read its reply so (off the event loop's thread, as `decode` does).
    static void readWhileArriving(HttpRequestOptions& options);

private:
    struct Parse;
    std::unique_ptr<Parse> _parse;
};
