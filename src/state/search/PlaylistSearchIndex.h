#pragma once

#include "core/Track.h"
#include "state/search/PlaylistTrackSearchIndex.h"

#include <QList>

#include <optional>

namespace vesk {

// The search entries of the whole queue, one per track in queue order, kept
// between searches for the queue's content revision they were built for.
//
// Entries are positional, so reuse is checked twice: the index is offered
// for reuse only while the content revision and the number of tracks are
// unchanged, and each reused entry whose track id differs from the id of the
// track now at its position is built afresh. A reordering the revision did
// not record thus never matches a query against another track's texts.
//
// The table that searches keeps one: it asks reusableEntries before starting
// a search, hands them with the tracks to buildEntries off the main thread,
// and stores the entries of an applied result; it clears it when the query
// becomes inactive.
class PlaylistSearchIndex {
public:
    static constexpr qint64 kNoRevision = -1;

    qint64 revision() const { return m_revision; }
    const QList<PlaylistTrackSearchEntry>& entries() const { return m_entries; }

    // The entries to reuse for a queue at `trackContentRevision` with
    // `trackCount` tracks; empty when they were built for another content.
    QList<PlaylistTrackSearchEntry> reusableEntries(qint64 trackContentRevision, qsizetype trackCount) const;
    void store(qint64 trackContentRevision, QList<PlaylistTrackSearchEntry> entries);
    void clear();

    // One entry per track of `tracks`: an entry of `reusable` at the same
    // position with the same track id is kept, every other one is built.
    // Checks the cancellation of the running task before each entry it
    // builds; none when cancelled. Long queues are folded in parallel chunks
    // on the global thread pool. Any thread.
    static std::optional<QList<PlaylistTrackSearchEntry>> buildEntries(const QList<Track>& tracks,
        const QList<PlaylistTrackSearchEntry>& reusable);

private:
    qint64 m_revision = kNoRevision;
    QList<PlaylistTrackSearchEntry> m_entries;
};

} // namespace vesk
