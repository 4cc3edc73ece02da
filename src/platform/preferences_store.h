#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

class PreferencesException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The key-value preferences store: a JSON file in the user's config directory, read once into
// memory and written atomically on every change. Values keep their type, so a typed read of a
// value of another type answers "absent".
class PreferencesStore {
public:
    using Value = std::variant<bool, qint64, double, QString, QStringList>;

    // Loads the file at `filePath`; a missing file is an empty store, a corrupt one is logged and
    // treated as empty (and replaced at the next write).
    explicit PreferencesStore(QString filePath);

    // The process-wide store, opened at first use in the config directory (or the directory named
    // by TAVRINO_CONFIG_DIR).
    static std::shared_ptr<PreferencesStore> shared();
    static void setShared(std::shared_ptr<PreferencesStore> store);
    static QString defaultFilePath();

    const QString& filePath() const { return _filePath; }
    // Grows with every change, so holders of parsed copies can tell when to parse again.
    quint64 revision() const { return _revision; }

    bool contains(const QString& key) const { return _values.contains(key); }
    QStringList keys() const;
    std::optional<Value> value(const QString& key) const;

    std::optional<bool> getBool(const QString& key) const { return get<bool>(key); }
    std::optional<qint64> getInt(const QString& key) const { return get<qint64>(key); }
    std::optional<double> getDouble(const QString& key) const { return get<double>(key); }
    std::optional<QString> getString(const QString& key) const { return get<QString>(key); }
    std::optional<QStringList> getStringList(const QString& key) const
    {
        return get<QStringList>(key);
    }

    // Setters and removal write the file before the value changes in memory; a failed write
    // throws PreferencesException and leaves the store as it was.
    void setBool(const QString& key, bool value) { set(key, Value(value)); }
    void setInt(const QString& key, qint64 value) { set(key, Value(value)); }
    void setDouble(const QString& key, double value) { set(key, Value(value)); }
    void setString(const QString& key, const QString& value) { set(key, Value(value)); }
    void setStringList(const QString& key, const QStringList& value) { set(key, Value(value)); }
    void set(const QString& key, const Value& value);
    void remove(const QString& key);
    void clear();

private:
    template <typename T> std::optional<T> get(const QString& key) const
    {
        auto it = _values.find(key);
        if (it == _values.end())
            return std::nullopt;
        if (const T* typed = std::get_if<T>(&it->second))
            return *typed;
        return std::nullopt;
    }
    void load();
    void writeFile(const std::map<QString, Value>& values) const;

    QString _filePath;
    std::map<QString, Value> _values;
    quint64 _revision = 0;
};
