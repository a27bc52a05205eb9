#pragma once

#include "core/VeskOperationSlot.h"
#include "state/search/PlaylistSearchIndex.h"
#include "state/search/PlaylistSearchQuery.h"
#include "state/search/PlaylistSearchSource.h"
#include "state/queue/QueueModes.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace vesk {

// The playlist table's background search: one at a time, over values
// captured from the queue's owner on the main thread. Starting one cancels the one
// before; a result is handed over only while it is still the newest search
// and the queue's content revision, playlist revision, length, view mode and
// search text are what they were when it started. The per-track search
// entries of a handed-over result are kept and reused by the next search
// while the queue's content is unchanged. Folding a long queue's texts for
// the first time takes longer than matching, so the table asks for them to
// be prepared as soon as something is typed: the typing pause then hides
// most of that work, and a search that starts while they are being prepared
// waits for them rather than folding them a second time.
// Main thread only; the search itself runs on the global thread pool.
class PlaylistTableSearch : public QObject {
    Q_OBJECT
public:
    // Receives the queue indexes that match, in view order.
    using Apply = std::function<void(QList<qsizetype> matches)>;

    explicit PlaylistTableSearch(QObject* parent = nullptr);

    // Searches the rows of the source's current view for `query` (an active
    // one) and calls `apply` with them on the main thread.
    void start(PlaylistSearchSource& source, const PlaylistSearchQuery& query, Apply apply);
    // Starts folding the texts of the source's queue in the background unless
    // they are kept already, being folded, or a search is running.
    void prepare(PlaylistSearchSource& source);
    // Drops the running search, if any: its result is never handed over.
    void cancel() { m_slot.cancel(); }
    // Drops the search and the preparation.
    void cancelAll();
    // Forgets the kept search entries (the query became inactive).
    void clearIndex() { m_index.clear(); }
    bool isRunning() const { return m_slot.isRunning(); }
    const PlaylistSearchIndex& index() const { return m_index; }

private:
    struct Captured {
        qint64 trackContentRevision = 0;
        qint64 playlistRevision = 0;
        qsizetype trackCount = 0;
        PlaylistViewMode viewMode = PlaylistViewMode::playlist;
        QString searchText;

        static Captured from(const PlaylistSearchSource& source);
        friend bool operator==(const Captured&, const Captured&) = default;
    };

    using Entries = std::optional<QList<PlaylistTrackSearchEntry>>;
    // Texts being folded for one content revision and number of tracks.
    struct Preparation {
        qint64 trackContentRevision = 0;
        qsizetype trackCount = 0;
        std::shared_future<Entries> entries;
        // Set once the folding runs on a thread of its own; only then may a
        // search wait for it (a search waiting for work queued behind it
        // on a busy pool would wait forever).
        std::shared_ptr<std::atomic<bool>> started;
    };

    VeskOperationSlot m_slot;
    VeskOperationSlot m_prepareSlot;
    std::optional<Preparation> m_preparing;
    PlaylistSearchIndex m_index;
};

} // namespace vesk
