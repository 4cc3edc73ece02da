#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class PreferencesStore;

// A set of server ids kept under one preferences key as a list of decimal texts, in insertion
// order. The parsed ids stay in memory and are parsed again only after the store changed, so a
// lookup per painted row costs a hash probe while every holder still sees the stored value.
class StoredIdList {
public:
    StoredIdList(std::shared_ptr<PreferencesStore> prefs, QString key);

    // The stored ids in stored order, each once; texts that are not decimal integers are skipped.
    const QList<qint64>& ordered() const;
    const QSet<qint64>& set() const;
    bool contains(qint64 id) const { return set().contains(id); }

    // The stored ids read afresh.
    static QList<qint64> read(const PreferencesStore& prefs, const QString& key);
    // Replaces the stored list with the ids (duplicates dropped, order kept); throws
    // PreferencesException and leaves the store as it was when the write fails. Holders see the
    // change at their next lookup.
    static void write(PreferencesStore& prefs, const QString& key, const QList<qint64>& ids);

    // `ids` with `id` appended unless listed already, or without it when `add` is false.
    static QList<qint64> with(QList<qint64> ids, qint64 id, bool add);

private:
    void refresh() const;

    std::shared_ptr<PreferencesStore> _prefs;
    QString _key;
    mutable std::optional<quint64> _parsedRevision;
    mutable QList<qint64> _ordered;
    mutable QSet<qint64> _set;
};
