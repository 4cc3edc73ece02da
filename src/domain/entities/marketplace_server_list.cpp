#include "domain/entities/marketplace_server_list.h"

#include "domain/entities/marketplace_server_keys.h"
#include "platform/json.h"
#include "platform/json_exact.h"
#include "platform/system_blocks.h"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace bj = boost::json;
using kept_blocks::SystemBlocks;

namespace {

using namespace marketplace_keys;

// Builds the reply as Boost.JSON's own parser does, except for the rows of the root's
// "all_servers" list: each is built on a stack of its own and handed to the list builder as soon
// as it is complete, while its nodes are still in the cache; the document keeps an empty list.
// Notes whether a row held a number out of the double range (the parser reads 1e400 as
// infinity), so that only such rows need their numbers checked.
class ServerListHandler {
public:
    static constexpr std::size_t max_object_size = bj::object::max_size();
    static constexpr std::size_t max_array_size = bj::array::max_size();
    static constexpr std::size_t max_key_size = bj::string::max_size();
    static constexpr std::size_t max_string_size = bj::string::max_size();

    ServerListHandler(bj::storage_ptr arena, MarketplaceServer::ListBuilder& builder)
        : _arena(std::move(arena))
        , _builder(builder)
    {
        _document.reset(_arena);
    }

    bj::value release() { return _document.release(); }

    bool on_document_begin(bj::error_code&) { return true; }
    bool on_document_end(bj::error_code&) { return true; }

    bool on_object_begin(bj::error_code&)
    {
        if (_rowDepth > 0) {
            ++_rowDepth;
        } else if (_skipDepth > 0) {
            ++_skipDepth;
        } else if (inListItself()) {
            _rowDepth = 1;
            _rowSawInfinity = false;
            _row.reset(_arena);
        } else if (_depth == 0) {
            _rootIsObject = true;
        }
        clearKeyAfterValue();
        ++_depth;
        return true;
    }

    bool on_object_end(std::size_t n, bj::error_code&)
    {
        --_depth;
        if (_rowDepth > 0) {
            _row.push_object(n);
            if (--_rowDepth == 0) {
                bj::value row = _row.release();
                _builder.add(std::move(row.get_object()), _rowSawInfinity);
            }
        } else if (_skipDepth > 0) {
            --_skipDepth;
        } else {
            _document.push_object(n);
        }
        return true;
    }

    bool on_array_begin(bj::error_code&)
    {
        if (_rowDepth > 0) {
            ++_rowDepth;
        } else if (_skipDepth > 0) {
            ++_skipDepth;
        } else if (inListItself()) {
            _skipDepth = 1; // a list inside the list is no row
        } else if (_depth == 1 && _rootIsObject && _key == "all_servers") {
            _inList = true;
            _builder.clear(); // a repeated key: the last list counts
        }
        clearKeyAfterValue();
        ++_depth;
        return true;
    }

    bool on_array_end(std::size_t n, bj::error_code&)
    {
        --_depth;
        if (_rowDepth > 0) {
            --_rowDepth;
            _row.push_array(n);
        } else if (_skipDepth > 0) {
            --_skipDepth;
        } else if (_inList && _depth == 1) {
            _inList = false;
            _document.push_array(0);
        } else {
            _document.push_array(n);
        }
        return true;
    }

    bool on_key_part(bj::string_view s, std::size_t, bj::error_code&)
    {
        if (_rowDepth > 0) {
            _row.push_chars(s);
        } else if (_skipDepth == 0) {
            if (_depth == 1)
                _key.append(s.data(), s.size());
            _document.push_chars(s);
        }
        return true;
    }

    bool on_key(bj::string_view s, std::size_t, bj::error_code&)
    {
        if (_rowDepth > 0) {
            _row.push_key(s);
        } else if (_skipDepth == 0) {
            if (_depth == 1)
                _key.append(s.data(), s.size());
            _document.push_key(s);
        }
        return true;
    }

    bool on_string_part(bj::string_view s, std::size_t, bj::error_code&)
    {
        if (_rowDepth > 0)
            _row.push_chars(s);
        else if (acceptsScalar())
            _document.push_chars(s);
        return true;
    }

    bool on_string(bj::string_view s, std::size_t, bj::error_code&)
    {
        if (_rowDepth > 0)
            _row.push_string(s);
        else if (acceptsScalar())
            _document.push_string(s);
        clearKeyAfterValue();
        return true;
    }

    bool on_number_part(bj::string_view s, bj::error_code&)
    {
        _number.append(s.data(), s.size());
        return true;
    }

    bool on_int64(std::int64_t i, bj::string_view, bj::error_code&)
    {
        _number.clear();
        if (_rowDepth > 0)
            _row.push_int64(i);
        else if (acceptsScalar())
            _document.push_int64(i);
        clearKeyAfterValue();
        return true;
    }

    bool on_uint64(std::uint64_t u, bj::string_view, bj::error_code&)
    {
        _number.clear();
        if (_rowDepth > 0)
            _row.push_uint64(u);
        else if (acceptsScalar())
            _document.push_uint64(u);
        clearKeyAfterValue();
        return true;
    }

