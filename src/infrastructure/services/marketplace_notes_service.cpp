/*
 * Keeps the server and host notes as one JSON text in the preferences store and mirrors edits of
 * server notes to the web API. Reads go through _cached, which parses the text again when the
 * store's revision has moved. An edit writes the store first, then waits its turn in a
 * RequestLine, sends the request and puts the old note back if the API refuses. The coroutines
 * copy the store pointer before their first wait and use static helpers after it, so they do not
 * depend on the service's members by then.
 */
#include "infrastructure/services/marketplace_notes_service.h"

#include "infrastructure/repositories/marketplace_repository_impl.h"
#include "infrastructure/services/request_line.h"
#include "platform/json.h"
#include "platform/preferences_store.h"
#include "platform/service_registry.h"

namespace {

const QString notesKey = QStringLiteral("marketplace_notes_cache");
const QString serverScope = QStringLiteral("server");
const QString hostScope = QStringLiteral("host");
// Compared with QString::size after trimming, so it counts UTF-16 units: 500 pass, 501 fail, and a
// character outside the basic plane uses two.
constexpr qsizetype maxNoteLength = 500;

// JSON member names are strings, so each id becomes decimal text: the entry 7 with "x" is written
// as "7": "x".
json::Object encodeScope(const QMap<qint64, QString>& notes)
{
    json::Object object;
    for (auto it = notes.begin(); it != notes.end(); ++it)
        object.emplace(std::to_string(it.key()), json::fromQString(it.value()));
    return object;
}

// Returns a copy, so the result stays valid when the notes it was read from are parsed again or go
// away.
std::optional<QString> serverNote(const MarketplaceNotes& notes, qint64 id)
{
    const auto found = notes.server.constFind(id);
    if (found == notes.server.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace

MarketplaceNotesService::MarketplaceNotesService(std::shared_ptr<PreferencesStore> prefs)
    : _prefs(std::move(prefs))
{
}

MarketplaceNotes MarketplaceNotesService::getNotes() const { return _cached(); }

std::optional<QString> MarketplaceNotesService::noteFor(const QString& scope, qint64 id) const
{
    // The reference points into the service's own cache, which a later _cached call may overwrite;
    // the text is therefore returned by value.
    const MarketplaceNotes& notes = _cached();
    const QMap<qint64, QString>& map = scope == hostScope ? notes.host : notes.server;
    const auto found = map.constFind(id);
    if (found == map.constEnd())
        return std::nullopt;
    return *found;
}

bool MarketplaceNotesService::hasNote(qint64 serverId) const
{
    const std::optional<QString> note = noteFor(serverScope, serverId);
    return note && !note->isEmpty();
}

QCoro::Task<void> MarketplaceNotesService::setNote(qint64 serverId, QString note)
{
    const QString trimmed = note.trimmed();
    if (trimmed.isEmpty()) {
        co_await deleteNote(serverId);
        co_return;
    }
    if (serverId < 1)
        throw MarketplaceApiException(QStringLiteral("invalid_target_id"));
    if (trimmed.size() > maxNoteLength)
        throw MarketplaceApiException(QStringLiteral("note_too_long"));

    // Nothing after the wait touches the service itself, only the store held here.
    const std::shared_ptr<PreferencesStore> prefs = _prefs;
    // Must be read before the local write, or the undo would restore the new text instead of the
    // old one. An empty optional means there was no note, and the undo then removes the entry.
    const std::optional<QString> previous = serverNote(_cached(), serverId);
    _writeLocal(*prefs, serverScope, serverId, trimmed);

    const std::shared_ptr<MarketplaceRepository> repo = _repo();
    // Reached without a wait after the local write, so two calls for one server queue in the order
    // in which they wrote.
    const RequestLine line(prefs.get(), notesKey, serverId);
    co_await line.turn();
    try {
        co_await repo->setNote(serverScope, serverId, trimmed);
        line.answered();
    } catch (const MarketplaceApiException&) {
        // Only an API refusal leads to an undo; any other exception leaves the local note
        // standing. If "a" became "b" and "b" is refused, "a" returns only while the cache still
        // holds "b" and this request is the last of its line.
        line.answered();
        // A note that another change wrote meanwhile is left alone.
        if (line.isLast() && serverNote(_read(*prefs), serverId) == trimmed)
            _writeLocal(*prefs, serverScope, serverId, previous);
        throw;
    }
}

QCoro::Task<void> MarketplaceNotesService::deleteNote(qint64 serverId)
{
    const std::shared_ptr<PreferencesStore> prefs = _prefs;
    const std::optional<QString> previous = serverNote(_cached(), serverId);
    _writeLocal(*prefs, serverScope, serverId, std::nullopt);

    const std::shared_ptr<MarketplaceRepository> repo = _repo();
    const RequestLine line(prefs.get(), notesKey, serverId);
    co_await line.turn();
    try {
        co_await repo->deleteNote(serverId);
        line.answered();
    } catch (const MarketplaceApiException&) {
        line.answered();
        // With no earlier note there is nothing to bring back, and a note that exists by now came
        // from another change and must not be overwritten.
        if (line.isLast() && previous && !serverNote(_read(*prefs), serverId))
            _writeLocal(*prefs, serverScope, serverId, previous);
        throw;
    }
}

QCoro::Task<bool> MarketplaceNotesService::syncFromServer()
{
    const std::shared_ptr<PreferencesStore> prefs = _prefs;
    try {
        // Looked up inside the try, so a failing lookup also ends in false instead of an
        // exception.
        const std::shared_ptr<MarketplaceRepository> repo = _repo();
        // Has to exist before the fetch starts, so that edits made during the wait are counted.
        const RequestLine::Watch changes(prefs.get(), notesKey);
        MarketplaceNotes notes = co_await repo->fetchNotes();
        // A note written while the notes were on their way is newer than they are.
        const MarketplaceNotes local = _read(*prefs);
        // For ids changed meanwhile the local state wins in both directions. If the service sends
        // 5 and 6 while the user edits 5 and deletes 6, the result has the local text for 5 and no
        // 6. Host notes are taken as sent.
        for (const qint64 id : changes.changed()) {
            const auto found = local.server.constFind(id);
            if (found != local.server.constEnd())
                notes.server.insert(id, *found);
            else
                notes.server.remove(id);
        }
        prefs->setString(notesKey, _encode(notes));
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> MarketplaceNotesService::clear()
{
    _prefs->remove(notesKey);
    co_return;
}

void MarketplaceNotesService::_writeLocal(
    PreferencesStore& prefs, const QString& scope, qint64 id, const std::optional<QString>& text)
{
    // Starts from the stored text and not from the parsed cache, which a static method cannot
    // reach; both scopes share one text, so both are read and written together.
    MarketplaceNotes notes = _read(prefs);
    QMap<qint64, QString>& map = scope == hostScope ? notes.host : notes.server;
    if (text && !text->isEmpty())
        map.insert(id, *text);
    else
        map.remove(id);
    prefs.setString(notesKey, _encode(notes));
}

QString MarketplaceNotesService::_encode(const MarketplaceNotes& notes)
{
    const json::Object object { { "server", encodeScope(notes.server) },
        { "host", encodeScope(notes.host) } };
    return QString::fromUtf8(json::serialize(object));
}

// A missing or unparsable text counts as no notes, so the next write starts from an empty set.
MarketplaceNotes MarketplaceNotesService::_read(const PreferencesStore& prefs)
{
    const std::optional<QString> text = prefs.getString(notesKey);
    if (!text)
        return {};
    const std::optional<json::Value> parsed = json::tryParse(text->toUtf8());
    if (!parsed)
        return {};
    return MarketplaceNotes::fromJson(*parsed);
}

// The optional revision is empty at first, so the first call parses. It is set after _read, so a
// read that throws is tried again by the next call. The reference holds until a later call parses
// anew.
const MarketplaceNotes& MarketplaceNotesService::_cached() const
{
    const quint64 revision = _prefs->revision();
    if (_parsedRevision != revision) {
        _notes = _read(*_prefs);
        _parsedRevision = revision;
    }
    return _notes;
}

std::shared_ptr<MarketplaceRepository> MarketplaceNotesService::_repo()
{
    return ServiceRegistry::instance().get<MarketplaceRepository>();
}
