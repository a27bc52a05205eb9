#include "ui/podcasts/PodcastEpisodeSearch.h"

#include <numeric>

namespace vesk {

void PodcastEpisodeSearch::setEpisodes(const QList<PodcastEpisode>& episodes)
{
    m_folded.clear();
    m_folded.reserve(episodes.size());
    for (const PodcastEpisode& episode : episodes)
        m_folded.append({episode.title.toCaseFolded(), episode.summary.toCaseFolded()});
    m_hasLast = false;
    m_lastMatches.clear();
    m_lastQuery.clear();
}

bool PodcastEpisodeSearch::matchesAt(qsizetype index, const QString& foldedQuery) const
{
    const Folded& folded = m_folded[index];
    return folded.title.contains(foldedQuery) || folded.summary.contains(foldedQuery);
}

QList<qsizetype> PodcastEpisodeSearch::matches(const QString& searchText)
{
    const QString query = trimmedQuery(searchText).toCaseFolded();
    QList<qsizetype> result;
    if (query.isEmpty()) {
        result.resize(m_folded.size());
        std::iota(result.begin(), result.end(), qsizetype(0));
    } else if (m_hasLast && !m_lastQuery.isEmpty() && query.contains(m_lastQuery)) {
        // Whatever contains the longer text contains the shorter one.
        for (qsizetype index : std::as_const(m_lastMatches)) {
            if (matchesAt(index, query))
                result.append(index);
        }
    } else {
        for (qsizetype i = 0; i < m_folded.size(); ++i) {
            if (matchesAt(i, query))
                result.append(i);
        }
    }
    m_lastQuery = query;
    m_lastMatches = result;
    m_hasLast = true;
    return result;
}

qsizetype PodcastEpisodeSearch::unplayedCount(const QList<PodcastEpisode>& episodes)
{
    return std::count_if(episodes.begin(), episodes.end(), [](const PodcastEpisode& e) { return !e.isPlayed; });
}

} // namespace vesk
