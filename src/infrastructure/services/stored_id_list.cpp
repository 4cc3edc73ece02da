/*
 * Turns the text list under one preferences key into ids and back. Lookups go through refresh(),
 * which compares the store's revision with the one last parsed and rebuilds the list and the set
 * together only when the two differ. The static read() and write() work on the store directly and
 * touch no cached copy.
 */
#include "infrastructure/services/stored_id_list.h"

#include "platform/json.h"
#include "platform/preferences_store.h"

#include <QStringList>

namespace {

QList<qint64> withoutDuplicates(const QList<qint64>& ids)
{
    QList<qint64> unique;
    QSet<qint64> seen;
    for (qint64 id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            unique.append(id);
        }
    }
    return unique;
}

} // namespace

StoredIdList::StoredIdList(std::shared_ptr<PreferencesStore> prefs, QString key)
    : _prefs(std::move(prefs))
    , _key(std::move(key))
{
}

const QList<qint64>& StoredIdList::ordered() const
{
    refresh();
    return _ordered;
}

const QSet<qint64>& StoredIdList::set() const
{
    refresh();
    return _set;
}

void StoredIdList::refresh() const
{
    const quint64 revision = _prefs->revision();
    if (_parsedRevision == revision)
        return;
    _ordered = read(*_prefs, _key);
    _set = QSet<qint64>(_ordered.begin(), _ordered.end());
    // Recorded last, so a read that throws leaves the old revision in place and the next lookup
    // parses again. It starts out unset, which makes the first lookup parse whatever the revision
    // is.
    _parsedRevision = revision;
}

QList<qint64> StoredIdList::read(const PreferencesStore& prefs, const QString& key)
{
    QList<qint64> ids;
    const QStringList texts = prefs.getStringList(key).value_or(QStringList());
    ids.reserve(texts.size());
    for (const QString& text : texts) {
        if (const std::optional<qint64> id = json::parseDecimalInteger(QStringView(text)))
            ids.append(*id);
    }
    // The texts "7", "x", "7", "3" come out as 7, 3: the first place of a repeated id counts.
    return withoutDuplicates(ids);
}

void StoredIdList::write(PreferencesStore& prefs, const QString& key, const QList<qint64>& ids)
{
    QStringList texts;
    texts.reserve(ids.size());
    for (qint64 id : withoutDuplicates(ids))
        texts.append(QString::number(id));
    prefs.setStringList(key, texts);
}

QList<qint64> StoredIdList::with(QList<qint64> ids, qint64 id, bool add)
{
    if (!add)
        ids.removeAll(id);
    else if (!ids.contains(id))
        ids.append(id);
    return ids;
}
