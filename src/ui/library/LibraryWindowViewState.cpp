#include "ui/library/LibraryWindowViewState.h"

#include "core/VeskLetGoAside.h"
#include "core/VeskMemoryAdvice.h"
#include "library/LibraryNormalization.h"
#include "library/MusicLibraryStore.h"
#include "library/browse/LibraryRecordSearch.h"
#include "ui/library/LibrarySearchCommit.h"
#include "ui/library/LibraryWindowTexts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <future>
#include <utility>

namespace vesk {

namespace {

// Selections of up to this many ids are found through the library's index.
constexpr qsizetype kIDsFoundThroughIndex = 256;

// Whether `after` is `before` with at most one entry moved: its row before
// and after (the same row when nothing moved); none otherwise.
std::optional<std::pair<int, int>> movedRow(const QList<qint64>& before, const QList<qint64>& after)
{
    if (before.size() != after.size())
        return std::nullopt;
    qsizetype first = 0;
    while (first < before.size() && before.at(first) == after.at(first))
        ++first;
    if (first == before.size())
        return std::pair(0, 0);
    qsizetype last = before.size() - 1;
    while (before.at(last) == after.at(last))
        --last;
    const auto same = [](const QList<qint64>& a, qsizetype from, const QList<qint64>& b, qsizetype to, qsizetype n) {
        return std::equal(a.cbegin() + from, a.cbegin() + from + n, b.cbegin() + to);
    };
    const qsizetype span = last - first;
    // Moved up from `last` to `first`, or down from `first` to `last`.
    if (after.at(first) == before.at(last) && same(before, first, after, first + 1, span))
        return std::pair(int(last), int(first));
    if (after.at(last) == before.at(first) && same(before, first + 1, after, first, span))
        return std::pair(int(first), int(last));
    return std::nullopt;
}

bool sameRow(const LibraryWindowViewState::PlaylistRow& a, const LibraryWindowViewState::PlaylistRow& b)
{
    if (a.entry.id != b.entry.id || a.entry.depth != b.entry.depth
        || a.entry.directPlaylistCount != b.entry.directPlaylistCount || a.count != b.count)
        return false;
    if (a.entry.isFolder())
        return a.entry.folder().name == b.entry.folder().name;
    return a.entry.playlist().name == b.entry.playlist().name && a.entry.playlist().kind == b.entry.playlist().kind;
}

} // namespace

LibraryWindowViewState::LibraryWindowViewState(MusicLibraryStore& library, QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_searchCommit(new LibrarySearchCommit(this))
{
    connect(&m_library, &MusicLibraryStore::revisionChanged, this, &LibraryWindowViewState::scheduleRefresh);
    connect(&m_library, &MusicLibraryStore::recordsRelinked, this, &LibraryWindowViewState::followRelinkedSelection);
    connect(m_searchCommit, &LibrarySearchCommit::committedChanged, this, [this](const QString& text) {
        // A commit of the search already shown refreshes nothing, but the
        // actions come back.
        const bool shown = m_state.searchText == text;
        commitSearch(text);
        if (shown)
            Q_EMIT changed();
    });
}

LibraryWindowViewState::~LibraryWindowViewState()
{
    // The columns of a large library (a few hundred MB, much of it made on
    // the pool's threads) are freed on the pool, and what they held goes
    // back to the system after: a closed window keeps nothing.
    const bool large = m_columns.records().size() >= kPreparedAsideRecords;
    letGoAside(std::make_shared<LibraryRecordColumns>(std::move(m_columns)));
    if (large)
        returnFreedMemorySoon();
}

// ---- What the user chooses ----

void LibraryWindowViewState::selectSidebar(const std::optional<LibrarySidebarSelection>& selection)
{
    if (m_state.sidebarSelection == selection)
        return;
    m_state.sidebarSelection = selection;
    refresh();
}

void LibraryWindowViewState::setSelectedTrackIDs(const QSet<QString>& ids)
{
    m_state.selectedTrackIDs = ids;
    Q_EMIT selectionChanged();
    refresh();
}

void LibraryWindowViewState::chooseShownRecords(const QSet<QString>& chosen, bool extending)
{
    QSet<QString> ids;
    if (extending) {
        ids = m_state.selectedTrackIDs;
        for (const LibraryTrackRecord& record : m_shown)
            ids.remove(record.id);
    }
    ids.unite(chosen);
    m_state.selectedTrackIDs = std::move(ids);
    Q_EMIT selectionChanged();
}

void LibraryWindowViewState::followRelinkedSelection(const QHash<QString, QString>& newIDByOldKey)
{
    // A relink of a whole library's files maps a quarter of a million ids:
    // each selected id is looked up, the map is not walked.
    QSet<QString> followed;
    followed.reserve(m_state.selectedTrackIDs.size());
    bool moved = false;
    for (const QString& id : std::as_const(m_state.selectedTrackIDs)) {
        const auto to = newIDByOldKey.constFind(LibraryNormalization::canonicalID(id));
        moved = moved || to != newIDByOldKey.cend();
        followed.insert(to == newIDByOldKey.cend() ? id : *to);
    }
    if (!moved)
        return;
    m_state.selectedTrackIDs = std::move(followed);
    Q_EMIT selectionFollowed();
}

void LibraryWindowViewState::commitSearch(const QString& text)
{
    if (m_state.searchText == text)
        return;
    m_state.searchText = text;
    refresh();
}

void LibraryWindowViewState::typeSearch(const QString& text)
{
    const bool waited = m_searchCommit->isWaiting();
    m_searchCommit->setDraft(text);
    if (m_searchCommit->isWaiting() != waited)
        Q_EMIT changed();
}

void LibraryWindowViewState::setSortOption(LibrarySortOption option)
{
    m_state.sortOption = option;
    refresh();
}

void LibraryWindowViewState::setSortAscending(bool ascending)
{
    m_state.sortAscending = ascending;
    refresh();
}

void LibraryWindowViewState::setShowsColumnBrowser(bool shows)
{
    m_state.showsColumnBrowser = shows;
    refresh();
}

// A pick arrives from the column browser while it shows its lists: the
// lists follow on the next turn.
void LibraryWindowViewState::pickGenre(std::optional<QString> genre)
{
    m_state.pickGenre(std::move(genre));
    scheduleRefresh();
}

void LibraryWindowViewState::pickArtist(std::optional<QString> artist)
{
    m_state.pickArtist(std::move(artist));
    scheduleRefresh();
}

void LibraryWindowViewState::pickAlbum(std::optional<QString> album)
{
    m_state.pickAlbum(std::move(album));
    scheduleRefresh();
}

void LibraryWindowViewState::setDisplayMode(LibraryDisplayMode mode)
{
    m_state.displayMode = mode;
    refresh();
}

// ---- What the window shows ----

void LibraryWindowViewState::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        refresh();
    });
}

