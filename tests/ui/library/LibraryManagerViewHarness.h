/*
 * Builds a library view over a test application state and gives tests a handle on both. The
 * constructor stores the given tracks, playlists and folders, has the state load them, then
 * creates the view with an opener whose calls are recorded in string lists. Tests call show() when
 * they need an exposed window, for example to click on rows.
 */
#pragma once

// The library window over an application state whose library is written
// before the state starts, as a user's library is read at launch.

#include "ui/library/LibraryWindowTestSupport.h"

#include "ui/library/LibraryManagerView.h"

#include "library/JSONMusicLibraryRepository.h"
#include "state/AppStateTestSupport.h"

#include <QTableView>
#include <QTest>

namespace vesk::test {

struct LibraryWindowHarness {
    explicit LibraryWindowHarness(
        QList<LibraryTrackRecord> tracks, QList<SavedPlaylist> playlists = {}, QList<PlaylistFolder> folders = {})
    {
        // The snapshot has to be written inside this callback, because the view below is built
        // from what the state then loads.
        state.reopen([&] {
            MusicLibrarySnapshot snapshot;
            snapshot.tracks = LibraryRecordList(std::move(tracks));
            snapshot.playlists = std::move(playlists);
            snapshot.folders = std::move(folders);
            JSONMusicLibraryRepository(state.libraryPath(), qint64(1) << 30)
                .writeSynchronously(snapshot, QUuid::createUuid());
        });
        UtilityWindowOpener opener;
        // The callbacks capture this, so the harness must stay at one address while the view
        // lives.
        opener.open = [this](const QString& key) { opened.append(key); return true; };
        opener.hasContent = [this](const QString& key) { return windowsWithContent.contains(key); };
        opener.close = [this](const QString& key) { closed.append(key); };
        view = std::make_unique<LibraryManagerView>(appState(), state.library(), opener);
        view->resize(980, 620);
    }

    AppState& appState() { return *state.state; }
    MusicLibraryStore& library() { return state.library(); }

    bool show()
    {
        view->show();
        return QTest::qWaitForWindowExposed(view.get());
    }

    // The ids of the table's selected rows, in row order.
    QStringList selectedRows() const
    {
        QStringList ids;
        for (const QModelIndex& row : view->trackTable()->selectionModel()->selectedRows())
            ids.append(row.data(Qt::UserRole + 1).toString());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Members are destroyed in reverse order, so the view goes while the state and the lists its
    // callbacks use still exist.
    StateHarness state;
    QStringList opened;
    QStringList closed;
    QStringList windowsWithContent;
    std::unique_ptr<LibraryManagerView> view;
};

} // namespace vesk::test
