#pragma once

#include "core/VeskOperationSlot.h"
#include "state/PlaylistSearchIndex.h"
#include "state/PlaylistSearchQuery.h"
#include "state/QueueModes.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace vesk {

class AppState;

// The playlist table's background search: one at a time, over values
// captured from the state on the main thread. Starting one cancels the one
// before; a result is handed over only while it is still the newest search
// and the queue's content revision, playlist revision, length, view mode and
// search text are what they were when it started. The per-track search
// entries of a handed-over result are kept and reused by the next search
// while the queue's content is unchanged.
// Main thread only; the search itself runs on the global thread pool.
class PlaylistTableSearch : public QObject {
    Q_OBJECT
public:
    // Receives the queue indexes that match, in view order.
    using Apply = std::function<void(QList<qsizetype> matches)>;

    explicit PlaylistTableSearch(QObject* parent = nullptr);

    // Searches the rows of the state's current view for `query` (an active
    // one) and calls `apply` with them on the main thread.
    void start(AppState& state, const PlaylistSearchQuery& query, Apply apply);
    // Drops the running search, if any: its result is never handed over.
    void cancel() { m_slot.cancel(); }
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

        static Captured from(const AppState& state);
        friend bool operator==(const Captured&, const Captured&) = default;
    };

    VeskOperationSlot m_slot;
    PlaylistSearchIndex m_index;
};

} // namespace vesk