void LibraryWindowViewState::refresh()
{
    followRecords();
    refreshSidebarSummary();
    if (isLargeLibrary() && !isPreparedForRecords())
        QTimer::singleShot(0, this, &LibraryWindowViewState::prepareAside);
    refreshRows();
    refreshPlaylistRows();
    Q_EMIT changed();
}

void LibraryWindowViewState::followRecords()
{
    const qint64 revision = m_library.recordsRevision();
    const qint64 followed = m_columns.revision();
    const LibraryRecordList before = m_columns.records();
    const std::optional<LibraryRecordChanges::Delta> delta = m_columns.follow(m_library);
    if (!delta) {
        m_followedSince = revision;
        m_sameFilesSince = revision;
        m_columnsDroppedAt = revision;
        m_counts.reset();
        return;
    }
    const LibraryRecordList& records = m_columns.records();
    const std::vector<qsizetype>& changed = delta->changed;
    // Files added, removed or relinked (a renamed folder's) change the file
    // locations: a large library's are worked out aside anew, while the
    // columns followed here stay.
    bool sameFiles = delta->keepsPositions();
    for (size_t i = 0; i < changed.size() && sameFiles; ++i) {
        const qsizetype then = delta->previous[i];
        sameFiles = then >= 0 && before.at(then).path == records.at(changed[i]).path;
    }
    if (!sameFiles) {
        m_sameFilesSince = revision;
        m_followedSince = revision;
    }
    // The "Library" counts follow the removed and changed records.
    if (m_counts && m_counts->revision == followed) {
        const auto count = [this](const LibraryTrackRecord& record, qint64 sign) {
            m_counts->mostPlayed += sign * (record.playCount >= 1);
            m_counts->favorites += sign * record.isFavorite;
        };
        for (const qsizetype then : delta->removed)
            count(before.at(then), -1);
        for (size_t i = 0; i < changed.size(); ++i) {
            if (delta->previous[i] >= 0)
                count(before.at(delta->previous[i]), -1);
            count(records.at(changed[i]), 1);
        }
        m_counts->revision = revision;
    }
}

