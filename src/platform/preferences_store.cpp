/*
 * Keeps typed preferences in a map in memory, backed by one JSON file. Construction fills the map
 * from the file, and reads are then answered from the map alone. Changes run the other way: the
 * new contents go to the file first, and only after that succeeds does the map change and the
 * revision rise.
 */
#include "platform/preferences_store.h"

#include "platform/json.h"
#include "platform/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// Returned by reference so that setShared can replace the store held here.
std::shared_ptr<PreferencesStore>& preferencesSlot()
{
    static std::shared_ptr<PreferencesStore> store;
    return store;
}
const Logger& prefsLog()
{
    static const Logger logger(QStringLiteral("Preferences"));
    return logger;
}
} // namespace

PreferencesStore::PreferencesStore(QString filePath)
    : _filePath(std::move(filePath))
{
    load();
}

QString PreferencesStore::defaultFilePath()
{
    QString dir = qEnvironmentVariable("TAVRINO_CONFIG_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return QDir(dir).filePath(QStringLiteral("preferences.json"));
}

std::shared_ptr<PreferencesStore> PreferencesStore::shared()
{
    auto& slot = preferencesSlot();
    // Also true after setShared was given a null pointer: the next call then opens the default
    // file anew.
    if (!slot)
        slot = std::make_shared<PreferencesStore>(defaultFilePath());
    return slot;
}

void PreferencesStore::setShared(std::shared_ptr<PreferencesStore> store)
{
    preferencesSlot() = std::move(store);
}

// The map is ordered, so the keys come out sorted.
QStringList PreferencesStore::keys() const
{
    QStringList result;
    for (const auto& [key, value] : _values)
        result.append(key);
    return result;
}

std::optional<PreferencesStore::Value> PreferencesStore::value(const QString& key) const
{
    auto it = _values.find(key);
    if (it == _values.end())
        return std::nullopt;
    return it->second;
}

// Runs from the constructor on an empty map, so every early return leaves an empty store. Entries
// of a kind Value cannot hold, such as null or a nested object, are skipped, and the next write
// leaves them out of the file.
void PreferencesStore::load()
{
    QFile file(_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        prefsLog().warning(
            QStringLiteral("Could not read preferences; starting empty"), file.errorString());
        return;
    }
    const auto document = json::tryParse(file.readAll());
    if (!document || !document->is_object()) {
        prefsLog().warning(QStringLiteral("Preferences file is corrupt; starting empty"));
        return;
    }
    for (const auto& item : document->get_object()) {
        const QString key = json::toQString(item.key());
        const json::Value& value = item.value();
        if (value.is_bool()) {
            _values[key] = value.get_bool();
        } else if (value.is_int64()) {
            _values[key] = qint64(value.get_int64());
        } else if (value.is_uint64()) {
            // Value has no unsigned alternative. A double rounds large numbers:
            // 9223372036854775809 is kept as 9223372036854775808.
            _values[key] = static_cast<double>(value.get_uint64());
        } else if (value.is_double()) {
            _values[key] = value.get_double();
        } else if (value.is_string()) {
            _values[key] = json::toQString(value.get_string());
        } else if (value.is_array()) {
            QStringList list;
            // One element that is not a string drops the whole entry; an empty array stays, as an
            // empty list.
            bool allText = true;
            for (const auto& element : value.get_array()) {
                if (!element.is_string()) {
                    allText = false;
                    break;
                }
                list.append(json::toQString(element.get_string()));
            }
            if (allText)
                _values[key] = list;
        }
    }
}

// Takes the map to write as an argument, so callers can store the new contents while _values still
// holds the old.
void PreferencesStore::writeFile(const std::map<QString, Value>& values) const
{
    json::Object object;
    for (const auto& [key, value] : values) {
        json::Value encoded = std::visit(
            [](const auto& typed) -> json::Value {
                using T = std::decay_t<decltype(typed)>;
                if constexpr (std::is_same_v<T, bool>)
                    return json::Value(typed);
                else if constexpr (std::is_same_v<T, qint64>)
                    return json::Value(static_cast<std::int64_t>(typed));
                else if constexpr (std::is_same_v<T, double>)
                    return json::Value(typed);
                else if constexpr (std::is_same_v<T, QString>)
                    return json::Value(json::fromQString(typed));
                else
                    return json::Value(json::fromStringList(typed));
            },
            value);
        object.emplace(json::fromQString(key), std::move(encoded));
    }
    // QSaveFile puts its temporary file beside the target, so the directory must exist first. A
    // failure here shows up when the file is opened.
    QDir().mkpath(QFileInfo(_filePath).absolutePath());
    QSaveFile file(_filePath);
    if (!file.open(QIODevice::WriteOnly))
        throw PreferencesException(
            "Could not write preferences: " + file.errorString().toStdString());
    // A failed write needs no check of its own: QSaveFile remembers it, and commit then returns
    // false and leaves the old file in place.
    file.write(json::serialize(object));
    if (!file.commit())
        throw PreferencesException(
            "Could not write preferences: " + file.errorString().toStdString());
}

// Variants are equal only when they hold the same alternative, so putting double 1.0 over qint64 1
// counts as a change and is written.
void PreferencesStore::set(const QString& key, const Value& value)
{
    // The value a key already holds is no change: a write syncs the file to disk on this thread,
    // and some values are set again on every refresh.
    if (const auto held = _values.find(key); held != _values.end() && held->second == value)
        return;
    // The edit is made on a copy because writeFile may throw; _values and _revision are then still
    // untouched.
    auto next = _values;
    next[key] = value;
    writeFile(next);
    _values = std::move(next);
    ++_revision;
}

void PreferencesStore::remove(const QString& key)
{
    if (!_values.contains(key))
        return;
    auto next = _values;
    next.erase(key);
    writeFile(next);
    _values = std::move(next);
    ++_revision;
}

void PreferencesStore::clear()
{
    // Written even when the store is already empty, and the revision rises then too.
    writeFile({});
    _values.clear();
    ++_revision;
}
