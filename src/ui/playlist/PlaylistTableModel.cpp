/*
 * Turns state changes into table rows and row drags into queue moves. Every state signal ends in
 * one queued update, which compares the state with the values remembered from earlier updates and
 * then swaps the row map, starts a search that swaps it later, or repaints the current rows. Reads
 * are answered from the row map, while playback and the current index come from the live state, so
 * the two can disagree until the queued update runs. Drags go the other way: an entry is resolved
 * against the live queue, and the move is left to the state.
 */
#include "ui/playlist/PlaylistTableModel.h"

#include "core/VeskPaths.h"
#include "core/VeskText.h"
#include "state/appstate/AppState.h"
#include "state/search/PlaylistSearchQuery.h"
#include "ui/playlist/PlaylistRowDrag.h"

#include <QMimeData>

#include <algorithm>
#include <utility>

namespace vesk {

PlaylistTableModel::PlaylistTableModel(AppState& state, QObject* parent)
    : QAbstractTableModel(parent)
    , m_state(&state)
{
    for (auto changed : {&AppState::tracksChanged, &AppState::currentIndexChanged, &AppState::isPlayingChanged,
             &AppState::playlistRevisionChanged, &AppState::playlistIndexRevisionChanged,
             &AppState::playlistViewModeChanged})
        connect(&state, changed, this, &PlaylistTableModel::noteStateChange);
    connect(&state, &AppState::playlistSearchTextChanged, this, &PlaylistTableModel::noteStateChange);
    connect(&state, &AppState::playlistSearchInputChanged, this, &PlaylistTableModel::noteStateChange);
    // The weak pointer is already null when the queued update runs, which sends it to detach.
    connect(&state, &QObject::destroyed, this, &PlaylistTableModel::noteStateChange);
    // Nothing shows the model yet: its first rows are decided now.
    applyPendingUpdate();
}

int PlaylistTableModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so any valid parent gets zero.
    return parent.isValid() ? 0 : int(m_rows.rowCount());
}

int PlaylistTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant PlaylistTableModel::data(const QModelIndex& index, int role) const
{
    const Track* track = index.isValid() ? m_rows.track(index.row()) : nullptr;
    if (!track)
        return {};
    switch (role) {
    case Qt::DisplayRole: return track->title;
    case SubtitleRole:
        return track->isAvailable ? track->subtitle : QStringLiteral("Missing: ") + VeskPaths::path(track->url);
    case TrackIDRole: return track->id;
    case QueueIndexRole: return *m_rows.trackIndex(index.row());
    case IsAvailableRole: return track->isAvailable;
    case IsCurrentRole:
    case IsPlayingRole: {
        const std::optional<int> current = currentRow();
        const bool isCurrent = current && *current == index.row();
        return role == IsCurrentRole ? isCurrent : isCurrent && m_state->isPlaying();
    }
    default: return {};
    }
}

Qt::ItemFlags PlaylistTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // No drag or drop flags: the view runs its drags itself and calls dragData and dropRow.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Translates the live queue index into a shown row: if the rows list entries 2, 5 and 9, current
// index 5 gives row 1. An entry that is filtered out gives none.
std::optional<int> PlaylistTableModel::currentRow() const
{
    if (!m_state)
        return std::nullopt;
    const std::optional<qsizetype> current = m_state->currentIndex();
    if (!current)
        return std::nullopt;
    const std::optional<qsizetype> row = m_rows.row(*current);
    // Until the next reset the rows show the queue as it was; the row marks
    // the current entry only while it still shows that track.
    if (!row || *current >= m_state->tracks().size() || m_state->tracks()[*current].id != m_rows.tracks()[*current].id)
        return std::nullopt;
    return int(*row);
}

bool PlaylistTableModel::isReorderingAllowed() const
{
    // Checks the shown rows as well as the state, because the rows may lag behind it until the
    // queued update has run. Only with identity rows can a drop row be used directly as a queue
    // index.
    return m_state && m_rows.isIdentity() && m_state->playlistViewMode() == PlaylistViewMode::playlist
        && VeskText::trimmed(m_state->playlistSearchText()).isEmpty();
}

std::unique_ptr<QMimeData> PlaylistTableModel::dragData(const PlaylistTrackReference& shown) const
{
    if (!isReorderingAllowed() || !shown.resolve(m_state->tracks()))
        return nullptr;
    return PlaylistRowDrag::mimeData(shown);
}

bool PlaylistTableModel::dropRow(const QMimeData& data, int dropRow)
{
    if (!m_state)
        return false;
    const std::optional<PlaylistTrackReference> dragged = PlaylistRowDrag::read(data);
    if (!dragged)
        return false;
    const std::optional<qsizetype> source = dragged->resolve(m_state->tracks());
    if (!source || !isReorderingAllowed())
        return false;
    // A destination is a gap between entries, so the queue size itself is valid and means the end.
    const qsizetype destination = std::clamp<qsizetype>(dropRow, 0, m_state->tracks().size());
    // Both gaps beside the entry leave it in place: for an entry at 3 these are 3 and 4, while 5
    // moves it behind its next neighbour.
    if (destination == *source || destination == *source + 1)
        return false;
    m_state->moveTracks(*source, destination);
    return true;
}