    bool on_double(double parsed, bj::string_view s, bj::error_code&)
    {
        // A price goes back to the service as read: the parser's own value can be one unit in
        // the last place off.
        double d = parsed;
        if (_number.empty()) {
            d = json::exactDouble(std::string_view(s.data(), s.size()), parsed);
        } else {
            _number.append(s.data(), s.size());
            d = json::exactDouble(_number, parsed);
            _number.clear();
        }
        if (_rowDepth > 0) {
            _rowSawInfinity = _rowSawInfinity || !std::isfinite(d);
            _row.push_double(d);
        } else if (acceptsScalar()) {
            _document.push_double(d);
        }
        clearKeyAfterValue();
        return true;
    }

    bool on_bool(bool b, bj::error_code&)
    {
        if (_rowDepth > 0)
            _row.push_bool(b);
        else if (acceptsScalar())
            _document.push_bool(b);
        clearKeyAfterValue();
        return true;
    }

    bool on_null(bj::error_code&)
    {
        if (_rowDepth > 0)
            _row.push_null();
        else if (acceptsScalar())
            _document.push_null();
        clearKeyAfterValue();
        return true;
    }

    bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
    bool on_comment(bj::string_view, bj::error_code&) { return true; }

private:
    // Directly inside the root's "all_servers" list, where each entry is a row or is passed over.
    bool inListItself() const { return _inList && _depth == 2; }
    bool acceptsScalar() const { return _skipDepth == 0 && !inListItself(); }
    void clearKeyAfterValue()
    {
        if (_depth == 1)
            _key.clear();
    }

    bj::storage_ptr _arena;
    MarketplaceServer::ListBuilder& _builder;
    bj::value_stack _document;
    bj::value_stack _row;
    std::string _key; // the root object's current key, until its value is read
    std::string _number; // the text of a number that arrived in parts
    int _depth = 0;
    int _rowDepth = 0;
    int _skipDepth = 0;
    bool _rootIsObject = false;
    bool _inList = false;
    bool _rowSawInfinity = false;
};

} // namespace

MarketplaceServerReply::MarketplaceServerReply(std::shared_ptr<bj::monotonic_resource> arena,
    bj::value document, MarketplaceServerRows servers)
    : _arena(std::move(arena))
    , _document(std::move(document))
    , _servers(std::move(servers))
{
}

MarketplaceServerReply MarketplaceServerReply::parse(
    const QByteArray& bytes, MarketplaceServerStream* stream)
{
    if (std::optional<MarketplaceServerReply> reply = parseFast(bytes, stream))
        return std::move(*reply);
    return parseFull(bytes);
}

MarketplaceServerReply MarketplaceServerReply::parseFull(QByteArrayView bytes)
{
    // A parsed list takes about 3.3 times its text and the servers' data about as much as the
    // text again, so one block is usually enough; pages of it that are never written cost no
    // memory. Nothing is kept once the list goes: a refresh reads the new list while the old
    // one is still shown, and a kept block would stay resident beside both. The nodes get a
    // plain (not counted) pointer to the arena, so they need no destructor calls: the
    // shared_ptr keeps it alive instead.
    const std::size_t firstBlock
        = std::max<std::size_t>(static_cast<std::size_t>(bytes.size()) * 9 / 2, 64 * 1024);
    auto arena = std::make_shared<bj::monotonic_resource>(
        firstBlock, bj::storage_ptr(&SystemBlocks::instance()));
    MarketplaceServer::ListBuilder builder(arena);

    bj::parse_options options;
    options.allow_invalid_utf8 = false;
    bj::basic_parser<ServerListHandler> parser(options, bj::storage_ptr(arena.get()), builder);
    bj::error_code error;
    const auto size = static_cast<std::size_t>(bytes.size());
    const std::size_t used = parser.write_some(false, bytes.data(), size, error);
    if (!error && used < size)
        error = bj::error::extra_data;
    if (error)
        throw json::ParseError(error.message());
    bj::value document = parser.handler().release();
    return MarketplaceServerReply(std::move(arena), std::move(document), builder.finish());
}

MarketplaceServerRows MarketplaceServerReply::takeServers()
{
    const bj::object* object = _document.if_object();
    if (!object)
        throw json::ParseError("The server list reply is not an object");
    const bj::value* rows = object->if_contains("all_servers");
    if (!rows || rows->is_null())
        return {};
    if (!rows->is_array())
        throw json::ParseError("The server list is not a list");
    return std::exchange(_servers, MarketplaceServerRows());
}

std::shared_ptr<const MarketplaceServer::Memo> MarketplaceServerReply::memo() const
{
    return std::make_shared<const MarketplaceServer::Memo>(_servers.servers);
}

MarketplaceServerRows readMarketplaceServerList(const QByteArray& replyBytes)
{
    return MarketplaceServerReply::parse(replyBytes).takeServers();
}

MarketplaceServerRows readMarketplaceServerRows(const bj::array& rows)
{
    MarketplaceServer::ListBuilder builder(nullptr);
    for (const bj::value& entry : rows) {
        if (entry.is_object())
            builder.add(bj::object(entry.get_object(), bj::storage_ptr()));
    }
    return builder.finish();
}

QString malformedRowsMessage(int rejectedCount)
{
    return QStringLiteral("Skipped %1 malformed marketplace server row(s).").arg(rejectedCount);
}
