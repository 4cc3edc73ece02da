// The preferences file as the client reads it back at start (it may have been cut short or edited
// by hand), then the stored values the favourites, block, pin, group, notes and search-history
// services and the app lock read from it.
#include "fuzz_support.h"

#include "infrastructure/services/app_lock_service.h"
#include "infrastructure/services/favorites_service.h"
#include "infrastructure/services/group_list_service.h"
#include "infrastructure/services/marketplace_notes_service.h"
#include "infrastructure/services/marketplace_pins_service.h"
#include "infrastructure/services/search_history_service.h"
#include "platform/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // In memory where the system offers it: a file on disk for every input slows the run several
    // times over.
    static const QTemporaryDir dir(QFileInfo(u"/dev/shm"_qs).isDir()
            ? u"/dev/shm/tavrino-fuzz-XXXXXX"_qs
            : QDir::tempPath() + u"/tavrino-fuzz-XXXXXX"_qs);
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(fuzz::bytes(data, size)) != qint64(size))
            std::abort();
    }
    const auto prefs = std::make_shared<PreferencesStore>(path);

    const FavoritesService favorites(prefs);
    for (const qint64 id : favorites.getFavoriteIds())
        [[maybe_unused]] const std::optional<double> price = favorites.getLastPrice(id);
    [[maybe_unused]] const std::optional<double> unlisted = favorites.getLastPrice(7);

    const GroupListService groups(prefs);
    [[maybe_unused]] const qsizetype watched = groups.getWatchlist().size();
    [[maybe_unused]] const bool blocked = groups.isInBlacklist(QStringLiteral("rig-1"));
    [[maybe_unused]] const qsizetype blockedServers = groups.getMarketplaceBlacklist().size();
    [[maybe_unused]] const qsizetype pinned = MarketplacePinsService(prefs).getPinnedIds().size();
    const MarketplaceNotesService notes(prefs);
    [[maybe_unused]] const bool noted = notes.hasNote(7);
    [[maybe_unused]] const qsizetype searches = SearchHistoryService(prefs).getHistory().size();
    const AppLockService lock(prefs, nullptr, [] { return qint64(1'768'910'400'000); });
    [[maybe_unused]] const bool locks = lock.shouldLock();
    return 0;
}
