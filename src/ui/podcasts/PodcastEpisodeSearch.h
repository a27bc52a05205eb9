#pragma once

#include "podcasts/PodcastEpisode.h"

#include <QList>
#include <QString>

namespace vesk {

// The episodes a search text shows, as indexes into a subscription's stored
// list, in stored order: those whose title or summary contains the trimmed
// text, ignoring case; all of them for an empty text. Unplayed episodes are
// counted over the whole list.
//
// A subscription can hold 2,000 episodes with 12 MB of summaries, and each
// keystroke filters anew: the case-folded texts are made once per list,
// and a text that extends the last one only narrows the last result.
class PodcastEpisodeSearch {
public:
    static QString trimmedQuery(const QString& searchText) { return searchText.trimmed(); }

    // Takes the list to search; forgets what was made for the last one,
    // unless the list holds the very same texts.
    void setEpisodes(const QList<PodcastEpisode>& episodes);
    QList<qsizetype> matches(const QString& searchText);

    static qsizetype unplayedCount(const QList<PodcastEpisode>& episodes);

private:
    struct Folded {
        QString title;
        QString summary;
    };
    // The texts that were folded, held so that their storage stays theirs:
    // a list whose texts share it is the same list.
    struct Source {
        QString title;
        QString summary;
    };

    QList<Source> m_sources;
    QList<Folded> m_folded;
    QString m_lastQuery;
    QList<qsizetype> m_lastMatches;
    bool m_hasLast = false;
};

} // namespace vesk
