#include "platform/service_registry.h"

ServiceRegistry& ServiceRegistry::instance()
{
    static ServiceRegistry registry;
    return registry;
}

std::shared_ptr<void> ServiceRegistry::resolve(std::type_index type, const char* name)
{
    auto it = _entries.find(type);
    if (it == _entries.end())
        throw ServiceNotRegistered(std::string("Service not registered: ") + name);
    if (!it->second.instance && it->second.factory) {
        // The factory may resolve other services, which can rehash the map: look the entry up
        // again.
        auto factory = it->second.factory;
        auto built = factory();
        auto again = _entries.find(type);
        again->second.instance = built;
        return built;
    }
    return it->second.instance;
}
