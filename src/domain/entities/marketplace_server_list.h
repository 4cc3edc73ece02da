#pragma once

#include "domain/entities/marketplace_server.h"

#include <QByteArray>
#include <QString>

#include <boost/json.hpp>

#include <cstddef>
#include <memory>
#include <optional>

// Reads a server list while its reply is still arriving, so that little is left to read once
// the last byte is in; MarketplaceServerReply::parse takes it on. For replies that arrive in one
// block that grows in place.
class MarketplaceServerStream {
public:
    MarketplaceServerStream();
    ~MarketplaceServerStream();
    MarketplaceServerStream(const MarketplaceServerStream&) = delete;
    MarketplaceServerStream& operator=(const MarketplaceServerStream&) = delete;

    // On the thread that receives the reply, each time more of it is in: its first `size` bytes
    // are at `data`, a block of `capacity` bytes. A null `data` says that the bytes are about to
    // move or go; reading stops first, and the reply is read when it is whole.
    void received(const char* data, std::size_t size, std::size_t capacity) noexcept;

    // The last list read, whose unchanged rows this read copies; set before the reply arrives.
    void setMemo(std::shared_ptr<const MarketplaceServer::Memo> memo) { _memo = std::move(memo); }

private:
    friend class MarketplaceServerReply;
    class Read;
    std::shared_ptr<const MarketplaceServer::Memo> _memo;
    std::unique_ptr<Read> _read;
    bool _off = false;
};

// A server-list reply parsed into an arena of its own, its rows read into servers as the parser
// completes each of them: building, walking and dropping a document of 10,000 rows node by node
// costs several times more. The servers share the arena.
class MarketplaceServerReply {
public:
    // Throws json::ParseError when the bytes are no JSON. Bytes with room for simdjson's padding
    // after their end (as the HTTP client leaves) are read in place instead of from a copy, and
    // the servers keep them (a shared copy), for the texts they read later. A long list is read
    // on several threads.
    // `stream`, when given, is what read these bytes as they arrived.
    static MarketplaceServerReply parse(
        const QByteArray& bytes, MarketplaceServerStream* stream = nullptr);

    // The reply without the rows of "all_servers" (that list is left empty).
    const boost::json::value& document() const { return _document; }

    // The servers of "all_servers" in the service's order (missing or null: none); entries that
    // are not objects are passed over, malformed rows counted. Throws json::ParseError when the
    // reply is not an object or "all_servers" is neither a list nor null. Hands the servers
    // over: a second call answers none.
    MarketplaceServerRows takeServers();

    // The servers not yet taken, for the next read of the list to find its unchanged rows in.
    std::shared_ptr<const MarketplaceServer::Memo> memo() const;

private:
    // simdjson reads the rows it is sure of; nullopt when the reply needs parseFull.
    static std::optional<MarketplaceServerReply> parseFast(
        const QByteArray& bytes, MarketplaceServerStream* stream);
    // Boost.JSON reads everything: the reference for every result and every failure.
    static MarketplaceServerReply parseFull(QByteArrayView bytes);

    MarketplaceServerReply(std::shared_ptr<boost::json::monotonic_resource> arena,
        boost::json::value document, MarketplaceServerRows servers);

    std::shared_ptr<boost::json::monotonic_resource> _arena;
    boost::json::value _document; // declared after the arena, so destroyed before it
    MarketplaceServerRows _servers;
};

// Reply bytes to servers: parse, then takeServers. The reply's "status" is left to the caller.
MarketplaceServerRows readMarketplaceServerList(const QByteArray& replyBytes);

// The servers of a list held elsewhere (copies each row's maps).
MarketplaceServerRows readMarketplaceServerRows(const boost::json::array& rows);

// The diagnostic line for rejected rows: "Skipped 3 malformed marketplace server row(s)."
QString malformedRowsMessage(int rejectedCount);
