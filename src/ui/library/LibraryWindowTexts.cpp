/*
 * Turns the window's selection, search state and numbers into English display text. The functions
 * keep no state: names are looked up in the store at each call, so a renamed playlist shows its
 * new name at the next one. Both rating texts go through the same clamp and therefore agree.
 */
#include "ui/library/LibraryWindowTexts.h"

#include "library/MusicLibraryStore.h"
#include "library/browse/LibraryFileLocations.h"
#include "library/browse/LibraryRecordOrder.h"

namespace vesk::LibraryWindowTexts {

QString detailTitle(const std::optional<LibrarySidebarSelection>& selection, const MusicLibraryStore& library)
{
    using Kind = LibrarySidebarSelection::Kind;
    if (!selection)
        return QStringLiteral("All Songs");
    switch (selection->kind) {
    case Kind::allSongs: return QStringLiteral("All Songs");
    case Kind::recentlyAdded: return QStringLiteral("Recently Added");
    case Kind::mostPlayed: return QStringLiteral("Most Played");
    case Kind::favorites: return QStringLiteral("Favorites");
    case Kind::fileFolder: {
        const QString path = LibraryFileLocations::standardized(selection->path);
        // "/Music/Jazz" gives "Jazz". The root is returned whole, since nothing follows its slash.
        return path == QLatin1String("/") ? path : path.mid(path.lastIndexOf(u'/') + 1);
    }
    case Kind::folder:
        for (const PlaylistFolder& folder : library.folders()) {
            if (folder.id == selection->id)
                return folder.name;
        }
        return QStringLiteral("Folder");
    case Kind::playlist:
        for (const SavedPlaylist& playlist : library.playlists()) {
            if (playlist.id == selection->id)
                return playlist.name;
        }
        return QStringLiteral("Playlist");
    }
    // Reached only by a kind without a case above. Leaving out a default lets the compiler warn
    // about a new one.
    return {};
}

QString trackCount(qint64 count)
{
    // The L groups digits by the default locale, so 1234 can read "1,234 tracks". Zero takes the
    // plural.
    return QStringLiteral("%L1 track%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

QString emptyStateMessage(const LibraryWindowState& state)
{
    // The search is named first even when browser picks also narrow the list; one of spaces alone
    // counts as none.
    if (!state.searchText.trimmed().isEmpty())
        return QStringLiteral("No library track matches the search.");
    // Picks stay in the state while the browser is hidden, so they count only when it shows.
    if (state.showsColumnBrowser
        && (state.selectedBrowserGenre || state.selectedBrowserArtist || state.selectedBrowserAlbum))
        return QStringLiteral("No library track matches the selected browser columns.");
    return QStringLiteral("Add audio to Vesk or choose another library item.");
}

QString starText(qint64 rating)
{
    const qint64 n = LibraryRecordOrder::clampedRating(rating);
    // The clamp keeps both lengths from going negative: a rating of 7 becomes 5, giving five black
    // stars and no white ones.
    return QString(n, QChar(0x2605)) + QString(5 - n, QChar(0x2606));
}

QString starAccessibleText(qint64 rating)
{
    return QStringLiteral("%1 stars").arg(LibraryRecordOrder::clampedRating(rating));
}

QString orDash(const QString& text)
{
    return text.isEmpty() ? QString(QChar(0x2014)) : text;
}

} // namespace vesk::LibraryWindowTexts
