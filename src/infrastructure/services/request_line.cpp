#include "infrastructure/services/request_line.h"

#include <map>

namespace {

// The last place of each line that is still open.
std::map<std::tuple<const void*, QString, qint64>, Completion>& lastPlaces()
{
    static std::map<std::tuple<const void*, QString, qint64>, Completion> places;
    return places;
}

} // namespace

RequestLine::RequestLine(const void* store, QString list, qint64 id)
    : _key(store, std::move(list), id)
{
    auto& places = lastPlaces();
    if (const auto found = places.find(_key); found != places.end() && !found->second.isDone())
        _before = found->second;
    places.insert_or_assign(_key, _mine);
}

RequestLine::~RequestLine()
{
    _mine.complete();
    auto& places = lastPlaces();
    if (const auto found = places.find(_key); found != places.end() && found->second == _mine)
        places.erase(found);
}

QCoro::Task<void> RequestLine::turn() const
{
    if (!_before)
        co_return;
    const Completion before = *_before;
    co_await before.wait();
}

bool RequestLine::isLast() const
{
    const auto& places = lastPlaces();
    const auto found = places.find(_key);
    return found != places.end() && found->second == _mine;
}
