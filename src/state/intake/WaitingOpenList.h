#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

// Open requests that wait for a running operation (a scan, the saved-state
// restore) and come back through the intake gate when it ends. Keeps arrival
// order, never two URLs with the same path, and only safe local file URLs.
// The play flag is set when any added request asked to play its first
// track. A request that replaces the queue discards what waited before it
// and keeps its replace flag for the release. What only watched folders
// told of is released apart, to be opened as theirs: waiting beside a
// user's request does not make it the user's. A path both named is the
// user's.
class WaitingOpenList {
public:
    static constexpr qsizetype kMaxEntries = 100'000;

    struct Release {
        // What was asked for, with the flags of those requests.
        QList<QUrl> urls;
        bool replacingQueue = false;
        bool playFirstTrack = false;
        // What only watched folders told of; it replaces nothing and plays
        // nothing.
        QList<QUrl> watchedFolderURLs;
    };

    // Adds `urls` (standardized here; unsafe ones and paths already waiting
    // are skipped; beyond kMaxEntries dropped without a message). What a
    // watched folder told of is never dropped: beyond kMaxEntries an audio
    // file waits as its folder (whose open finds it, and passes over what
    // the library knows), anything else as itself.
    void add(const QList<QUrl>& urls, bool replacingQueue, bool playFirstTrack, bool fromWatchedFolder = false);
    // Takes everything out and leaves the list empty; none when nothing waits.
    std::optional<Release> take();
    void clear();

    // What was asked for, and what only watched folders told of.
    const QList<QUrl>& urls() const { return m_urls; }
    const QList<QUrl>& watchedFolderURLs() const { return m_watchedFolderURLs; }
    qsizetype size() const { return m_urls.size() + m_watchedFolderURLs.size(); }
    bool isEmpty() const { return size() == 0; }
    bool playFirstTrack() const { return m_playFirstTrack; }
    bool replacesQueue() const { return m_replacingQueue; }

private:
    QList<QUrl> m_urls;
    QSet<QString> m_paths;
    QList<QUrl> m_watchedFolderURLs;
    QSet<QString> m_watchedFolderPaths;
    bool m_playFirstTrack = false;
    bool m_replacingQueue = false;
};

} // namespace vesk
