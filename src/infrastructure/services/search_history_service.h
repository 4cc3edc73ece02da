#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class PreferencesStore;

enum class SuggestionType { history, gpu, country };

struct SearchSuggestion {
    QString text;
    SuggestionType type = SuggestionType::history;

    friend bool operator==(const SearchSuggestion&, const SearchSuggestion&) = default;
};

// The marketplace's recent searches (newest first, at most 20) and the suggestions offered while
// typing.
class SearchHistoryService {
public:
    explicit SearchHistoryService(std::shared_ptr<PreferencesStore> prefs);

    QStringList getHistory() const;
    // Remembers a submitted search: trimmed, moved to the front, the list cut to 20.
    QCoro::Task<void> addQuery(QString query);
    // Removes the first entry equal to the query as given.
    QCoro::Task<void> removeQuery(QString query);
    QCoro::Task<void> clearHistory();

    // Up to 4 recent searches containing the query, then known GPU names up to 8 in all, then
    // country codes starting with it up to 10 in all. The query is not trimmed.
    std::vector<SearchSuggestion> getSuggestions(const QString& query) const;

private:
    std::shared_ptr<PreferencesStore> _prefs;
};
