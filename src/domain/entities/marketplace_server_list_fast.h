#pragma once

#include "domain/entities/marketplace_server.h"

#include <boost/json.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The fast reader of the server list. A scan finds the rows of the list; simdjson reads each
// well-formed row straight into a server, on several threads, and the reply around the rows on
// its own. The maps (specs, price, the GPU list) are only checked and kept as text, read into
// maps when first asked for. Whatever it is unsure of goes to Boost.JSON, so that results and
// failures stay those of the full reader: a row it does not take as it is (a duplicate key, a
// field of an unexpected kind, a long integer, a number out of the double's range) is read from
// its own text by Boost.JSON; anything that may be malformed sends the whole reply there. Both
// read every fraction correctly rounded.
namespace marketplace_fast {

// The reply needs the full reader: the fast one stops.
struct NeedsFullRead { };

// The bytes simdjson may read past the end of what it reads, which must be readable.
inline constexpr std::size_t readAhead = 64;

// Reads rows in place into `builder`, whose memory is `arena`, copying those `memo` holds to
// the byte. One for each thread.
class RowReader {
public:
    RowReader(MarketplaceServer::ListBuilder& builder, boost::json::monotonic_resource& arena,
        const MarketplaceServer::Memo* memo);
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // `row` is an object's text, with readable bytes up to `readable`. Throws NeedsFullRead.
    void read(std::string_view row, const char* readable);

private:
    class Impl;
    std::unique_ptr<Impl> _impl;
};

// The root object's list of rows.
inline constexpr std::string_view listKey = "all_servers";
// Boost.JSON nests at most this deep; the root is at depth 1.
inline constexpr int maxDepth = 32;

// The reply around the rows, each written as "{}" at `placeholders`, read as the full reader's
// document (the list left empty), with readable room up to the skeleton's capacity; nullopt
// unless the rows it finds are those, each in its place.
std::optional<boost::json::value> readSkeleton(const std::string& skeleton,
    const std::vector<std::size_t>& placeholders, boost::json::monotonic_resource& arena);

} // namespace marketplace_fast