bool PlaylistTableModel::isTyping(const AppState& state)
{
    return !VeskText::trimmed(state.playlistSearchInput()).isEmpty();
}

void PlaylistTableModel::noteStateChange()
{
    if (m_updateQueued)
        return;
    // Later signals return early until the update clears this flag, so a burst of changes costs
    // one update.
    m_updateQueued = true;
    QMetaObject::invokeMethod(this, &PlaylistTableModel::applyPendingUpdate, Qt::QueuedConnection);
}

void PlaylistTableModel::applyPendingUpdate()
{
    // Cleared before anything else; otherwise noteStateChange would ignore the request just below
    // and changes made while the update runs.
    m_updateQueued = false;
    // A slot that opens an event loop can deliver a queued update in the middle of this one. It is
    // put off rather than nested inside a model reset.
    if (m_isApplyingUpdate) {
        noteStateChange();
        return;
    }
    if (!m_state) {
        detach();
        return;
    }
    m_isApplyingUpdate = true;
    AppState& state = *m_state;
    // Read before any signal goes out. If a slot changes the state meanwhile, the older values are
    // remembered and the next update still sees a difference.
    const std::optional<qsizetype> current = state.currentIndex();
    const bool isPlaying = state.isPlaying();
    const bool currentChanged = current != m_lastCurrentIndex;

    // The remembered track count starts at -1, which no queue has, so the first update is always a
    // full refresh.
    const bool needsFullRefresh = state.playlistRevision() != m_lastPlaylistRevision
        || state.playlistIndexRevision() != m_lastPlaylistIndexRevision
        || state.playlistSearchText() != m_lastSearchText || state.playlistViewMode() != m_lastViewMode
        || state.tracks().size() != m_lastTrackCount;
    if (needsFullRefresh) {
        m_lastPlaylistRevision = state.playlistRevision();
        m_lastPlaylistIndexRevision = state.playlistIndexRevision();
        m_lastSearchText = state.playlistSearchText();
        m_lastViewMode = state.playlistViewMode();
        m_lastTrackCount = state.tracks().size();
        // False means a search has started and the old rows stay for now, so only their current
        // and playing marks need repainting. The selection request then follows with the result.
        if (refreshRows(state))
            Q_EMIT selectionUpdateRequested(currentChanged);
        else if (currentChanged || isPlaying != m_lastIsPlaying)
            refreshCurrentRows(m_lastCurrentIndex, current);
    } else if (currentChanged || isPlaying != m_lastIsPlaying) {
        // When only playback changed, both indexes name the same entry and its row is repainted.
        refreshCurrentRows(m_lastCurrentIndex, current);
        if (currentChanged)
            Q_EMIT selectionUpdateRequested(true);
    }
    m_lastCurrentIndex = current;
    m_lastIsPlaying = isPlaying;
    // Something is typed that the state has not applied yet: the texts to
    // search are folded meanwhile.
    if (isTyping(state))
        m_search.prepare(state);
    m_isApplyingUpdate = false;
}

bool PlaylistTableModel::refreshRows(AppState& state)
{
    const PlaylistSearchQuery query = PlaylistSearchQuery::parse(state.playlistSearchText());
    // Comes before the branch so that clearing the search text also stops a search still running.
    m_search.cancel();
    if (query.isActive()) {
        m_search.start(state, query, [this](QList<qsizetype> matches) { applySearchResult(std::move(matches)); });
        return false;
    }
    // The kept texts are dropped once no search is shown or typed.
    if (!isTyping(state))
        m_search.clearIndex();
    const PlaylistViewMode mode = state.playlistViewMode();
    if (mode == PlaylistViewMode::playlist)
        resetRows(PlaylistRowMap::identity(state.tracks()));
    else
        resetRows(PlaylistRowMap::list(state.tracks(), state.trackIndexes(mode)));
    return true;
}

// The single place where the row map is replaced, so views are always told before and after the
// rows change.
void PlaylistTableModel::resetRows(PlaylistRowMap rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void PlaylistTableModel::applySearchResult(QList<qsizetype> matches)
{
    if (!m_state)
        return;
    resetRows(PlaylistRowMap::list(m_state->tracks(), std::move(matches)));
    // Selects the current row again without scrolling to it.
    Q_EMIT selectionUpdateRequested(false);
}

void PlaylistTableModel::refreshCurrentRows(std::optional<qsizetype> previous, std::optional<qsizetype> current)
{
    // The previous entry is included so that its row loses the mark. An index without a shown row
    // is skipped.
    for (const std::optional<qsizetype>& index : {previous, current}) {
        if (!index)
            continue;
        if (const std::optional<qsizetype> row = m_rows.row(*index)) {
            const QModelIndex cell = this->index(int(*row), 0);
            // Names no roles, which tells views that any of them may have changed.
            Q_EMIT dataChanged(cell, cell);
        }
    }
}

void PlaylistTableModel::detach()
{
    m_search.cancelAll();
    m_search.clearIndex();
    // Drops the rows left from the vanished state, but spares views a reset when the map is
    // already empty and plain.
    if (m_rows.rowCount() > 0 || !m_rows.isIdentity())
        resetRows(PlaylistRowMap());
}

} // namespace vesk

#include "moc_PlaylistTableModel.cpp"
