#include "ui/podcasts/PodcastEpisodeSearch.h"

#include <array>
#include <cstring>
#include <numeric>

namespace vesk {

namespace {

// A text to find, with the skip table of a Boyer-Moore-Horspool search over
// UTF-16 units keyed by their low byte (units that share it take the
// smaller skip, which keeps the search exact). Scanning 12 MB of summaries
// this way skips most of each one.
class Needle {
public:
    explicit Needle(const QString& text)
        : m_text(text)
    {
        const qsizetype m = m_text.size();
        m_skip.fill(m);
        for (qsizetype i = 0; i + 1 < m; ++i)
            m_skip[m_text[i].unicode() & 0xFF] = m - 1 - i;
    }

    bool isIn(const QString& haystack) const
    {
        const qsizetype m = m_text.size();
        const qsizetype n = haystack.size();
        if (m <= 2 || n < m)
            return m <= n && haystack.contains(m_text);
        const char16_t* h = reinterpret_cast<const char16_t*>(haystack.constData());
        const char16_t* t = reinterpret_cast<const char16_t*>(m_text.constData());
        const char16_t last = t[m - 1];
        for (qsizetype i = 0; i <= n - m;) {
            const char16_t tail = h[i + m - 1];
            if (tail == last && std::memcmp(h + i, t, size_t(m - 1) * sizeof(char16_t)) == 0)
                return true;
            i += m_skip[tail & 0xFF];
        }
        return false;
    }

private:
    QString m_text;
    std::array<qsizetype, 256> m_skip{};
};

} // namespace

void PodcastEpisodeSearch::setEpisodes(const QList<PodcastEpisode>& episodes)
{
    // A store change that left every text as it was (a played flag, a
    // download) shares the texts of the list before: nothing to fold again.
    bool sameTexts = episodes.size() == m_sources.size() && !episodes.isEmpty();
    for (qsizetype i = 0; sameTexts && i < episodes.size(); ++i) {
        sameTexts = episodes[i].title.constData() == m_sources[i].title.constData()
            && episodes[i].title.size() == m_sources[i].title.size()
            && episodes[i].summary.constData() == m_sources[i].summary.constData()
            && episodes[i].summary.size() == m_sources[i].summary.size();
    }
    if (sameTexts)
        return;
    m_sources.clear();
    m_sources.reserve(episodes.size());
    for (const PodcastEpisode& episode : episodes)
        m_sources.append({episode.title, episode.summary});
    m_folded.clear();
    m_folded.reserve(episodes.size());
    for (const PodcastEpisode& episode : episodes)
        m_folded.append({episode.title.toCaseFolded(), episode.summary.toCaseFolded()});
    m_hasLast = false;
    m_lastMatches.clear();
    m_lastQuery.clear();
}


QList<qsizetype> PodcastEpisodeSearch::matches(const QString& searchText)
{
    const QString query = trimmedQuery(searchText).toCaseFolded();
    const Needle needle(query);
    const auto matchesAt = [&](qsizetype index) {
        const Folded& folded = m_folded[index];
        return needle.isIn(folded.title) || needle.isIn(folded.summary);
    };
    QList<qsizetype> result;
    if (query.isEmpty()) {
        result.resize(m_folded.size());
        std::iota(result.begin(), result.end(), qsizetype(0));
    } else if (m_hasLast && !m_lastQuery.isEmpty() && query.contains(m_lastQuery)) {
        // Whatever contains the longer text contains the shorter one.
        for (qsizetype index : std::as_const(m_lastMatches)) {
            if (matchesAt(index))
                result.append(index);
        }
    } else {
        for (qsizetype i = 0; i < m_folded.size(); ++i) {
            if (matchesAt(i))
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
