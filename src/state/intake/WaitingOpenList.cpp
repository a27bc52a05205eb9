/*
 * Gathers waiting URLs in two lists, requested ones and ones only a watched folder reported, each
 * paired with a set of paths for quick duplicate checks. A list and its set must change together,
 * and a path is in at most one of the two sets.
 */
#include "state/intake/WaitingOpenList.h"

#include "state/intake/OpenRequestURLs.h"
#include "state/moves/SupportedAudioFiles.h"

#include "core/VeskPaths.h"

#include <utility>

namespace vesk {

void WaitingOpenList::add(const QList<QUrl>& urls, bool replacingQueue, bool playFirstTrack, bool fromWatchedFolder)
{
    if (replacingQueue) {
        clear();
        m_replacingQueue = true;
    }
    m_playFirstTrack = m_playFirstTrack || playFirstTrack;
    for (QUrl url : uniqueStandardizedFileURLs(urls, urls.size())) {
        QString path = VeskPaths::path(url);
        if (m_paths.contains(path))
            continue;
        if (size() >= kMaxEntries) {
            if (!fromWatchedFolder)
                break;
            if (m_watchedFolderPaths.contains(path))
                continue;
            if (SupportedAudioFiles::hasAudioExtension(path)) {
                path = VeskPaths::parentFolderPath(path);
                url = QUrl::fromLocalFile(path);
                if (m_paths.contains(path))
                    continue;
            }
        }
        if (fromWatchedFolder) {
            // Checked here again because the path may have become its folder above: with the list
            // full, /m/a.mp3 adds /m, then /m/b.mp3 also turns into /m and is skipped.
            if (m_watchedFolderPaths.contains(path))
                continue;
            m_watchedFolderPaths.insert(path);
            m_watchedFolderURLs.append(url);
            continue;
        }
        if (m_watchedFolderPaths.remove(path))
            m_watchedFolderURLs.removeIf([&](const QUrl& told) { return VeskPaths::path(told) == path; });
        m_paths.insert(path);
        m_urls.append(url);
    }
}

std::optional<WaitingOpenList::Release> WaitingOpenList::take()
{
    if (isEmpty())
        return std::nullopt;
    Release release{std::exchange(m_urls, {}), m_replacingQueue, m_playFirstTrack,
        std::exchange(m_watchedFolderURLs, {})};
    // The exchanges emptied only the lists; without this, the leftover path sets would make later
    // requests for the same paths look like duplicates, and the flags would carry over.
    clear();
    return release;
}

void WaitingOpenList::clear()
{
    m_urls.clear();
    m_paths.clear();
    m_watchedFolderURLs.clear();
    m_watchedFolderPaths.clear();
    m_playFirstTrack = false;
    m_replacingQueue = false;
}

} // namespace vesk
