#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

class ServiceNotRegistered : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The process-wide, type-keyed registry: instances, and lazy factories built at first resolution
// and kept from then on.
class ServiceRegistry {
public:
    static ServiceRegistry& instance();

    template <typename T> void registerInstance(std::shared_ptr<T> service)
    {
        Entry& entry = _entries[std::type_index(typeid(T))];
        entry.instance = std::static_pointer_cast<void>(std::move(service));
        entry.factory = nullptr;
    }

    template <typename T> void registerLazy(std::function<std::shared_ptr<T>()> factory)
    {
        Entry& entry = _entries[std::type_index(typeid(T))];
        entry.instance.reset();
        entry.factory = [factory = std::move(factory)]() -> std::shared_ptr<void> {
            return std::static_pointer_cast<void>(factory());
        };
    }

    template <typename T> bool isRegistered() const
    {
        return _entries.contains(std::type_index(typeid(T)));
    }

    // Throws ServiceNotRegistered for a type nobody registered.
    template <typename T> std::shared_ptr<T> get()
    {
        return std::static_pointer_cast<T>(resolve(std::type_index(typeid(T)), typeid(T).name()));
    }

    // The service, or null when nobody registered it (views built outside the application).
    template <typename T> std::shared_ptr<T> find()
    {
        return isRegistered<T>() ? get<T>() : nullptr;
    }

    // Forgets every registration: between tests, and once as the application ends.
    void clear() { _entries.clear(); }

private:
    struct Entry {
        std::shared_ptr<void> instance;
        std::function<std::shared_ptr<void>()> factory;
    };
    std::shared_ptr<void> resolve(std::type_index type, const char* name);
    std::unordered_map<std::type_index, Entry> _entries;
};