LibrarySidebarSummary LibraryWindowViewState::libraryCounts()
{
    const qint64 revision = m_library.recordsRevision();
    if (!m_counts || m_counts->revision != revision) {
        const LibrarySidebarSummary counted = LibrarySidebarSummary::counts(m_library.tracks());
        m_counts = Counts{revision, counted.mostPlayedCount, counted.favoriteCount};
    }
    LibrarySidebarSummary summary;
    summary.mostPlayedCount = m_counts->mostPlayed;
    summary.favoriteCount = m_counts->favorites;
    return summary;
}

void LibraryWindowViewState::refreshSidebarSummary()
{
    const qint64 revision = m_library.recordsRevision();
    if (m_sidebarRevision == revision)
        return;
    m_sidebarRevision = revision;
    const LibraryRecordList& records = m_library.tracks();
    if (records.size() < kPreparedAsideRecords) {
        m_sidebarSummary = m_summaryCache.summary(m_library, m_columns);
    } else if (const LibrarySidebarSummary* kept = m_summaryCache.keptSince(m_sameFilesSince)) {
        // The same files: the file locations stay, the counts may have
        // moved (a play, a favourite).
        LibrarySidebarSummary summary = libraryCounts();
        summary.fileFolders = kept->fileFolders;
        m_summaryCache.keep(revision, summary);
        m_sidebarSummary = std::move(summary);
    } else {
        // A large library's folders are worked out aside; meanwhile the
        // "Library" rows show their counts and no folder is listed.
        m_sidebarSummary = libraryCounts();
        // Started once the rows are painted, so that it does not compete
        // with the work that paints them.
        QTimer::singleShot(0, this, &LibraryWindowViewState::prepareAside);
    }
    Q_EMIT sidebarSummaryChanged();
}

void LibraryWindowViewState::refreshRows()
{
    const LibraryDetailRecordsSnapshot& current = snapshot();
    // None while a window's first rows are worked out aside.
    const std::optional<LibraryDetailRecordsCacheKey>& key = m_detailCache.keptKey();
    if (!key || m_shownKey == key)
        return;
    LibraryTrackRecordView before = std::exchange(m_shown, current.displayedRecords);
    // Rows that show other records may be the last hold of a whole
    // library's records before a change: they are freed on the pool.
    const auto letGo = qScopeGuard([&before] { letGoAside(std::move(before)); });
    const bool sameView = m_shownKey && m_shownBrowser == current.columnBrowser;
    m_shownKey = key;
    m_shownBrowser = current.columnBrowser;
    // Records removed, and records changed in place (a play, an edit) that
    // stay where they were, or one that moved in the sort: only their rows
    // are taken out or shown anew.
    std::optional<LibraryRecordChanges::Delta> delta;
    if (sameView && m_detailCache.keptStamp() == m_library.recordChanges().stamp())
        delta = m_library.recordChanges().changesSince(m_shownStamp, LibraryRecordColumns::kMostFollowedChanges);
    m_shownStamp = m_detailCache.keptStamp();
    if (!delta || delta->countBefore != before.records().size()
        || qsizetype(delta->changed.size() + delta->removed.size()) > LibraryRecordColumns::kMostFollowedChanges) {
        Q_EMIT rowsReplaced();
        return;
    }
    QSet<qint64> positions;
    for (size_t i = 0; i < delta->changed.size(); ++i) {
        const qsizetype p = delta->changed[i];
        const qsizetype then = delta->previous[i];
        if (then < 0 || before.records().at(then).id != m_shown.records().at(p).id) {
            Q_EMIT rowsReplaced();
            return;
        }
        positions.insert(p);
    }
    // The rows before less those of removed records, at the positions now.
    QList<qint64> kept = before.positions();
    QList<int> removedRows;
    if (!delta->removed.empty()) {
        for (qsizetype row = 0; row < kept.size(); ++row) {
            if (std::binary_search(delta->removed.cbegin(), delta->removed.cend(), qsizetype(kept.at(row))))
                removedRows.append(int(row));
        }
        delta->follow(kept);
    }
    const std::optional<std::pair<int, int>> move = movedRow(kept, m_shown.positions());
    if (!move) {
        Q_EMIT rowsReplaced();
        return;
    }
    if (!removedRows.isEmpty())
        Q_EMIT rowsRemoved(removedRows);
    if (move->first != move->second)
        Q_EMIT rowMoved(move->first, move->second);
    QList<int> rows;
    const QList<qint64>& shownPositions = m_shown.positions();
    for (qsizetype row = 0; row < shownPositions.size() && rows.size() < positions.size(); ++row) {
        if (positions.contains(shownPositions.at(row)))
            rows.append(int(row));
    }
    Q_EMIT rowsEdited(rows);
}

