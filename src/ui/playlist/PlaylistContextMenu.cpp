/*
 * Builds the menu for one queue entry, and each choice passes through the same gate. The build
 * reads the queue, favourites, Up Next and manual playlists once to pick labels and enabled items.
 * The actions keep only a guarded pointer to the state and a copy of the track reference. When an
 * item is chosen, the reference is resolved again and the state operation gets the index found
 * then, so a menu left open while the queue changes cannot act on a different track.
 */
#include "ui/playlist/PlaylistContextMenu.h"

#include "library/MusicLibraryStore.h"
#include "state/appstate/AppState.h"
#include "ui/common/ChoiceListPopup.h"
#include "ui/playlist/PlaylistLocalTitleDialog.h"

#include <QMenu>
#include <QPointer>

#include <functional>

namespace vesk {

namespace {

// Adds an item whose action runs `act` with the entry's current index, only
// while the queue still holds the referenced track there.
QAction* addItem(QMenu& menu, const QString& title, QPointer<AppState> state, const PlaylistTrackReference& reference,
    std::function<void(AppState&, qsizetype)> act)
{
    QAction* action = menu.addAction(title);
    // The menu is the context object, so the connection ends with it. Everything the lambda needs
    // is captured by value, because `reference` belongs to the caller and may be gone by the time
    // the item is chosen.
    QObject::connect(action, &QAction::triggered, &menu, [state, reference, act = std::move(act)] {
        if (!state)
            return;
        if (const std::optional<qsizetype> index = reference.resolve(state->tracks()))
            act(*state, *index);
    });
    return action;
}

} // namespace

std::unique_ptr<QMenu> PlaylistContextMenu::build(AppState& state, const MusicLibraryStore& library,
    const PlaylistTrackReference& reference, QWidget* dialogParent)
{
    const std::optional<qsizetype> index = reference.resolve(state.tracks());
    if (!index)
        return nullptr;
    // Used only while the menu is being built; no action captures this reference, since the list
    // behind it can change before a choice is made.
    const Track& track = state.tracks()[*index];
    const QPointer<AppState> guarded(&state);
    auto menu = std::make_unique<QMenu>(QString::fromLatin1(kMenuTitle));

    addItem(*menu, QStringLiteral("Play Track"), guarded, reference,
        [](AppState& s, qsizetype i) { s.playTrack(i); });
    // The label is fixed at build time, but the action is a toggle that works on the favourites as
    // they are when it is chosen.
    addItem(*menu,
        state.favoriteTrackIDs().contains(track.id) ? QStringLiteral("Remove Favorite")
                                                    : QStringLiteral("Add to Favorites"),
        guarded, reference, [](AppState& s, qsizetype i) { s.toggleFavorite(i); });
    if (state.isPendingUpNext(track.id))
        addItem(*menu, QStringLiteral("Remove from Up Next"), guarded, reference,
            [](AppState& s, qsizetype i) { s.removeFromUpNext(i); });
    else
        addItem(*menu, QStringLiteral("Add to Up Next"), guarded, reference,
            [](AppState& s, qsizetype i) { s.addToUpNext(i); });

    QList<SavedPlaylist> manualPlaylists;
    for (const SavedPlaylist& playlist : library.playlists()) {
        if (playlist.kind == SavedPlaylistKind::manual)
            manualPlaylists.append(playlist);
    }
    if (!manualPlaylists.isEmpty()) {
        // A long list of playlists opens as one filterable list rather than
        // a submenu in columns across the screen.
        QList<ChoiceListPopup::Choice> choices;
        choices.reserve(manualPlaylists.size());
        for (const SavedPlaylist& playlist : manualPlaylists) {
            // Named by id, not by name: two playlists may share a name.
            choices.append({playlist.name, [guarded, reference, id = playlist.id] {
                                if (!guarded)
                                    return;
                                if (const std::optional<qsizetype> i = reference.resolve(guarded->tracks()))
                                    guarded->addQueueTrack(*i, id);
                            }});
        }
        // With no manual playlists this entry is left out altogether. These choices do not go
        // through addItem, so each one repeats its check of the state and the reference.
        ChoiceListPopup::addChoices(menu.get(), QStringLiteral("Add to Playlist"), std::move(choices));
    }

    menu->addSeparator();
    QAction* reveal = addItem(*menu, QStringLiteral("Reveal in File Manager"), guarded, reference,
        [](AppState& s, qsizetype i) { s.revealInFileManager(i); });
    reveal->setEnabled(track.isAvailable);
    addItem(*menu, QStringLiteral("Copy Path"), guarded, reference,
        [](AppState& s, qsizetype i) { s.copyTrackPath(i); });
    QPointer<QWidget> parent(dialogParent);
    // The index is ignored here because editPlaylistTrackTitle resolves the reference itself, both
    // before and after its dialog runs.
    addItem(*menu, QStringLiteral("Edit Local Title\u2026"), guarded, reference,
        [reference, parent](AppState& s, qsizetype) { editPlaylistTrackTitle(s, reference, parent); });
    addItem(*menu, QStringLiteral("Refresh Artwork"), guarded, reference,
        [](AppState& s, qsizetype i) { s.refreshArtwork(i); });
    menu->addSeparator();
    addItem(*menu, QStringLiteral("Remove Track"), guarded, reference,
        [](AppState& s, qsizetype i) { s.removeTracks({i}); });
    return menu;
}

} // namespace vesk
