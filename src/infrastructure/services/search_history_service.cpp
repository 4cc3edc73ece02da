/*
 * Stores recent searches as one string list under a single preference key and mixes them with two
 * fixed word lists to make suggestions. Nothing is cached: each edit reads the whole list, changes
 * it and writes it back, and the suggestions read it afresh.
 */
#include "infrastructure/services/search_history_service.h"

#include "platform/preferences_store.h"

#include <algorithm>

namespace {

const QString historyKey = QStringLiteral("search_history");
constexpr qsizetype maxEntries = 20;

// The order is the order of offer, and the cap cuts the end: with no history, "0" gives the eight
// names from RTX 4090 to A100 and leaves out H100, L40 and V100.
const QStringList& gpuNames()
{
    static const QStringList names { QStringLiteral("RTX 4090"), QStringLiteral("RTX 4080"),
        QStringLiteral("RTX 4070"), QStringLiteral("RTX 3090"), QStringLiteral("RTX 3080"),
        QStringLiteral("RTX 3070"), QStringLiteral("RTX A6000"), QStringLiteral("A100"),
        QStringLiteral("H100"), QStringLiteral("L40"), QStringLiteral("L4"), QStringLiteral("T4"),
        QStringLiteral("V100") };
    return names;
}

const QStringList& countryCodes()
{
    static const QStringList codes { QStringLiteral("US"), QStringLiteral("DE"),
        QStringLiteral("FI"), QStringLiteral("CA"), QStringLiteral("FR"), QStringLiteral("NL"),
        QStringLiteral("SE"), QStringLiteral("NO"), QStringLiteral("PL"), QStringLiteral("RO") };
    return codes;
}

} // namespace

SearchHistoryService::SearchHistoryService(std::shared_ptr<PreferencesStore> prefs)
    : _prefs(std::move(prefs))
{
}

QStringList SearchHistoryService::getHistory() const
{
    return _prefs->getStringList(historyKey).value_or(QStringList());
}

QCoro::Task<void> SearchHistoryService::addQuery(QString query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        co_return;
    QStringList history = getHistory();
    // One removal is enough because every add does it, so a text is listed once. The match is
    // case-sensitive: "a100" and "A100" are separate entries.
    history.removeOne(trimmed);
    history.prepend(trimmed);
    // A new text on a full list makes 21 and drops the oldest; a repeated one stays at 20.
    if (history.size() > maxEntries)
        history.resize(maxEntries);
    _prefs->setStringList(historyKey, history);
}

QCoro::Task<void> SearchHistoryService::removeQuery(QString query)
{
    QStringList history = getHistory();
    history.removeOne(query);
    _prefs->setStringList(historyKey, history);
    co_return;
}

QCoro::Task<void> SearchHistoryService::clearHistory()
{
    _prefs->remove(historyKey);
    co_return;
}

std::vector<SearchSuggestion> SearchHistoryService::getSuggestions(const QString& query) const
{
    std::vector<SearchSuggestion> result;
    // An empty query is contained in every text and would match everything.
    if (query.isEmpty())
        return result;
    const QString lower = query.toLower();
    for (const QString& entry : getHistory()) {
        if (result.size() >= 4)
            break;
        if (entry.toLower().contains(lower))
            result.push_back({ entry, SuggestionType::history });
    }
    for (const QString& name : gpuNames()) {
        // The limit counts history hits too: after four of them at most four names fit, after none
        // up to eight.
        if (result.size() >= 8)
            break;
        const QString lowerName = name.toLower();
        // Compares whole texts without case: a past search "rtx 4090" suppresses that name, "rtx
        // 4090 cheap" does not.
        const bool listed = std::any_of(result.begin(), result.end(),
            [&](const SearchSuggestion& s) { return s.text.toLower() == lowerName; });
        if (lowerName.contains(lower) && !listed)
            result.push_back({ name, SuggestionType::gpu });
    }
    for (const QString& code : countryCodes()) {
        if (result.size() >= 10)
            break;
        if (code.toLower().startsWith(lower))
            result.push_back({ code, SuggestionType::country });
    }
    return result;
}
