#include "infrastructure/services/request_line.h"

#include "infrastructure/services/stored_id_list.h"

#include <map>

namespace {

// The last place of each line that is still open.
std::map<std::tuple<const void*, QString, qint64>, Completion>& lastPlaces()
{
    static std::map<std::tuple<const void*, QString, qint64>, Completion> places;
    return places;
}

// When each line last had a place taken, counted over all lines, and whether that place ended
// without reaching the service.
struct Taken {
    quint64 at = 0;
    bool unreached = false;
};
quint64 takenCount = 0;
std::map<std::tuple<const void*, QString, qint64>, Taken>& takenAt()
{
    static std::map<std::tuple<const void*, QString, qint64>, Taken> taken;
    return taken;
}

} // namespace

RequestLine::RequestLine(const void* store, QString list, qint64 id)
    : _key(store, std::move(list), id)
{
    auto& places = lastPlaces();
    if (const auto found = places.find(_key); found != places.end() && !found->second.isDone())
        _before = found->second;
    places.insert_or_assign(_key, _mine);
    takenAt().insert_or_assign(_key, Taken { ++takenCount, false });
}

RequestLine::~RequestLine()
{
    _mine.complete();
    auto& places = lastPlaces();
    if (const auto found = places.find(_key); found != places.end() && found->second == _mine) {
        places.erase(found);
        takenAt()[_key].unreached = !_answered;
    }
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

RequestLine::Watch::Watch(const void* store, QString list)
    : _store(store)
    , _list(std::move(list))
    , _start(takenCount)
{
    for (const auto& [key, place] : lastPlaces()) {
        if (std::get<0>(key) == _store && std::get<1>(key) == _list && !place.isDone())
            _open.insert(std::get<2>(key));
    }
}

QSet<qint64> RequestLine::Watch::changed() const
{
    QSet<qint64> changed = _open;
    for (const auto& [key, taken] : takenAt()) {
        if (std::get<0>(key) != _store || std::get<1>(key) != _list)
            continue;
        const qint64 id = std::get<2>(key);
        const bool open = lastPlaces().contains(key);
        if (!open && taken.unreached)
            changed.remove(id);
        else if (taken.at > _start)
            changed.insert(id);
    }
    return changed;
}

QList<qint64> RequestLine::Watch::merged(
    QList<qint64> fromService, const QList<qint64>& local) const
{
    const QSet<qint64> changed = this->changed();
    fromService.removeIf([&](qint64 id) { return changed.contains(id) && !local.contains(id); });
    for (const qint64 id : local) {
        if (changed.contains(id))
            fromService = StoredIdList::with(std::move(fromService), id, true);
    }
    return fromService;
}
