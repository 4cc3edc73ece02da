/*
 * Queues requests that share a store, a list and an id through one process-wide map holding the
 * latest place per key. A new place finds its predecessor there and takes over the record, which
 * forms a chain: turn() waits for the place before, the destructor releases the one behind. Watch
 * reads the same map to tell which ids changed locally around a sync. The map has no lock, so its
 * users must share one thread.
 */
#include "infrastructure/services/request_line.h"

#include "infrastructure/services/stored_id_list.h"

#include <map>

namespace {

// Each line over all stores: its last place while that place is open, when a place in it was
// last taken (counted over all lines), and whether its last place ended without reaching the
// service.
struct Line {
    std::optional<Completion> open;
    quint64 takenAt = 0;
    bool unreached = false;
};
quint64 takenCount = 0;
std::map<std::tuple<const void*, QString, qint64>, Line>& lines()
{
    static std::map<std::tuple<const void*, QString, qint64>, Line> all;
    return all;
}

} // namespace

RequestLine::RequestLine(const void* store, QString list, qint64 id)
    : _key(store, std::move(list), id)
{
    Line& line = lines()[_key];
    if (line.open && !line.open->isDone())
        _before = *line.open;
    // Overwrites the predecessor's record, so _before has to be copied out first.
    line = Line { _mine, ++takenCount, false };
}

RequestLine::~RequestLine()
{
    _mine.complete();
    auto& all = lines();
    // With places A and B on one key, ending A leaves the record alone, as B holds it by then.
    if (const auto found = all.find(_key); found != all.end() && found->second.open == _mine) {
        found->second.open.reset();
        found->second.unreached = !_answered;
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
    const auto& all = lines();
    const auto found = all.find(_key);
    return found != all.end() && found->second.open == _mine;
}

RequestLine::Watch::Watch(const void* store, QString list)
    : _store(store)
    , _list(std::move(list))
    , _start(takenCount)
{
    for (const auto& [key, line] : lines()) {
        if (std::get<0>(key) == _store && std::get<1>(key) == _list && line.open
            && !line.open->isDone())
            _open.insert(std::get<2>(key));
    }
}

QSet<qint64> RequestLine::Watch::changed() const
{
    QSet<qint64> changed = _open;
    for (const auto& [key, line] : lines()) {
        if (std::get<0>(key) != _store || std::get<1>(key) != _list)
            continue;
        const qint64 id = std::get<2>(key);
        // Tested first, so it also drops ids noted as open. With _start 5, place 6 counts as
        // changed unless it ended unanswered.
        if (!line.open && line.unreached)
            changed.remove(id);
        else if (line.takenAt > _start)
            changed.insert(id);
    }
    return changed;
}

QList<qint64> RequestLine::Watch::merged(
    QList<qint64> fromService, const QList<qint64>& local) const
{
    const QSet<qint64> changed = this->changed();
    // Service [1, 2, 3], local [3, 4, 1], changed {2, 4}: 2 goes here and 4 is appended below,
    // giving [1, 3, 4].
    fromService.removeIf([&](qint64 id) { return changed.contains(id) && !local.contains(id); });
    for (const qint64 id : local) {
        if (changed.contains(id))
            fromService = StoredIdList::with(std::move(fromService), id, true);
    }
    return fromService;
}
