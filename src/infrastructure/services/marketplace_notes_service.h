#pragma once

#include "domain/entities/marketplace_notes.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class MarketplaceRepository;
class PreferencesStore;

// The user's private notes, cached in the preferences store: server notes the user edits here,
// host notes only as the service sent them. Local first; a refusal by the web API undoes the
// change while the cached note is still the one that change wrote.
class MarketplaceNotesService {
public:
    explicit MarketplaceNotesService(std::shared_ptr<PreferencesStore> prefs);

    // Answer at once from the parsed cache, so a list may ask for every row.
    MarketplaceNotes getNotes() const;
    // Scope "host" reads the host notes, any other scope the server notes.
    std::optional<QString> noteFor(const QString& scope, qint64 id) const;
    bool hasNote(qint64 serverId) const;

    // Stores the note trimmed; a blank note deletes. Fails with MarketplaceApiException
    // "invalid_target_id" or "note_too_long" before anything is written. Requests of one server
    // go out one at a time, in call order.
    QCoro::Task<void> setNote(qint64 serverId, QString note);
    QCoro::Task<void> deleteNote(qint64 serverId);
    // Replaces the cache with the service's notes; false after any failure, never throws.
    QCoro::Task<bool> syncFromServer();
    QCoro::Task<void> clear();

private:
    // Sets (a non-empty text) or removes one entry; the other scope is written back unchanged.
    static void _writeLocal(PreferencesStore& prefs, const QString& scope, qint64 id,
        const std::optional<QString>& text);
    static QString _encode(const MarketplaceNotes& notes);
    static MarketplaceNotes _read(const PreferencesStore& prefs);
    const MarketplaceNotes& _cached() const;
    static std::shared_ptr<MarketplaceRepository> _repo();

    std::shared_ptr<PreferencesStore> _prefs;
    mutable std::optional<quint64> _parsedRevision;
    mutable MarketplaceNotes _notes;
};
