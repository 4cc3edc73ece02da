#pragma once

#include <memory>

class PreferencesStore;

// Registers what pages take from the service registry, as start-up does: a fresh shared client,
// the Market's repository over it, the preferences store and the Market's local lists over the
// store. Each replaces what was registered before; whoever calls it clears the registry
// afterwards.
void registerTestServices(const std::shared_ptr<PreferencesStore>& prefs);
