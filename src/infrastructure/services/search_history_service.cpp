#include "infrastructure/services/search_history_service.h"

#include "platform/preferences_store.h"

SearchHistoryService::SearchHistoryService(std::shared_ptr<PreferencesStore> prefs)
    : _prefs(std::move(prefs))
{
}

QCoro::Task<void> SearchHistoryService::clearHistory()
{
    _prefs->remove(QStringLiteral("search_history"));
    co_return;
}
