/*
 * Turns the state's change signals into one comparable set of menu values. A signal only queues a
 * refresh; that refresh runs from the event loop, reads the state anew, compares the result with
 * the held snapshot and emits only when they differ. The pending flag ties the two steps together:
 * set on queuing, cleared when the refresh starts.
 */
#include "app/VeskCommandState.h"

#include "state/appstate/AppState.h"

namespace vesk {

namespace {

QString repeatTitle(RepeatMode mode)
{
    switch (mode) {
    case RepeatMode::off:
        return QStringLiteral("Repeat Off");
    case RepeatMode::one:
        return QStringLiteral("Repeat One");
    case RepeatMode::all:
        return QStringLiteral("Repeat All");
    }
    return QStringLiteral("Repeat Off");
}

} // namespace

VeskCommandState::VeskCommandState(AppState& state, QObject* parent)
    : QObject(parent)
    , m_appState(&state)
    , m_snapshot(makeSnapshot(state))
{
    // The change signals of exactly the values the snapshot reads; any other
    // change of the state cannot alter it.
    for (void (AppState::*changed)() : {&AppState::isPreviewingChanged, &AppState::tracksChanged,
             &AppState::watchedFolderPathsChanged, &AppState::hasMissingTracksChanged,
             &AppState::hasPlayableTracksChanged, &AppState::shuffleModeChanged, &AppState::repeatModeChanged,
             &AppState::fetchArtworkOnlineChanged, &AppState::gaplessAssistEnabledChanged,
             &AppState::replayGainEnabledChanged, &AppState::softTransitionsEnabledChanged})
        connect(&state, changed, this, &VeskCommandState::scheduleRefresh);
}

VeskCommandState::Snapshot VeskCommandState::makeSnapshot(const AppState& state)
{
    Snapshot snapshot;
    snapshot.isPreviewing = state.isPreviewing();
    snapshot.hasTracks = !state.tracks().isEmpty();
    snapshot.hasWatchedFolders = !state.watchedFolderPaths().isEmpty();
    snapshot.hasMissingTracks = state.hasMissingTracks();
    snapshot.hasPlayableTracks = state.hasPlayableTracks();
    snapshot.shuffleMode = state.shuffleMode();
    snapshot.repeatTitle = repeatTitle(state.repeatMode());
    snapshot.fetchArtworkOnline = state.fetchArtworkOnline();
    snapshot.gaplessAssistEnabled = state.gaplessAssistEnabled();
    snapshot.replayGainEnabled = state.replayGainEnabled();
    snapshot.softTransitionsEnabled = state.softTransitionsEnabled();
    return snapshot;
}

void VeskCommandState::scheduleRefresh()
{
    // Nothing is lost by returning here: the pending refresh reads the values when it runs, not as
    // they were when it was queued.
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QMetaObject::invokeMethod(this, &VeskCommandState::refresh, Qt::QueuedConnection);
}

void VeskCommandState::refresh()
{
    // Cleared before the reading, so that a change made from here on, even by a slot of
    // snapshotChanged, queues a new refresh.
    m_refreshScheduled = false;
    if (!m_appState)
        return;
    Snapshot next = makeSnapshot(*m_appState);
    // A value that changed and changed back before the refresh, such as shuffle switched on and
    // off, ends here without a signal.
    if (next == m_snapshot)
        return;
    // Stored before the signal, so that a slot calling snapshot() sees the new values.
    m_snapshot = std::move(next);
    Q_EMIT snapshotChanged();
}

} // namespace vesk

#include "moc_VeskCommandState.cpp"
