#pragma once

#include "platform/completion.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <tuple>

// The requests about one marker of one server (a favourite, a block, a pin, a note) reach the
// service one at a time and in the order they were made, whichever instance makes them: two at
// once could land in either order and leave the service holding the older wish.
class RequestLine {
public:
    // Takes the next place in the line of `list` and `id` over one store.
    RequestLine(const void* store, QString list, qint64 id);
    // Ends this place, so the next one may go.
    ~RequestLine();
    RequestLine(const RequestLine&) = delete;
    RequestLine& operator=(const RequestLine&) = delete;

    // Ends when every earlier place in the line has ended.
    QCoro::Task<void> turn() const;
    // Whether no later place was taken: only then does a refusal decide the local state.
    bool isLast() const;
    // The service answered this place's request, done or refused. A change that never reached
    // it is the service's list to settle (pending writes are sent again after a sync).
    void answered() const { _answered = true; }

    // Taken by a sync before it asks for the service's list. The local state is newer than the
    // answer for every id of `list` whose place was open then or has been taken since (the
    // service may have answered before those changes), unless that id's last place has ended
    // without reaching the service.
    class Watch {
    public:
        Watch(const void* store, QString list);
        // Those ids.
        QSet<qint64> changed() const;
        // The service's list with the local state of those ids laid over it; ids added locally
        // go at the end, in local order.
        QList<qint64> merged(QList<qint64> fromService, const QList<qint64>& local) const;

    private:
        const void* _store;
        QString _list;
        quint64 _start;
        QSet<qint64> _open;
    };

private:
    using Key = std::tuple<const void*, QString, qint64>;

    Key _key;
    Completion _mine;
    mutable bool _answered = false;
    std::optional<Completion> _before;
};
