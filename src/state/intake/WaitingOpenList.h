#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

namespace vesk {

// Open requests that wait for a running operation (a scan, the saved-state
// restore) and come back through the intake gate as one request when it
// ends. Keeps arrival order, never two URLs with the same path, and only
// safe local file URLs. The play flag is set when any added request asked
// to play its first track. A request that replaces the queue discards what
// waited before it and keeps its replace flag for the release. The release
// is a watched folder's own when every request in it came from one.
class WaitingOpenList {
public:
    static constexpr qsizetype kMaxEntries = 100'000;

    struct Release {
        QList<QUrl> urls;
        bool replacingQueue = false;
        bool playFirstTrack = false;
        bool fromWatchedFolders = false;
    };

    // Adds `urls` (standardized here; unsafe ones and paths already waiting
    // are skipped; beyond kMaxEntries dropped without a message).
    void add(const QList<QUrl>& urls, bool replacingQueue, bool playFirstTrack, bool fromWatchedFolder = false);
    // Takes everything out and leaves the list empty; none when nothing waits.
    std::optional<Release> take();
    void clear();

    const QList<QUrl>& urls() const { return m_urls; }
    qsizetype size() const { return m_urls.size(); }
    bool isEmpty() const { return m_urls.isEmpty(); }
    bool playFirstTrack() const { return m_playFirstTrack; }
    bool replacesQueue() const { return m_replacingQueue; }
    // Something waits, and only the watched folders asked for it.
    bool onlyFromWatchedFolders() const { return !m_urls.isEmpty() && !m_requested; }

private:
    QList<QUrl> m_urls;
    QSet<QString> m_paths;
    bool m_playFirstTrack = false;
    bool m_replacingQueue = false;
    // A request that no watched folder made is among those waiting.
    bool m_requested = false;
};

} // namespace vesk