void LibraryWindowViewState::refreshPlaylistRows()
{
    const qint64 revision = m_library.revision();
    if (m_playlistRowsRevision == revision)
        return;
    m_playlistRowsRevision = revision;
    // A large library's counts come from aside, but for a few small manual
    // playlists (one just made or changed).
    const bool large = isLargeLibrary();
    QList<PlaylistRow> rows;
    qsizetype lacking = 0;
    for (const LibrarySidebarEntry& entry : m_sidebarEntries.entries(m_library)) {
        PlaylistRow row{entry, std::nullopt};
        if (entry.isFolder())
            row.count = entry.directPlaylistCount.value_or(0);
        else if (large)
            row.count = m_library.keptRecordCount(entry.playlist());
        lacking += !row.count;
        rows.append(std::move(row));
    }
    // Only a few playlists lack a count after a change of the playlists (one
    // made or edited); after one of every record they all do, and are all
    // counted aside.
    qsizetype countedAtOnce = large && lacking > kCountedAtOncePlaylists ? kCountedAtOnceMemberIDs + 1 : 0;
    QList<SavedPlaylist> uncounted;
    for (PlaylistRow& row : rows) {
        if (row.count)
            continue;
        const SavedPlaylist& playlist = row.entry.playlist();
        if (!large
            || (playlist.kind == SavedPlaylistKind::manual
                && countedAtOnce + playlist.trackIDs.size() <= kCountedAtOnceMemberIDs)) {
            countedAtOnce += playlist.trackIDs.size();
            row.count = m_library.recordCount(playlist);
        }
        if (!row.count)
            uncounted.append(playlist);
    }
    const bool same = rows.size() == m_playlistRows.size()
        && std::equal(rows.cbegin(), rows.cend(), m_playlistRows.cbegin(), sameRow);
    m_playlistRows = std::move(rows);
    if (!same)
        Q_EMIT playlistRowsChanged();
    if (!uncounted.isEmpty())
        countAside(std::move(uncounted));
}

QList<std::pair<int, int>> LibraryWindowViewState::selectedRowRuns() const
{
    QList<std::pair<int, int>> runs;
    const QSet<QString>& ids = m_state.selectedTrackIDs;
    if (ids.isEmpty() || m_shown.isEmpty())
        return runs;
    const auto take = [&runs](int row) {
        if (!runs.isEmpty() && runs.last().second + 1 == row)
            runs.last().second = row;
        else
            runs.append({row, row});
    };
    const LibraryRecordList& records = m_shown.records();
    const QList<qint64>& positions = m_shown.positions();
    // Rows of the library's records now: the selected ids are found through
    // its index and the rows compared by position, so that the work grows
    // with the selection, not with a quarter of a million ids hashed.
    if (records.sharesBlocksWith(m_library.tracks())) {
        std::vector<char> selected(size_t(records.size()), 0);
        for (const QString& id : ids) {
            const qint64 p = m_library.trackIndexByID().value(LibraryNormalization::canonicalID(id), -1);
            if (p >= 0 && p < records.size() && records.at(p).id == id)
                selected[size_t(p)] = 1;
        }
        for (qsizetype row = 0; row < positions.size(); ++row) {
            if (selected[size_t(positions.at(row))] != 0)
                take(int(row));
        }
        return runs;
    }
    for (qsizetype row = 0; row < m_shown.size(); ++row) {
        if (ids.contains(m_shown.at(row).id))
            take(int(row));
    }
    return runs;
}

