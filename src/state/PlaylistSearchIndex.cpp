/*
 * Keeps the search texts of a track list for one content revision and rebuilds only what no longer
 * fits. Entries from reusableEntries feed buildEntries, whose result goes back through store.
 */
#include "state/PlaylistSearchIndex.h"

#include "core/VeskTaskContext.h"

namespace vesk {

QList<PlaylistTrackSearchEntry> PlaylistSearchIndex::reusableEntries(qint64 trackContentRevision,
    qsizetype trackCount) const
{
    // The marker is tested first, so a cleared index does not match even when the caller passes
    // kNoRevision itself.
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

// Reuse goes by position and track ID alone. A title changed under the same ID is not noticed
// here, so reusable entries must come from the same content revision.
std::optional<QList<PlaylistTrackSearchEntry>> PlaylistSearchIndex::buildEntries(const QList<Track>& tracks,
    const QList<PlaylistTrackSearchEntry>& reusable)
{
    // With another length nothing is reused, so inserting one track rebuilds every entry.
    const bool sameLength = reusable.size() == tracks.size();
    if (sameLength) {
        // Usually every entry still fits: then the list is shared, not copied.
        qsizetype firstStale = 0;
        while (firstStale < tracks.size() && reusable[firstStale].trackID == tracks[firstStale].id)
            ++firstStale;
        if (firstStale == tracks.size())
            return reusable;
    }
    QList<PlaylistTrackSearchEntry> entries;
    entries.reserve(tracks.size());
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const Track& track = tracks[i];
        if (sameLength && reusable[i].trackID == track.id) {
            entries.append(reusable[i]);
            continue;
        }
        // Checked only before an entry is built; reused entries are just copied.
        if (VeskTaskContext::isCancelled())
            return std::nullopt;
        entries.append(PlaylistTrackSearchEntry::fromTrack(track));
    }
    return entries;
}

} // namespace vesk
