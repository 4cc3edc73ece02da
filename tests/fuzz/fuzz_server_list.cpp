// The server-list reply, read as the marketplace repository reads it: the fast reader decodes the
// body, the envelope is judged on the copy the HTTP client keeps, then the rows are taken and
// outlive the reply. The list reader must read what Boost.JSON and the row reader read, and fail
// where they fail, also when it reads the reply as it arrives.
#include "fuzz_support.h"
#include "server_reading.h"

#include "domain/entities/marketplace_server_list.h"
#include "infrastructure/core/webapi_reply.h"
#include "platform/json_exact.h"

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace {

// A server as far as the comparison goes.
struct Seen {
    qint64 id = 0;
    qint64 owner = 0;
    QString gpuName;
    double ramGb = 0;
    double onDemandMexal = 0;
    bool operator==(const Seen& other) const
    {
        const auto same = [](double a, double b) { return a == b || (a != a && b != b); };
        return id == other.id && owner == other.owner && gpuName == other.gpuName
            && same(ramGb, other.ramGb) && same(onDemandMexal, other.onDemandMexal);
    }
};

Seen seen(const MarketplaceServer& server)
{
    return { server.id(), server.owner(), server.gpuName(), server.ramGb(),
        server.onDemandMexal() };
}

// The rows of "all_servers" as the reference reads them; nullopt when the bytes are no JSON.
struct ReferenceRows {
    std::vector<Seen> servers;
    int rejected = 0;
};

std::optional<ReferenceRows> referenceRead(const QByteArray& body)
{
    boost::json::error_code error;
    const boost::json::value document = json::parseExact(
        std::string_view(body.constData(), static_cast<std::size_t>(body.size())), error);
    if (error)
        return std::nullopt;
    ReferenceRows rows;
    const boost::json::value* list
        = document.is_object() ? document.as_object().if_contains("all_servers") : nullptr;
    if (!list || !list->is_array())
        return rows;
    for (const boost::json::value& row : list->as_array()) {
        if (!row.is_object())
            continue;
        if (const std::optional<MarketplaceServer> server
            = MarketplaceServer::fromJson(row.as_object()))
            rows.servers.push_back(seen(*server));
        else
            ++rows.rejected;
    }
    return rows;
}

void expect(bool holds)
{
    if (!holds)
        std::abort();
}

void expectRows(const MarketplaceServerRows& rows, const ReferenceRows& reference)
{
    expect(rows.rejectedCount == reference.rejected);
    expect(rows.servers.size() == reference.servers.size());
    for (std::size_t i = 0; i < rows.servers.size(); ++i)
        expect(seen(rows.servers[i]) == reference.servers[i]);
}

// The same bytes read as they arrive, in pieces of `piece` bytes, read as the reference does.
void expectStreamedReadAgrees(
    const QByteArray& body, const std::optional<ReferenceRows>& reference, qsizetype piece)
{
    QByteArray block;
    block.reserve(body.size() + 64);
    std::optional<MarketplaceServerReply> reply;
    {
        MarketplaceServerStream stream;
        for (qsizetype at = 0; at < body.size(); at += piece) {
            block.append(body.mid(at, piece));
            stream.received(block.constData(), static_cast<std::size_t>(block.size()),
                static_cast<std::size_t>(block.capacity()));
        }
        try {
            reply.emplace(MarketplaceServerReply::parse(block, &stream));
        } catch (const json::ParseError&) {
            expect(!reference);
            return;
        }
    }
    expect(reference.has_value());
    try {
        expectRows(reply->takeServers(), *reference);
    } catch (const json::ParseError&) {
        // Not an object, or a list that is no list: the reference has no rows either.
        expect(reference->servers.empty() && reference->rejected == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body = fuzz::received(data, size);
    const std::optional<ReferenceRows> reference = referenceRead(body);
    expectStreamedReadAgrees(body, reference, 1 + (size > 0 ? data[0] % 97 : 0));
    std::optional<MarketplaceServerReply> reply;
    try {
        reply.emplace(MarketplaceServerReply::parse(body));
    } catch (const json::ParseError&) {
        expect(!reference);
        return 0;
    }
    expect(reference.has_value());
    const std::optional<json::Value> decoded(
        json::Value(reply->document(), json::bj::storage_ptr()));
    const json::Object* envelope = webapi::replyObject(decoded);
    if (!envelope)
        return 0;
    if (!webapi::isOk(envelope)) {
        [[maybe_unused]] const std::optional<QString> error = webapi::errorText(envelope);
        return 0;
    }
    const json::Value* list = envelope->if_contains("all_servers");
    if (!list || !list->is_array())
        return 0;
    MarketplaceServerRows rows = reply->takeServers();
    if (rows.rejectedCount > 0) [[maybe_unused]]
        const QString line = malformedRowsMessage(rows.rejectedCount);
    std::vector<MarketplaceServer> servers = std::move(rows.servers);
    reply.reset();
    expectRows({ servers, rows.rejectedCount }, *reference);
    for (const MarketplaceServer& server : servers)
        fuzz::readServer(server);
    return 0;
}