bool LibraryWindowViewState::showsState() const
{
    return m_shownKey == LibraryDetailRecordsCacheKey::of(m_state, m_library);
}

bool LibraryWindowViewState::rowsAreCurrent() const
{
    return !m_searchCommit->isWaiting() && showsState();
}

QString LibraryWindowViewState::statusText() const
{
    const QString query = LibraryRecordSearch::queryKey(m_state.searchText);
    const bool searching = !query.isEmpty()
        && (!m_shownKey || LibraryRecordSearch::queryKey(m_shownKey->searchText) != query);
    if (!showsState() && searching)
        return QStringLiteral("Searching…");
    if (!m_shownKey)
        return QStringLiteral("Loading…");
    return LibraryWindowTexts::trackCount(m_shown.size());
}

bool LibraryWindowViewState::showsEmptyState() const
{
    return m_shown.isEmpty() && showsState();
}

const LibraryDetailRecordsSnapshot& LibraryWindowViewState::snapshot()
{
    static const LibraryDetailRecordsSnapshot nothingYet;
    followRecords();
    if (m_detailCache.follows(m_library, m_state, m_columns))
        return *m_detailCache.kept();
    if (waitsForColumns())
        return m_detailCache.kept() ? *m_detailCache.kept() : nothingYet;
    if (waitsForRowsAside())
        return *m_detailCache.kept();
    return m_detailCache.snapshot(m_library, m_state, m_columns);
}

bool LibraryWindowViewState::waitsForRowsAside()
{
    if (!isLargeLibrary() || !m_detailCache.keptKey())
        return false;
    // A view the user chose is worked out here as soon as its texts are
    // there; only a change of the records shown in the same view waits, and
    // only when the texts its rows read went with it: after a change of a
    // few records they are followed, and the rows cost little to work out.
    const LibraryDetailRecordsCacheKey key = LibraryDetailRecordsCacheKey::of(m_state, m_library);
    if (!m_detailCache.keptKey()->sameViewAs(key))
        return false;
    if (m_columns.revision() == key.revision && LibraryDetailSnapshot::hasColumnsFor(key, m_columns)
        && m_columnsDroppedAt <= m_detailCache.keptKey()->revision
        && LibraryDetailSnapshot::hasSmartMembersFor(m_library, key, m_columns))
        return false;
    // The work aside for the records brings the rows when it works out the
    // standard order anew; otherwise they are worked out on their own.
    const bool rowsComeWithPreparation = m_preparation.isRunning()
        ? m_preparationBringsRows
        : !isPreparedForRecords() && !m_columns.hasStandardOrder();
    if (!rowsComeWithPreparation)
        workOutRowsAside(key);
    return true;
}

void LibraryWindowViewState::workOutRowsAside(const LibraryDetailRecordsCacheKey& key)
{
    if (m_rowsAside.isRunning() && m_rowsAsideKey == key)
        return;
    m_rowsAsideKey = key;
    const VeskOperationSlot::Ticket ticket = m_rowsAside.start();
    QPointer<LibraryWindowViewState> self(this);
    QThreadPool::globalInstance()->start([self, key, ticket, records = m_library.tracks(),
                                             stamp = m_library.recordChanges().stamp(),
                                             source = LibraryDetailSource::copyOf(m_library)] {
        // Texts of their own, built as the rows need them and freed here.
        LibraryRecordColumns columns;
        columns.follow(key.revision, records, stamp);
        auto rows = std::make_shared<AsideRows>();
        rows->key = key;
        rows->stamp = stamp;
        rows->snapshot = LibraryDetailSnapshot::compute(source, key, columns, &rows->selectionOrder);
        if (ticket.stopToken.stop_requested())
            return;
        QMetaObject::invokeMethod(qApp, [self, rows, id = ticket.id] {
            if (!self || !self->m_rowsAside.isCurrent(id))
                return;
            self->m_rowsAside.finish(id);
            self->takeRowsAside(std::move(*rows));
            self->scheduleRefresh();
        }, Qt::QueuedConnection);
    });
}

