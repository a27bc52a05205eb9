#include "state/intake/WaitingOpenList.h"

#include "state/intake/OpenRequestURLs.h"

#include "core/VeskPaths.h"

namespace vesk {

void WaitingOpenList::add(const QList<QUrl>& urls, bool replacingQueue, bool playFirstTrack, bool fromWatchedFolder)
{
    if (replacingQueue) {
        clear();
        m_replacingQueue = true;
    }
    m_playFirstTrack = m_playFirstTrack || playFirstTrack;
    m_requested = m_requested || !fromWatchedFolder;
    for (const QUrl& url : uniqueStandardizedFileURLs(urls, urls.size())) {
        if (m_urls.size() >= kMaxEntries)
            break;
        const QString path = VeskPaths::path(url);
        if (m_paths.contains(path))
            continue;
        m_paths.insert(path);
        m_urls.append(url);
    }
}

std::optional<WaitingOpenList::Release> WaitingOpenList::take()
{
    if (m_urls.isEmpty())
        return std::nullopt;
    Release release{std::exchange(m_urls, {}), m_replacingQueue, m_playFirstTrack, !m_requested};
    clear();
    return release;
}

void WaitingOpenList::clear()
{
    m_urls.clear();
    m_paths.clear();
    m_playFirstTrack = false;
    m_replacingQueue = false;
    m_requested = false;
}

} // namespace vesk
