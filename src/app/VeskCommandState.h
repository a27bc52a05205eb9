#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace vesk {

class AppState;

// What the main menu shows and enables, taken from the AppState: eleven
// values, published only when one of them changes. The menu reads this
// instead of the AppState, so values that change all the time (the playback
// position) never touch it. Main thread only.
class VeskCommandState : public QObject {
    Q_OBJECT
public:
    struct Snapshot {
        bool isPreviewing = false;
        bool hasTracks = false;
        bool hasWatchedFolders = false;
        bool hasMissingTracks = false;
        bool hasPlayableTracks = false;
        bool shuffleMode = false;
        // "Repeat Off", "Repeat One" or "Repeat All".
        QString repeatTitle;
        bool fetchArtworkOnline = false;
        bool gaplessAssistEnabled = false;
        bool replayGainEnabled = false;
        bool softTransitionsEnabled = false;

        bool operator==(const Snapshot&) const = default;
    };

    // Takes the first snapshot at once and follows the state's changes.
    explicit VeskCommandState(AppState& state, QObject* parent = nullptr);

    const Snapshot& snapshot() const { return m_snapshot; }
    // Whether a refresh is pending; at most one is.
    bool isRefreshScheduled() const { return m_refreshScheduled; }

    // The eleven values of `state`, read only.
    static Snapshot makeSnapshot(const AppState& state);

Q_SIGNALS:
    void snapshotChanged();

private:
    // Coalesces every change within one turn of the event loop into one
    // later refresh, which publishes only a different snapshot.
    void scheduleRefresh();
    void refresh();

    QPointer<AppState> m_appState;
    Snapshot m_snapshot;
    bool m_refreshScheduled = false;
};

} // namespace vesk