void LibraryWindowViewState::takeRowsAside(AsideRows&& rows)
{
    const LibraryDetailRecordsCacheKey now = LibraryDetailRecordsCacheKey::of(m_state, m_library);
    if (!rows.key.sameViewAs(now))
        return;
    if (const std::optional<LibraryDetailRecordsCacheKey>& kept = m_detailCache.keptKey(); kept && kept->sameViewAs(now)
        && std::pair(kept->revision, kept->listsRevision) >= std::pair(rows.key.revision, rows.key.listsRevision))
        return;
    m_detailCache.take(rows.key, std::move(rows.snapshot), std::move(rows.selectionOrder), rows.stamp);
}

bool LibraryWindowViewState::showsCurrentRecords() const
{
    const std::optional<LibraryDetailRecordsCacheKey>& kept = m_detailCache.keptKey();
    return kept && kept->revision == m_library.recordsRevision();
}

bool LibraryWindowViewState::isLargeLibrary() const
{
    return m_library.tracks().size() >= kPreparedAsideRecords;
}

bool LibraryWindowViewState::isPreparedForRecords() const
{
    return m_preparingRevision && *m_preparingRevision >= m_followedSince;
}

bool LibraryWindowViewState::isPreparingColumns() const
{
    return isLargeLibrary() && (m_preparation.isRunning() || !isPreparedForRecords());
}

bool LibraryWindowViewState::isPreparingAside() const
{
    return isLargeLibrary() && (isPreparingColumns() || m_counting.isRunning() || m_rowsAside.isRunning());
}

bool LibraryWindowViewState::waitsForColumns()
{
    if (!isPreparingColumns())
        return false;
    const std::optional<LibraryDetailRecordsCacheKey>& shown = m_detailCache.keptKey();
    const LibraryDetailRecordsCacheKey key = LibraryDetailRecordsCacheKey::of(m_state, m_library);
    // A new view waits for what it reads, and so do the first rows of a
    // window; after records were added, removed or relinked the list
    // follows them at once, as it must not offer records that are gone.
    if (shown && (*shown == key || (shown->revision != key.revision && shown->revision < m_followedSince)))
        return false;
    return m_columns.revision() != key.revision || !LibraryDetailSnapshot::hasColumnsFor(key, m_columns);
}

// ---- The records actions take ----

LibraryTrackRecordView LibraryWindowViewState::actionRecords()
{
    // While the list still shows the rows of the view before (its columns
    // are being worked out, or a search is being typed), acting on them
    // would act on the wrong tracks.
    if (!rowsAreCurrent())
        return {};
    const LibraryTrackRecordView& displayed = snapshot().displayedRecords;
    if (m_state.selectedTrackIDs.isEmpty())
        return displayed;
    return displayedRecordsWithIDs(m_state.selectedTrackIDs);
}

LibraryTrackRecordView LibraryWindowViewState::displayedRecordsWithIDs(const QSet<QString>& ids)
{
    const LibraryTrackRecordView& displayed = snapshot().displayedRecords;
    // Rows still showing records a change replaced while their new ones are
    // worked out aside offer none: those records may be gone, or their
    // files elsewhere.
    if (!showsCurrentRecords())
        return {};
    const LibraryRecordList& records = displayed.records();
    QList<qint64> positions;
    // A few ids are found through the library's index and the displayed
    // positions compared with theirs: hashing the id of every displayed
    // record takes tens of milliseconds in a large library.
    if (ids.size() <= kIDsFoundThroughIndex) {
        std::vector<char> wanted(size_t(records.size()), 0);
        bool found = true;
        for (const QString& id : ids) {
            const qint64 p = m_library.trackIndexByID().value(LibraryNormalization::canonicalID(id), -1);
            found = p >= 0 && p < records.size() && records.at(p).id == id;
            if (!found)
                break;
            wanted[size_t(p)] = 1;
        }
        if (found) {
            for (const qint64 p : displayed.positions()) {
                if (wanted[size_t(p)] != 0)
                    positions.append(p);
            }
            return LibraryTrackRecordView(records, std::move(positions));
        }
    }
    for (qsizetype i = 0; i < displayed.size(); ++i) {
        if (ids.contains(displayed.at(i).id))
            positions.append(displayed.positions().at(i));
    }
    return LibraryTrackRecordView(records, std::move(positions));
}

