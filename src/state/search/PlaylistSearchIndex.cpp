/*
 * Keeps one queue's folded search entries between searches and builds replacements for those that
 * no longer fit. The kept list and its revision are replaced together by store and clear, and
 * reusableEntries hands the list out only when revision and length both agree. buildEntries is
 * static and works from its arguments and the running task's stop token, so it can run off the
 * main thread without touching the kept state.
 */
#include "state/search/PlaylistSearchIndex.h"

#include "core/VeskTaskContext.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace vesk {

namespace {

constexpr qsizetype kEntriesPerChunk = 4096;

} // namespace

QList<PlaylistTrackSearchEntry> PlaylistSearchIndex::reusableEntries(qint64 trackContentRevision,
    qsizetype trackCount) const
{
    // Without the first test, asking with kNoRevision itself could match a cleared index.
    if (m_revision == kNoRevision || m_revision != trackContentRevision || m_entries.size() != trackCount)
        return {};
    return m_entries;
}

void PlaylistSearchIndex::store(qint64 trackContentRevision, QList<PlaylistTrackSearchEntry> entries)
{
    m_revision = trackContentRevision;
    m_entries = std::move(entries);
}

void PlaylistSearchIndex::clear()
{
    m_revision = kNoRevision;
    m_entries.clear();
}

std::optional<QList<PlaylistTrackSearchEntry>> PlaylistSearchIndex::buildEntries(const QList<Track>& tracks,
    const QList<PlaylistTrackSearchEntry>& reusable)
{
    const bool sameLength = reusable.size() == tracks.size();
    if (sameLength) {
        // Usually every entry still fits: then the list is shared, not copied.
        qsizetype firstStale = 0;
        while (firstStale < tracks.size() && reusable[firstStale].trackID == tracks[firstStale].id)
            ++firstStale;
        if (firstStale == tracks.size())
            return reusable;
    }

    // Folding dominates a first search of a long queue, so large queues are
    // folded in parallel chunks; each chunk observes the task's cancellation.
    QList<PlaylistTrackSearchEntry> entries(tracks.size());
    // data() detaches the list once, before the chunks start; after that each chunk writes only
    // its own positions, so the writes need no lock.
    PlaylistTrackSearchEntry* const out = entries.data();
    const std::stop_token stop = VeskTaskContext::currentStopToken();
    std::atomic<bool> cancelled = false;
    const auto buildRange = [&](std::pair<qsizetype, qsizetype> range) {
        for (qsizetype i = range.first; i < range.second; ++i) {
            if (sameLength && reusable[i].trackID == tracks[i].id) {
                out[i] = reusable[i];
                continue;
            }
            if (stop.stop_requested()) {
                cancelled = true;
                return;
            }
            out[i] = PlaylistTrackSearchEntry::fromTrack(tracks[i]);
        }
    };
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    // 4096 tracks give one range, run directly on the calling thread; 5000 give 0 to 4096 and 4096
    // to 5000, run through blockingMap.
    for (qsizetype begin = 0; begin < tracks.size(); begin += kEntriesPerChunk)
        ranges.emplace_back(begin, std::min(begin + kEntriesPerChunk, tracks.size()));
    if (ranges.size() <= 1)
        std::for_each(ranges.begin(), ranges.end(), buildRange);
    else
        QtConcurrent::blockingMap(ranges, buildRange);
    // A cancelled chunk leaves default entries behind, so the partial list must not be returned.
    if (cancelled || stop.stop_requested())
        return std::nullopt;
    return entries;
}

} // namespace vesk
