#pragma once

#include <QList>
#include <QString>

#include <ctime>
#include <stop_token>

namespace vesk::PreparedAudioCache {

// The clean-up keeps the cache small: at most the 64 newest cache files
// (by conversion time) within a budget of 32 GiB, never the file just handed
// to the player, which is always kept. Regular files whose extension is
// "caf" in any case are cache files; hidden files, other extensions,
// subfolders and links are left alone, except converter staging files a
// crash left behind, which go once they are a day old.
inline constexpr qsizetype kMaximumCacheFiles = 64;
inline constexpr qint64 kBudgetBytes = 34'359'738'368; // 32 GiB
inline constexpr qsizetype kWorkingListLimit = 128;
inline constexpr qint64 kStaleStagingSeconds = 86'400;

struct CacheEntry {
    QString path;
    qint64 size = 0;
    timespec modifiedAt{};
};

// Newest first; equal dates: the path that sorts first counts as newer.
bool isNewer(const CacheEntry& a, const CacheEntry& b);

// Cuts `entries` back to the 64 newest when it holds 128 or more (or 65 or
// more with `force`), deleting the dropped files. Returns false when `stop`
// ended it (the list is then left as it was).
bool trimEntries(QList<CacheEntry>& entries, bool force, const std::stop_token& stop);

// Cleans `cacheDirectory`, keeping `keptPath`. Background; never fails;
// ends at once when `stop` is requested. `nowSeconds` dates staging files.
void clean(const QString& cacheDirectory, const QString& keptPath, std::stop_token stop,
    qint64 nowSeconds = qint64(std::time(nullptr)));

} // namespace vesk::PreparedAudioCache