LibraryTrackRecordView LibraryWindowViewState::shownSelectedRecords()
{
    if (m_state.selectedTrackIDs.isEmpty())
        return {};
    return displayedRecordsWithIDs(m_state.selectedTrackIDs);
}

QSet<QString> LibraryWindowViewState::idsForRow(const QString& clickedID) const
{
    return m_state.selectedTrackIDs.contains(clickedID) ? m_state.selectedTrackIDs : QSet<QString>{clickedID};
}

void LibraryWindowViewState::removeFromPlaylist(const QSet<QString>& ids, const QUuid& playlistID)
{
    m_library.removeTracks(ids, playlistID);
    for (const QString& id : ids)
        m_state.selectedTrackIDs.remove(id);
    Q_EMIT selectionChanged();
    scheduleRefresh();
}

std::optional<QUuid> LibraryWindowViewState::selectedManualPlaylist() const
{
    const auto& selection = m_state.sidebarSelection;
    if (!selection || selection->kind != LibrarySidebarSelection::Kind::playlist)
        return std::nullopt;
    for (const SavedPlaylist& playlist : m_library.playlists()) {
        if (playlist.id == selection->id)
            return playlist.kind == SavedPlaylistKind::manual ? std::optional<QUuid>(playlist.id) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<SavedPlaylist> LibraryWindowViewState::selectedSmartPlaylist() const
{
    const auto& selection = m_state.sidebarSelection;
    if (!selection || selection->kind != LibrarySidebarSelection::Kind::playlist)
        return std::nullopt;
    for (const SavedPlaylist& playlist : m_library.playlists()) {
        if (playlist.id == selection->id)
            return playlist.kind == SavedPlaylistKind::smart ? std::optional(playlist) : std::nullopt;
    }
    return std::nullopt;
}

// ---- Work aside ----

void LibraryWindowViewState::prepareAside()
{
    followRecords();
    if (!isLargeLibrary() || isPreparedForRecords())
        return;
    const qint64 revision = m_library.recordsRevision();
    const quint64 stamp = m_library.recordChanges().stamp();
    m_preparingRevision = revision;
    const VeskOperationSlot::Ticket ticket = m_preparation.start();
    QPointer<LibraryWindowViewState> self(this);
    const LibraryRecordList records = m_library.tracks();
    const QList<PlaylistFolder> folders = m_library.folders();
    const QList<SavedPlaylist> playlists = m_library.playlists();
    using Text = LibraryRecordColumns::Text;
    // The sorts' titles first, then the smart playlists' members, then the
    // rest of what the sorts and a search read; the album's sort text comes
    // with the standard order.
    QList<Text> texts = {Text::title, Text::sortTitle, Text::artist, Text::displayAlbumArtist, Text::genre,
        Text::composer, Text::originalReleaseDate, Text::fileFormat};
    for (int t = 0; t < LibraryRecordColumns::kSearchedTextCount; ++t) {
        if (!texts.contains(Text(t)))
            texts.append(Text(t));
    }
    // What the window's columns hold (they followed a few records added,
    // removed or relinked) is not built again: after such a change only the
    // file locations are worked out anew, from a copy of the folders'
    // column. Building every column again would cost seconds of every core
    // and leave hundreds of MB freed on the pool's threads.
    texts.removeIf([this](Text text) { return m_columns.hasColumn(text); });
    const bool needsOrder = !m_columns.hasStandardOrder();
    auto columns = std::make_shared<LibraryRecordColumns>();
    columns->follow(revision, records, stamp);
    columns->copyBuilt(m_columns, {Text::folder});
    // The rows of the view shown come with the standard order when that is
    // worked out anew (after a change of every record), so that the main
    // thread never works them out over the whole library.
    const LibraryDetailRecordsCacheKey key = LibraryDetailRecordsCacheKey::of(m_state, m_library);
    const LibraryDetailSource source = LibraryDetailSource::copyOf(m_library);
    m_preparationBringsRows = needsOrder;
    // Columns worked out aside join the window's own on the main thread;
    // records changed in place meanwhile are followed in them first.
    const auto adopt = [self, id = ticket.id](std::shared_ptr<LibraryRecordColumns> columns, bool last,
                           std::shared_ptr<AsideRows> rows) {
        QMetaObject::invokeMethod(qApp, [self, columns, id, last, rows]() mutable {
            // What is not adopted (all of it, when the records changed
            // meanwhile) is let go on the pool: freeing a quarter of a
            // million records' texts takes a tenth of a second.
            const auto letGo = qScopeGuard([&columns] { letGoAside(std::move(columns)); });
            if (!self || !self->m_preparation.isCurrent(id))
                return;
            if (last)
                self->m_preparation.finish(id);
            self->followRecords();
            columns->follow(self->m_library);
            self->m_columns.adopt(std::move(*columns));
            if (rows) {
                self->m_preparationBringsRows = false;
                self->takeRowsAside(std::move(*rows));
            }
            // Rows that waited for them show now.
            self->scheduleRefresh();
            // What the work freed on the pool's threads goes back.
            if (last)
                returnFreedMemorySoon();
        }, Qt::QueuedConnection);
    };
    QThreadPool::globalInstance()->start([self, records, folders, playlists, revision, stamp, ticket, adopt, texts,
                                             needsOrder, columns, key, source]() mutable {
        const auto stopRequested = [&ticket] { return ticket.stopToken.stop_requested(); };
        // The standard order first, for the first rows, and the file
        // locations beside it, for the sidebar.
        auto summary = std::async(std::launch::async, [columns] {
            return std::make_shared<LibrarySidebarSummary>(LibrarySidebarSummary::compute(*columns));
        });
        if (needsOrder) {
            auto order = std::make_shared<LibraryRecordColumns>();
            order->follow(revision, records, stamp);
            order->standardOrder();
            if (stopRequested())
                return;
            // The view's rows with the order, building what else they read.
            auto rows = std::make_shared<AsideRows>();
            rows->key = key;
            rows->stamp = stamp;
            rows->snapshot = LibraryDetailSnapshot::compute(source, key, *order, &rows->selectionOrder);
            if (stopRequested())
                return;
            adopt(std::move(order), false, std::move(rows));
        }
        QMetaObject::invokeMethod(qApp, [self, summary = summary.get(), revision, id = ticket.id] {
            if (self && self->m_preparation.isCurrent(id))
                self->takeSummary(revision, std::move(*summary));
        }, Qt::QueuedConnection);
        if (!texts.isEmpty() && texts.constFirst() == LibraryRecordColumns::Text::title)
            columns->prepare({texts.takeFirst()}, stopRequested);
        columns->prepareSmartMembers(folders, playlists, stopRequested);
        columns->prepare(texts, stopRequested);
        if (stopRequested())
            return;
        adopt(std::move(columns), true, nullptr);
    });
}

void LibraryWindowViewState::countAside(QList<SavedPlaylist> playlists)
{
    const qint64 revision = m_library.revision();
    if (m_countingRevision == revision)
        return;
    m_countingRevision = revision;
    const VeskOperationSlot::Ticket ticket = m_counting.start();
    QPointer<LibraryWindowViewState> self(this);
    QThreadPool::globalInstance()->start(
        [self, source = m_library.recordCountSource(), playlists = std::move(playlists), ticket] {
            auto counts = std::make_shared<MusicLibraryStore::PlaylistRecordCounts>(MusicLibraryStore::countRecords(
                source, playlists, [&ticket] { return ticket.stopToken.stop_requested(); }));
            if (ticket.stopToken.stop_requested())
                return;
            QMetaObject::invokeMethod(qApp,
                [self, counts, revision = source.revision, recordsRevision = source.recordsRevision, id = ticket.id] {
                    if (!self || !self->m_counting.isCurrent(id))
                        return;
                    self->m_counting.finish(id);
                    self->m_library.keepRecordCounts(revision, recordsRevision, *counts);
                    returnFreedMemorySoon();
                    self->m_playlistRowsRevision.reset();
                    self->scheduleRefresh();
                },
                Qt::QueuedConnection);
        });
}

void LibraryWindowViewState::takeSummary(qint64 revision, LibrarySidebarSummary summary)
{
    m_summaryCache.keep(revision, std::move(summary));
    if (revision >= m_sameFilesSince) {
        m_sidebarRevision.reset();
        refresh();
    }
}

} // namespace vesk

#include "moc_LibraryWindowViewState.cpp"
