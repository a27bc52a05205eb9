/*
 * Works out which records a library window shows and in what order, as positions into the record
 * list. A selection yields its positions, browser picks and the search thin them, and a sort
 * arranges what is left. The result is cached under a key made of the window's state and the
 * library's revisions. When just the records changed, the cache tries to patch its lists from the
 * change log and falls back to a full computation. Patching relies on the selection's order being
 * kept beside the rows, and on its comparisons agreeing with the full sort.
 */
#include "ui/library/LibraryDetailSnapshot.h"

#include "library/LibraryParallelRange.h"
#include "library/LibraryPlaylistMembershipResolver.h"
#include "library/LibrarySmartPlaylistEvaluator.h"
#include "library/MusicLibraryStore.h"
#include "library/browse/LibraryFileLocations.h"
#include "library/browse/LibraryRecordOrder.h"
#include "library/browse/LibraryRecordSearch.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>
#include <tuple>

namespace vesk {

using Text = LibraryRecordColumns::Text;

// Selections that show neither a playlist nor a folder get -1 as their lists revision, so editing
// a playlist leaves their cached rows valid.
LibraryDetailRecordsCacheKey LibraryDetailRecordsCacheKey::of(
    const LibraryWindowState& state, const MusicLibraryStore& library)
{
    using Kind = LibrarySidebarSelection::Kind;
    LibraryDetailRecordsCacheKey key = of(state, library.recordsRevision());
    const auto& selection = state.sidebarSelection;
    const bool readsLists = selection && (selection->kind == Kind::playlist || selection->kind == Kind::folder);
    key.listsRevision = readsLists ? library.listsRevision() : -1;
    return key;
}

// State that cannot affect the rows is brought to one value, so that it causes no needless
// recomputation: the direction counts as ascending in default order, and picks stay unset while
// the browser is hidden. Flipping the direction in default order thus gives an equal key.
LibraryDetailRecordsCacheKey LibraryDetailRecordsCacheKey::of(const LibraryWindowState& state, qint64 revision)
{
    LibraryDetailRecordsCacheKey key;
    key.revision = revision;
    key.listsRevision = revision;
    key.sidebarSelection = state.sidebarSelection;
    key.searchText = state.searchText;
    key.sortOption = state.sortOption;
    key.sortAscending = state.sortOption == LibrarySortOption::defaultOrder ? true : state.sortAscending;
    key.showsColumnBrowser = state.showsColumnBrowser;
    if (state.showsColumnBrowser) {
        key.selectedBrowserGenre = state.selectedBrowserGenre;
        key.selectedBrowserArtist = state.selectedBrowserArtist;
        key.selectedBrowserAlbum = state.selectedBrowserAlbum;
    }
    return key;
}

// Compares the keys with both revisions made equal, so what remains is the view: selection,
// search, sort and browser picks.
bool LibraryDetailRecordsCacheKey::sameViewAs(const LibraryDetailRecordsCacheKey& other) const
{
    LibraryDetailRecordsCacheKey view = *this;
    view.revision = other.revision;
    view.listsRevision = other.listsRevision;
    return view == other;
}

// The members function holds a reference to the library, so the source must not outlive it.
// Membership is looked up when a playlist is read, not when the source is made.
LibraryDetailSource LibraryDetailSource::of(const MusicLibraryStore& library)
{
    return {library.folders(), library.playlists(),
        [&library](const SavedPlaylist& playlist) { return library.records(playlist).positions(); }};
}

LibraryDetailSource LibraryDetailSource::copyOf(const MusicLibraryStore& library)
{
    // The engine counts every record as new to it, as after a load; it
    // keeps what it worked out for the next playlist of the same copy.
    struct Copy {
        LibraryRecordList records;
        LibraryTrackIndex index;
        QList<PlaylistFolder> folders;
        QList<SavedPlaylist> playlists;
        LibraryRecordChanges changes;
        LibrarySmartPlaylistEvaluator evaluator;
    };
    // The returned function shares ownership of this copy, which therefore lives as long as the
    // function does; the library is not consulted again.
    auto copy = std::make_shared<Copy>();
    copy->records = library.tracks();
    copy->index = library.trackIndexByID();
    copy->folders = library.folders();
    copy->playlists = library.playlists();
    copy->changes.reset(copy->records.size());
    return {copy->folders, copy->playlists, [copy](const SavedPlaylist& playlist) {
                // Smart playlists go through the evaluator, others through the membership
                // resolver, whose failure counts as an empty playlist.
                QList<qint64> positions = playlist.kind == SavedPlaylistKind::smart
                    ? copy->evaluator.members(playlist, {copy->records, copy->changes, copy->folders, copy->playlists, 0})
                    : LibraryPlaylistMembershipResolver::members(playlist, copy->records, copy->index, {}, false)
                          .valueOr(QList<qint64>());
                // Positions are later used to index records and column codes without a check, so
                // those outside the copied list are dropped here.
                positions.removeIf([&](qint64 p) { return p < 0 || p >= copy->records.size(); });
                return positions;
            }};
}

namespace LibraryDetailSnapshot {

namespace {

QList<qint64> allPositions(qsizetype count)
{
    QList<qint64> positions(count);
    std::iota(positions.begin(), positions.end(), qint64(0));
    return positions;
}

// A record never played gets the lowest qint64, so it sorts before dated ones ascending and after
// them descending. It also differs from a play at the epoch, whose value is 0.
qint64 playedAt(const LibraryTrackRecord& record)
{
    return record.lastPlayed ? record.lastPlayed->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// The playlists of a folder and of every folder beneath it; a folder
// reached twice (a cycle in the parent links) is walked once.
QSet<QUuid> playlistsInFolderTree(
    const QList<PlaylistFolder>& allFolders, const QList<SavedPlaylist>& allPlaylists, const QUuid& folderID)
{
    // Folders link to their parents, so the links are first turned round to allow a walk
    // downwards.
    QHash<QUuid, QList<QUuid>> childFolders;
    for (const PlaylistFolder& folder : allFolders) {
        if (folder.parentID)
            childFolders[*folder.parentID].append(folder.id);
    }
    QSet<QUuid> folders;
    QList<QUuid> stack{folderID};
    while (!stack.isEmpty()) {
        const QUuid id = stack.takeLast();
        if (folders.contains(id))
            continue;
        folders.insert(id);
        const QList<QUuid> children = childFolders.value(id);
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            stack.append(*it);
    }
    QSet<QUuid> playlists;
    for (const SavedPlaylist& playlist : allPlaylists) {
        // A playlist outside any folder has no folderID and never joins the set.
        if (playlist.folderID && folders.contains(*playlist.folderID))
            playlists.insert(playlist.id);
    }
    return playlists;
}

// Lists the distinct non-empty values of one field among the positions, in the column's rank
// order. A null `keep` admits every position.
QStringList browserValues(const QList<qint64>& positions, LibraryRecordColumns& columns, Text text,
    const std::function<bool(qint64)>& keep)
{
    LibraryTextColumn& column = columns.column(text);
    const auto& codes = column.codes();
    const auto& ranks = column.ranks();
    QHash<quint32, qint64> firstOfCode;
    for (const qint64 p : positions) {
        if (keep && !keep(p))
            continue;
        // A later record replaces an earlier one with the same code: one is enough to read the
        // text from.
        firstOfCode.insert(codes[p], p);
    }
    QList<std::pair<quint32, QString>> values;
    for (auto it = firstOfCode.cbegin(); it != firstOfCode.cend(); ++it) {
        QString value = LibraryRecordColumns::textOf(columns.records().at(it.value()), text);
        if (!value.isEmpty())
            values.append({ranks[it.key()], std::move(value)});
    }
    std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList list;
    // The cut comes after the sort, so a list over the limit keeps the values that come first in
    // order.
    for (qsizetype i = 0; i < values.size() && i < kMaxBrowserValues; ++i)
        list.append(values.at(i).second);
    return list;
}

// Splits at runs of whitespace: "blue  train" gives "blue" and "train", and an empty query gives
// no pieces.
QStringList searchPieces(const QString& query)
{
    return query.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Whether the record at `p` matches the search as keepMatchingSearch
// finds it: every piece within one field, the whole query within the
// fields joined. For the few records a change touched.
bool matchesSearch(qint64 p, const QString& query, const QStringList& pieces, LibraryRecordColumns& columns)
{
    std::array<const QString*, LibraryRecordColumns::kSearchedTextCount> texts{};
    // The searched fields are the first kSearchedTextCount values of Text, which is why the
    // counter can be cast to one.
    for (int t = 0; t < LibraryRecordColumns::kSearchedTextCount; ++t) {
        LibraryTextColumn& column = columns.column(Text(t));
        const quint32 code = column.codes()[size_t(p)];
        texts[size_t(t)] = &column.foldedTexts()[code];
    }
    for (const QString& piece : pieces) {
        if (std::none_of(texts.cbegin(), texts.cend(), [&](const QString* text) { return text->contains(piece); }))
            return false;
    }
    // With one word the piece is the whole query, and it has just been found within a field.
    if (LibraryRecordSearch::isOneWord(query))
        return true;
    // Joining the fields lets a phrase cross from one into the next. With neighbouring fields
    // "blue train" and "john coltrane", the query "train john" matches, while "john train" passes
    // the piece test above but fails here.
    QString joined;
    for (int t = 0; t < LibraryRecordColumns::kSearchedTextCount; ++t) {
        if (t > 0)
            joined += u' ';
        joined += *texts[size_t(t)];
    }
    return joined.contains(query);
}

// Thins the positions in two steps: distinct texts are tested against the pieces, then each record
// looks up its codes in those results. Kept positions stay in their order. matchesSearch must
// reach the same verdict for a single record, since the cache patches rows with it.
void keepMatchingSearch(QList<qint64>& positions, const QString& query, LibraryRecordColumns& columns)
{
    std::array<const std::vector<quint32>*, LibraryRecordColumns::kSearchedTextCount> codes{};
    std::array<const std::vector<QString>*, LibraryRecordColumns::kSearchedTextCount> folded{};
    for (int t = 0; t < LibraryRecordColumns::kSearchedTextCount; ++t) {
        LibraryTextColumn& column = columns.column(Text(t));
        codes[t] = &column.codes();
        folded[t] = &column.foldedTexts();
    }
    // Which distinct texts of each field contain each piece: each text is
    // looked at once, however many records share it.
    using FieldHits = std::array<std::vector<char>, LibraryRecordColumns::kSearchedTextCount>;
    const auto hitsOf = [&](const QStringList& pieces) {
        // Indexed by piece, field, then text code: hits[1][0][7] tells whether text 7 of the first
        // field contains the second piece.
        std::vector<FieldHits> hits(size_t(pieces.size()));
        for (int t = 0; t < LibraryRecordColumns::kSearchedTextCount; ++t) {
            const std::vector<QString>& texts = *folded[t];
            // Sized before the parts run, so that they write into existing elements and no vector
            // grows meanwhile. A char per text, unlike the packed bits of std::vector<bool>, can
            // be written while another thread writes its neighbour.
            for (FieldHits& h : hits)
                h[t].resize(texts.size());
            LibraryParallelRange::forEachPart(qsizetype(texts.size()), 8192, [&](qsizetype begin, qsizetype end) {
                for (qsizetype c = begin; c < end; ++c) {
                    for (qsizetype k = 0; k < pieces.size(); ++k)
                        hits[size_t(k)][t][size_t(c)] = texts[size_t(c)].contains(pieces.at(k));
                }
            });
        }
        return hits;
    };
    // Two lookups per field: the position leads to the text's code, and the code to the result
    // already found for that text.
    const auto anyFieldHits = [&](const auto& hits, qint64 p) {
        for (int t = 0; t < LibraryRecordColumns::kSearchedTextCount; ++t) {
            if (hits[t][(*codes[t])[p]])
                return true;
        }
        return false;
    };
    // Fields are joined by spaces, so every run of the query without
    // whitespace lies inside one field: a record lacking one of them cannot
    // match, and only the others are joined and looked at whole.
    const std::vector<FieldHits> pieceHits = hitsOf(searchPieces(query));
    const bool oneWord = LibraryRecordSearch::isOneWord(query);
    // One flag per index in `positions`: parts may finish in any order, and the kept rows are
    // still gathered in sequence afterwards.
    std::vector<char> matching(size_t(positions.size()), 0);
    LibraryParallelRange::forEachPart(positions.size(), 4096, [&](qsizetype begin, qsizetype end) {
        QString joined;
        for (qsizetype i = begin; i < end; ++i) {
            const qint64 p = positions.at(i);
            const bool holdsEveryPiece = std::all_of(pieceHits.cbegin(), pieceHits.cend(),
                [&](const auto& hits) { return anyFieldHits(hits, p); });
            if (!holdsEveryPiece)
                continue;
            if (oneWord) {
                matching[size_t(i)] = 1;
                continue;
            }
            joined.clear();
            for (int t = 0; t < LibraryRecordColumns::kSearchedTextCount; ++t) {
                if (t > 0)
                    joined += u' ';
                joined += (*folded[t])[(*codes[t])[p]];
            }
            matching[size_t(i)] = joined.contains(query);
        }
    });
    QList<qint64> kept;
    for (qsizetype i = 0; i < positions.size(); ++i) {
        if (matching[size_t(i)])
            kept.append(positions.at(i));
    }
    positions = std::move(kept);
}

// A playlist's members: a smart playlist's as worked out aside when they
// were, else as the library gives them.
QList<qint64> playlistPositions(const LibraryDetailSource& source, const SavedPlaylist& playlist, LibraryRecordColumns& columns)
{
    if (playlist.kind == SavedPlaylistKind::smart) {
        // A null pointer means that no members kept in the columns serve here, and the source is
        // asked instead.
        if (const QList<qint64>* members = columns.smartMembers(playlist, source.folders, source.playlists))
            return *members;
    }
    return source.members(playlist);
}

// Gives the text column whose ranks order a sort option; for options without one, the sort uses
// numberKey. Sorting by title reads sortTitle as the key, while equal keys are still split by the
// plain title.
std::optional<Text> textOfOption(LibrarySortOption option)
{
    switch (option) {
    case LibrarySortOption::title: return Text::sortTitle;
    case LibrarySortOption::artist: return Text::artist;
    case LibrarySortOption::albumArtist: return Text::displayAlbumArtist;
    case LibrarySortOption::album: return Text::sortAlbum;
    case LibrarySortOption::genre: return Text::genre;
    case LibrarySortOption::composer: return Text::composer;
    case LibrarySortOption::originalReleaseDate: return Text::originalReleaseDate;
    case LibrarySortOption::format: return Text::fileFormat;
    default: return std::nullopt;
    }
}

// Each record's place in the library's standard order, which puts the
// records of one album (artist and album) together as the album plays;
// empty unless sorting by album, whose records keep that order.
std::vector<quint32> albumPlaces(LibrarySortOption option, LibraryRecordColumns& columns)
{
    std::vector<quint32> places;
    if (option != LibrarySortOption::album)
        return places;
    const QList<qint64>& order = columns.standardOrder();
    places.resize(size_t(columns.records().size()), 0);
    // Turns the order round: an order of 2, 0, 1 gives places 1, 2, 0 to records 0, 1, 2.
    for (qsizetype i = 0; i < order.size(); ++i)
        places[size_t(order.at(i))] = quint32(i);
    return places;
}

// The key of a sort option that orders by a number.
qint64 numberKey(LibrarySortOption option, const LibraryTrackRecord& r)
{
    switch (option) {
    // A missing number counts as 0, so a record without a year comes before one from 1959
    // ascending and after it descending.
    case LibrarySortOption::trackNumber: return r.trackNumber ? *r.trackNumber : 0;
    case LibrarySortOption::discNumber: return r.discNumber ? *r.discNumber : 0;
    case LibrarySortOption::year: return r.year ? *r.year : 0;
    case LibrarySortOption::bpm: return r.bpm ? *r.bpm : 0;
    case LibrarySortOption::dateAdded: return r.dateAdded.toMSecsSinceEpoch();
    case LibrarySortOption::lastPlayed: return playedAt(r);
    case LibrarySortOption::rating: return LibraryRecordOrder::clampedRating(r.rating);
    case LibrarySortOption::playCount: return r.playCount;
    default: return 0;
    }
}

// Reorders the positions for a sort option. The default order is the one they arrive in, so it
// returns at once and the direction has no effect.
void sortPositions(QList<qint64>& positions, LibrarySortOption option, bool ascending, LibraryRecordColumns& columns)
{
    if (option == LibrarySortOption::defaultOrder)
        return;
    const LibraryRecordList& records = columns.records();
    LibraryTextColumn& titles = columns.column(Text::title);
    const auto& titleCodes = titles.codes();
    const auto& titleRanks = titles.ranks();
    const std::vector<quint32> inAlbum = albumPlaces(option, columns);
    // One integer key per position: a text's place in the locale order, or
    // the number itself.
    std::vector<qint64> keys(size_t(columns.records().size()), 0);
    // Keys are stored by record position, not by index in the list, so the array spans the whole
    // library although just the listed positions are filled.
    if (const auto text = textOfOption(option)) {
        LibraryTextColumn& column = columns.column(*text);
        const auto& codes = column.codes();
        const auto& ranks = column.ranks();
        for (const qint64 p : positions)
            keys[p] = ranks[codes[p]];
    } else {
        for (const qint64 p : positions)
            keys[p] = numberKey(option, records[p]);
    }
    // Sorted as (key, title place, place in the list): stable, and the title
    // breaks ties ascending whichever way the key goes. ~key reverses the
    // order of a key without overflowing. Sorted by album, the place in the
    // album stands for the title place (and, as no two records share one,
    // settles every tie).
    struct Entry {
        qint64 key;
        quint32 tie;
        quint32 sequence;
        bool operator<(const Entry& o) const
        {
            return std::tie(key, tie, sequence) < std::tie(o.key, o.tie, o.sequence);
        }
    };
    std::vector<Entry> entries(size_t(positions.size()));
    for (qsizetype i = 0; i < positions.size(); ++i) {
        const qint64 p = positions.at(i);
        // Descending turns keys 3 and 5 into -4 and -6, so 5 comes first. The lowest qint64, which
        // stands for never played, becomes the highest and lands last; plain negation would
        // overflow on it.
        entries[size_t(i)] = {ascending ? keys[p] : ~keys[p],
            inAlbum.empty() ? titleRanks[titleCodes[p]] : inAlbum[size_t(p)], quint32(i)};
    }
    std::sort(entries.begin(), entries.end());
    QList<qint64> sorted(positions.size());
    // `sequence` is an index into the old list, so that list must stay whole until the new one is
    // filled.
    for (size_t i = 0; i < entries.size(); ++i)
        sorted[qsizetype(i)] = positions.at(entries[i].sequence);
    positions = std::move(sorted);
}

} // namespace

// Tells whether the columns that compute() reads for this key are already there, without building
// them. The cases must keep in step with sidebarPositions, the browser lists, the search and
// sortPositions: a column read there but not asked about here would go unnoticed.
bool hasColumnsFor(const LibraryDetailRecordsCacheKey& key, const LibraryRecordColumns& columns)
{
    using Kind = LibrarySidebarSelection::Kind;
    // No selection counts as All Songs, as it does in sidebarPositions.
    const Kind kind = key.sidebarSelection ? key.sidebarSelection->kind : Kind::allSongs;
    const auto has = [&columns](std::initializer_list<Text> texts) {
        return std::all_of(texts.begin(), texts.end(), [&columns](Text text) { return columns.hasColumn(text); });
    };
    if (kind == Kind::allSongs && !(columns.hasStandardOrder() || has({Text::sortArtist, Text::sortAlbum})))
        return false;
    if (kind == Kind::fileFolder
        && !(has({Text::folder}) && (columns.hasStandardOrder() || has({Text::sortArtist, Text::sortAlbum}))))
        return false;
    if (kind == Kind::favorites && !has({Text::title}))
        return false;
    if (key.showsColumnBrowser && !has({Text::genre, Text::artist, Text::album}))
        return false;
    // An empty query key filters nothing, so the searched columns are needed just when there is
    // one.
    if (!LibraryRecordSearch::queryKey(key.searchText).isEmpty()) {
        for (int t = 0; t < LibraryRecordColumns::kSearchedTextCount; ++t) {
            if (!columns.hasColumn(Text(t)))
                return false;
        }
    }
    // These views read the standard order itself. Where it is not there yet, the artist and album
    // sort columns suffice only together with the album numbers, a stricter demand than the checks
    // above make.
    const bool readsStandardOrder
        = kind == Kind::allSongs || kind == Kind::fileFolder || key.sortOption == LibrarySortOption::album;
    if (readsStandardOrder && !columns.hasStandardOrder()
        && !(has({Text::sortArtist, Text::sortAlbum}) && columns.hasAlbumNumbers()))
        return false;
    // Any sort but the default one needs the titles, even when its own key is a number.
    if (key.sortOption != LibrarySortOption::defaultOrder) {
        if (!has({Text::title}))
            return false;
        if (const auto text = textOfOption(key.sortOption); text && !columns.hasColumn(*text))
            return false;
    }
    return true;
}

// True when the selection shows no smart playlist whose members are yet to be worked out.
// Selections other than a playlist or a folder pass at once, as they read no playlist.
bool hasSmartMembersFor(
    const MusicLibraryStore& library, const LibraryDetailRecordsCacheKey& key, const LibraryRecordColumns& columns)
{
    using Kind = LibrarySidebarSelection::Kind;
    const auto& selection = key.sidebarSelection;
    if (!selection || (selection->kind != Kind::playlist && selection->kind != Kind::folder))
        return true;
    // A single playlist becomes a set of one, so both kinds of selection share the test below.
    const QSet<QUuid> shown = selection->kind == Kind::folder
        ? playlistsInFolderTree(library.folders(), library.playlists(), selection->id)
        : QSet<QUuid>{selection->id};
    return std::none_of(library.playlists().cbegin(), library.playlists().cend(), [&](const SavedPlaylist& playlist) {
        return playlist.kind == SavedPlaylistKind::smart && shown.contains(playlist.id)
            && !columns.smartMembers(playlist, library.folders(), library.playlists());
    });
}

// Reads the columns as they stand: they must have followed the library already, or the positions
// would belong to an older record list. The compute() overload that takes a library does that step
// itself.
QList<qint64> sidebarPositions(
    const MusicLibraryStore& library, const std::optional<LibrarySidebarSelection>& selection, LibraryRecordColumns& columns)
{
    return sidebarPositions(LibraryDetailSource::of(library), selection, columns);
}

// Returns the selection's records in its own order, before picks, search or sort. That order
// matters as much as the contents, because it settles the last ties when rows are sorted or placed
// again.
QList<qint64> sidebarPositions(const LibraryDetailSource& source,
    const std::optional<LibrarySidebarSelection>& selection, LibraryRecordColumns& columns)
{
    using Kind = LibrarySidebarSelection::Kind;
    const LibraryRecordList& records = columns.records();
    const Kind kind = selection ? selection->kind : Kind::allSongs;
    switch (kind) {
    case Kind::allSongs: return columns.standardOrder();
    case Kind::recentlyAdded: {
        QList<qint64> positions = allPositions(records.size());
        // Dates become numbers once per record instead of at each comparison. The stable sort
        // leaves records with equal dates in library order.
        std::vector<qint64> added(size_t(records.size()));
        for (qsizetype i = 0; i < records.size(); ++i)
            added[i] = records.at(i).dateAdded.toMSecsSinceEpoch();
        std::stable_sort(positions.begin(), positions.end(), [&](qint64 a, qint64 b) { return added[a] > added[b]; });
        return positions;
    }
    case Kind::mostPlayed: {
        // More plays first, then the later last play (never played last),
        // equal records in library order.
        struct Entry {
            qint64 plays;
            qint64 played;
            qint64 position;
            bool operator<(const Entry& o) const
            {
                // Plays and last play are compared with the sides swapped, to run downwards, and
                // the position unswapped, to run upwards. Of two records with 5 plays the one
                // played later comes first, and one with 6 plays precedes both.
                return std::tie(o.plays, o.played, position) < std::tie(plays, played, o.position);
            }
        };
        std::vector<Entry> entries;
        for (qsizetype i = 0; i < records.size(); ++i) {
            const LibraryTrackRecord& r = records.at(i);
            // A record without plays is not listed at all, whatever its last play says.
            if (r.playCount >= 1)
                entries.push_back({r.playCount, playedAt(r), i});
        }
        std::sort(entries.begin(), entries.end());
        QList<qint64> positions;
        positions.reserve(qsizetype(entries.size()));
        for (const Entry& e : entries)
            positions.append(e.position);
        return positions;
    }
    case Kind::favorites: {
        QList<qint64> positions = allPositions(records.size());
        positions.removeIf([&](qint64 p) { return !records.at(p).isFavorite; });
        // Favorites are ordered by title; those of equal rank stay in library order through the
        // stable sort.
        LibraryTextColumn& titles = columns.column(Text::title);
        const auto& codes = titles.codes();
        const auto& ranks = titles.ranks();
        std::stable_sort(positions.begin(), positions.end(),
            [&](qint64 a, qint64 b) { return ranks[codes[a]] < ranks[codes[b]]; });
        return positions;
    }
    case Kind::fileFolder: {
        const QString folder = LibraryFileLocations::standardized(selection->path);
        // The trailing slash stops "/music/rock" from taking in "/music/rocks". The root already
        // ends in one, and a second would match nothing beneath it.
        const QString prefix = folder == QLatin1String("/") ? folder : folder + u'/';
        LibraryTextColumn& folders = columns.column(Text::folder);
        const auto& codes = folders.codes();
        // Whether each distinct folder lies at or beneath the selected one.
        QHash<quint32, bool> beneath;
        QList<qint64> positions;
        // Walking the standard order puts the result in that order without a sort, and
        // followInStandardOrder depends on it.
        for (const qint64 p : columns.standardOrder()) {
            const quint32 code = codes[p];
            auto found = beneath.constFind(code);
            if (found == beneath.cend()) {
                const QString path = LibraryRecordColumns::textOf(records.at(p), Text::folder);
                found = beneath.insert(code, path == folder || path.startsWith(prefix));
            }
            if (*found)
                positions.append(p);
        }
        return positions;
    }
    case Kind::folder: {
        const QSet<QUuid> playlistIDs = playlistsInFolderTree(source.folders, source.playlists, selection->id);
        QList<qint64> positions;
        QSet<qint64> seen;
        // Playlists are taken in list order, and a record held by several appears once, at its
        // first place: members 4, 2 followed by 2, 7 give 4, 2, 7.
        for (const SavedPlaylist& playlist : source.playlists) {
            if (!playlistIDs.contains(playlist.id))
                continue;
            const QList<qint64> members = playlistPositions(source, playlist, columns);
            for (const qint64 p : members) {
                if (!seen.contains(p)) {
                    seen.insert(p);
                    positions.append(p);
                }
            }
        }
        return positions;
    }
    case Kind::playlist:
        // An id that matches no playlist ends in an empty list.
        for (const SavedPlaylist& playlist : source.playlists) {
            if (playlist.id == selection->id)
                return playlistPositions(source, playlist, columns);
        }
        return {};
    }
    return {};
}

// Compares changed records before and after, looking just at what the view reads. `before` pairs a
// position in the current list with the old record. `other` means the rows may differ in ways not
// worked out here, `sortPlaces` that the same rows remain but those in `sortMoved` need new
// places, `none` that the rows stand. After `other`, `sortMoved` may be partly filled and must not
// be used.
RecordChangeEffect effectOfChanges(const MusicLibraryStore& library, const LibraryDetailRecordsCacheKey& key,
    const QList<std::pair<qsizetype, LibraryTrackRecord>>& before, std::vector<qsizetype>& sortMoved)
{
    using Kind = LibrarySidebarSelection::Kind;
    const Kind kind = key.sidebarSelection ? key.sidebarSelection->kind : Kind::allSongs;
    // The smart playlists whose members the selection shows.
    QList<const SavedPlaylist*> smart;
    // Just smart playlists are checked against a record's fields. For a selection without one,
    // `smart` stays empty and the change passes that check.
    if (kind == Kind::playlist || kind == Kind::folder) {
        const QSet<QUuid> folderPlaylists
            = kind == Kind::folder ? playlistsInFolderTree(library.folders(), library.playlists(), key.sidebarSelection->id) : QSet<QUuid>{};
        for (const SavedPlaylist& playlist : library.playlists()) {
            const bool shown
                = kind == Kind::playlist ? playlist.id == key.sidebarSelection->id : folderPlaylists.contains(playlist.id);
            if (shown && playlist.kind == SavedPlaylistKind::smart)
                smart.append(&playlist);
        }
    }
    const bool searches = !LibraryRecordSearch::queryKey(key.searchText).isEmpty();
    const std::optional<Text> sortText = textOfOption(key.sortOption);
    const LibraryRecordList& records = library.tracks();
    // Whether the change leaves the selection's records, in their order,
    // and what the picks and the search keep of them.
    const auto keepsRecords = [&](const LibraryTrackRecord& a, const LibraryTrackRecord& b) {
        switch (kind) {
        case Kind::allSongs:
        case Kind::fileFolder:
            // The path decides which folder a record lies in, so a new path is refused even when
            // the place in the order is the same.
            if (LibraryRecordColumns::movesInStandardOrder(a, b) || a.path != b.path)
                return false;
            break;
        case Kind::recentlyAdded:
            if (a.dateAdded != b.dateAdded)
                return false;
            break;
        case Kind::mostPlayed:
            // Both values order this selection, and the count also decides membership: going from
            // 0 plays to 1 brings a record in.
            if (a.playCount != b.playCount || playedAt(a) != playedAt(b))
                return false;
            break;
        case Kind::favorites:
            // Favorites are ordered by title, so a new title can move a record whose flag is
            // unchanged.
            if (a.isFavorite != b.isFavorite || a.title != b.title)
                return false;
            break;
        case Kind::folder:
        case Kind::playlist:
            for (const SavedPlaylist* playlist : smart) {
                if (!LibraryPlaylistMembershipResolver::readsAlike(*playlist, a, b))
                    return false;
            }
            break;
        }
        // This applies with no pick set as well, since the browser's value lists could change.
        if (key.showsColumnBrowser && (a.genre != b.genre || a.artist != b.artist || a.album != b.album))
            return false;
        if (searches) {
            for (int t = 0; t < LibraryRecordColumns::kSearchedTextCount; ++t) {
                if (LibraryRecordColumns::textOf(a, Text(t)) != LibraryRecordColumns::textOf(b, Text(t)))
                    return false;
            }
        }
        return true;
    };
    sortMoved.clear();
    for (const auto& [position, a] : before) {
        const LibraryTrackRecord& b = records.at(position);
        if (!keepsRecords(a, b))
            return RecordChangeEffect::other;
        // Default order has no sort key, and keepsRecords has already found the selection's order
        // unchanged.
        if (key.sortOption == LibrarySortOption::defaultOrder)
            continue;
        // The title is compared beside the key because it breaks ties. Sorted by album, the tie is
        // the place in the standard order, so a move there counts even with the album text
        // unchanged.
        const bool sameSort = a.title == b.title
            && (sortText ? LibraryRecordColumns::textOf(a, *sortText) == LibraryRecordColumns::textOf(b, *sortText)
                         : numberKey(key.sortOption, a) == numberKey(key.sortOption, b))
            && (key.sortOption != LibrarySortOption::album || !LibraryRecordColumns::movesInStandardOrder(a, b));
        if (!sameSort)
            sortMoved.push_back(position);
    }
    return sortMoved.empty() ? RecordChangeEffect::none : RecordChangeEffect::sortPlaces;
}

// The codes and ranks of the text column a sort reads; none for an order
// that sorts by no text.
std::pair<const std::vector<quint32>*, const std::vector<quint32>*> sortColumnOf(
    const std::optional<Text>& text, LibraryRecordColumns& columns)
{
    if (!text)
        return {nullptr, nullptr};
    LibraryTextColumn& column = columns.column(*text);
    return {&column.codes(), &column.ranks()};
}

// Moves changed rows to their new places without sorting the whole list again. The columns must
// have followed the library, and `base` must hold every shown position, since a missing one would
// be given place 0 in ties.
void placeAnew(QList<qint64>& shown, const QList<qint64>& base, const std::vector<qsizetype>& moved,
    const LibraryDetailRecordsCacheKey& key, LibraryRecordColumns& columns)
{
    const LibraryRecordList& records = columns.records();
    LibraryTextColumn& titles = columns.column(Text::title);
    const auto& titleCodes = titles.codes();
    const auto& titleRanks = titles.ranks();
    const std::optional<Text> text = textOfOption(key.sortOption);
    const std::vector<quint32>* codes = nullptr;
    const std::vector<quint32>* ranks = nullptr;
    std::tie(codes, ranks) = sortColumnOf(text, columns);
    const std::vector<quint32> inAlbum = albumPlaces(key.sortOption, columns);
    // Sorted as sortPositions sorts: (key, title place or, sorted by album,
    // place in the album, place in the selection's order). The columns have
    // followed the changed records, so their places are new.
    std::vector<quint32> sequence(size_t(columns.records().size()), 0);
    // Maps each position to its index in the selection, the tie breaker that sortPositions takes
    // from the order of its input.
    for (qsizetype i = 0; i < base.size(); ++i)
        sequence[size_t(base.at(i))] = quint32(i);
    const auto entry = [&](qint64 p) {
        const qint64 k = text ? qint64((*ranks)[(*codes)[p]]) : numberKey(key.sortOption, records[p]);
        return std::tuple(key.sortAscending ? k : ~k, inAlbum.empty() ? titleRanks[titleCodes[p]] : inAlbum[size_t(p)],
            sequence[size_t(p)]);
    };
    std::vector<char> isMoved(size_t(columns.records().size()), 0);
    for (const qsizetype p : moved)
        isMoved[size_t(p)] = 1;
    QList<qint64> shownMoved;
    // All moved rows leave before any returns: the binary search below needs the remaining rows
    // sorted, and one at an outdated place would mislead it. Moved records that were not shown,
    // because a pick or the search left them out, are not collected and stay out.
    shown.removeIf([&](qint64 p) {
        if (isMoved[size_t(p)] == 0)
            return false;
        shownMoved.append(p);
        return true;
    });
    for (const qint64 p : shownMoved) {
        // With rows of keys 10, 20 and 40 left, a row whose key is now 30 goes in before 40. Rows
        // already put back take part in the next search.
        const auto at = std::lower_bound(shown.cbegin(), shown.cend(), p,
            [&](qint64 a, qint64 b) { return entry(a) < entry(b); });
        shown.insert(at - shown.cbegin(), p);
    }
}

// Takes removed records out of both lists, or returns false where a removal could do more than
// drop rows. On false `base` may already have changed, so the caller passes copies.
bool followRemovals(const MusicLibraryStore& library, const LibraryDetailRecordsCacheKey& key,
    const LibraryRecordChanges::Delta& delta, QList<qint64>& shown, QList<qint64>& base)
{
    using Kind = LibrarySidebarSelection::Kind;
    // A removed record may have been the last with its genre, artist or album, and the browser
    // would go on listing that value.
    if (key.showsColumnBrowser)
        return false;
    // With a limit, losing a member can let another record in: a smart playlist limited to 25 of
    // 30 matches would fill up again, and the newcomer cannot be found by dropping rows.
    if (delta.follow(base) && key.sidebarSelection
        && (key.sidebarSelection->kind == Kind::playlist || key.sidebarSelection->kind == Kind::folder)) {
        const QSet<QUuid> inFolder = key.sidebarSelection->kind == Kind::folder
            ? playlistsInFolderTree(library.folders(), library.playlists(), key.sidebarSelection->id)
            : QSet<QUuid>{key.sidebarSelection->id};
        for (const SavedPlaylist& playlist : library.playlists()) {
            if (inFolder.contains(playlist.id) && playlist.kind == SavedPlaylistKind::smart
                && LibraryPlaylistMembershipResolver::effectiveLimit(playlist))
                return false;
        }
    }
    delta.follow(shown);
    return true;
}

// Patches views whose own order is the standard one, for which the columns supply a comparison.
// Each refusal comes before either list is touched, so a false result leaves them as they were,
// though the columns may have followed by then.
bool followInStandardOrder(const MusicLibraryStore& library, const LibraryDetailRecordsCacheKey& key,
    const LibraryRecordList& before, const LibraryRecordChanges::Delta& delta, QList<qint64>& shown,
    QList<qint64>& base, LibraryRecordColumns& columns)
{
    using Kind = LibrarySidebarSelection::Kind;
    const Kind kind = key.sidebarSelection ? key.sidebarSelection->kind : Kind::allSongs;
    if (kind != Kind::allSongs && kind != Kind::fileFolder)
        return false;
    const LibraryRecordList& records = library.tracks();
    const std::vector<qsizetype>& changed = delta.changed;
    for (size_t i = 0; i < changed.size(); ++i) {
        const qsizetype p = changed[i];
        // `previous` runs parallel to `changed` and gives the record's position in the earlier
        // list, negative for one that was not in it.
        const qsizetype then = delta.previous[i];
        if (p >= records.size() || then >= before.size())
            return false;
        // The column browser lists the values of every record: a new value
        // or one no record holds any more changes them.
        if (key.showsColumnBrowser
            && (then < 0 || before.at(then).genre != records.at(p).genre
                || before.at(then).artist != records.at(p).artist || before.at(then).album != records.at(p).album))
            return false;
    }
    // Ranks and places are looked up by position, so the columns must describe the library's very
    // records. This is checked after following, and a mismatch leaves the work to a full
    // computation.
    columns.follow(library);
    if (columns.revision() != library.recordsRevision() || !columns.records().sharesBlocksWith(records)
        || !columns.hasStandardOrder() || !hasColumnsFor(key, columns))
        return false;

    const std::function<bool(qint64, qint64)> standardBefore = columns.standardOrderComparison();
    // Whether the record is among the selection's.
    QString folder;
    QString prefix;
    // This is the folder rule of sidebarPositions, applied to one record at a time. The two must
    // agree, or patched rows would differ from computed ones.
    if (kind == Kind::fileFolder) {
        folder = LibraryFileLocations::standardized(key.sidebarSelection->path);
        prefix = folder == QLatin1String("/") ? folder : folder + u'/';
    }
    const auto selected = [&](qint64 p) {
        if (kind != Kind::fileFolder)
            return true;
        const QString path = LibraryRecordColumns::textOf(records.at(p), Text::folder);
        return path == folder || path.startsWith(prefix);
    };
    // Whether it shows: selected, kept by the picks and by the search.
    const QString query = LibraryRecordSearch::queryKey(key.searchText);
    const QStringList pieces = searchPieces(query);
    const auto& genre = key.selectedBrowserGenre;
    const auto& artist = key.selectedBrowserArtist;
    const auto& album = key.selectedBrowserAlbum;
    // Repeats the picks and search of compute() for one record. matchesSearch stands in for the
    // pass over all distinct texts, which would be wasteful for a few changes.
    const auto shows = [&](qint64 p) {
        const LibraryTrackRecord& r = records.at(p);
        if (key.showsColumnBrowser
            && ((genre && r.genre != *genre) || (artist && r.artist != *artist) || (album && r.album != *album)))
            return false;
        return selected(p) && (query.isEmpty() || matchesSearch(p, query, pieces, columns));
    };
    // The order sortPositions puts the rows in: (key, title place, place in
    // the selection's order), the selection's order being the standard
    // one; sorted by album, the place in the album (the standard order
    // again) stands for the title place.
    const std::optional<Text> text = textOfOption(key.sortOption);
    const std::vector<quint32>* codes = nullptr;
    const std::vector<quint32>* ranks = nullptr;
    std::tie(codes, ranks) = sortColumnOf(text, columns);
    LibraryTextColumn& titles = columns.column(Text::title);
    const std::vector<quint32>& titleCodes = titles.codes();
    const std::vector<quint32>& titleRanks = titles.ranks();
    // Must agree with sortPositions at each step, because the binary search assumes a list sorted
    // that way. By year descending, two records from 1959 both have the key ~1959, so their titles
    // decide, ascending, and then the standard order.
    const auto rowBefore = [&](qint64 a, qint64 b) {
        if (key.sortOption != LibrarySortOption::defaultOrder) {
            const auto sortKey = [&](qint64 p) {
                const qint64 k = text ? qint64((*ranks)[(*codes)[p]]) : numberKey(key.sortOption, records[p]);
                return key.sortAscending ? k : ~k;
            };
            const qint64 ka = sortKey(a);
            const qint64 kb = sortKey(b);
            if (ka != kb)
                return ka < kb;
            if (key.sortOption != LibrarySortOption::album) {
                const quint32 ta = titleRanks[titleCodes[a]];
                const quint32 tb = titleRanks[titleCodes[b]];
                if (ta != tb)
                    return ta < tb;
            }
        }
        // Default order comes straight here, and a sort by album does so once the album ranks are
        // equal.
        return standardBefore(a, b);
    };
    // Each list loses the changed records and takes back, each at its place
    // found by halving, those it holds now.
    const auto refollow = [&](QList<qint64>& list, const auto& holds, const auto& comesBefore) {
        // `changed` must be ascending for this search. Changed records all leave first, even one
        // that will return to the same spot, because their old places may no longer fit their
        // values. With 4 and 9 changed, a list of 1, 4, 7 becomes 1, 7, and then 4 and 9 are
        // offered in turn.
        list.removeIf([&](qint64 p) { return std::binary_search(changed.cbegin(), changed.cend(), qsizetype(p)); });
        for (const qsizetype p : changed) {
            // Unlike placeAnew, this also brings in records that were not listed before, and keeps
            // out those that no longer match.
            if (!holds(p))
                continue;
            const auto at = std::lower_bound(list.cbegin(), list.cend(), qint64(p), comesBefore);
            list.insert(at - list.cbegin(), qint64(p));
        }
    };
    // All Songs is the entire standard order, so it is taken ready-made from the columns, which
    // have just followed the change.
    if (kind == Kind::allSongs)
        base = columns.standardOrder();
    else
        refollow(base, selected, standardBefore);
    refollow(shown, shows, rowBefore);
    return true;
}

// The columns follow the library before anything reads them, so that positions, codes and ranks
// refer to the present records.
LibraryDetailRecordsSnapshot compute(const MusicLibraryStore& library, const LibraryDetailRecordsCacheKey& key,
    LibraryRecordColumns& columns, QList<qint64>* selectionOrder)
{
    columns.follow(library);
    return compute(LibraryDetailSource::of(library), key, columns, selectionOrder);
}

// Applies selection, picks, search and sort in that order, over columns that must already match
// the source. Sorting comes last and so handles the fewest rows.
LibraryDetailRecordsSnapshot compute(const LibraryDetailSource& source, const LibraryDetailRecordsCacheKey& key,
    LibraryRecordColumns& columns, QList<qint64>* selectionOrder)
{
    const LibraryRecordList& records = columns.records();
    const QList<qint64> base = sidebarPositions(source, key.sidebarSelection, columns);
    // The order before any narrowing is handed out because the cache needs it to patch rows later.
    if (selectionOrder)
        *selectionOrder = base;

    LibraryDetailRecordsSnapshot snapshot;
    QList<qint64> shown = base;
    if (key.showsColumnBrowser) {
        const auto& genre = key.selectedBrowserGenre;
        const auto& artist = key.selectedBrowserArtist;
        const auto& album = key.selectedBrowserAlbum;
        if (genre || artist || album) {
            // Picks match by exact value, and a record must meet all those that are set.
            shown.removeIf([&](qint64 p) {
                const LibraryTrackRecord& r = records.at(p);
                return (genre && r.genre != *genre) || (artist && r.artist != *artist) || (album && r.album != *album);
            });
        }
        LibraryColumnBrowserSnapshot browser;
        // Each list is narrowed by the picks to its left, not by its own pick or the search. With
        // "Jazz" picked, the genre list still offers the other genres, the artist list holds
        // artists found in Jazz, and picking one of them narrows the albums by both.
        browser.genres = browserValues(base, columns, Text::genre, nullptr);
        browser.artists = browserValues(base, columns, Text::artist,
            genre ? std::function<bool(qint64)>([&](qint64 p) { return records.at(p).genre == *genre; }) : nullptr);
        browser.albums = browserValues(base, columns, Text::album,
            genre || artist ? std::function<bool(qint64)>([&](qint64 p) {
                const LibraryTrackRecord& r = records.at(p);
                return (!genre || r.genre == *genre) && (!artist || r.artist == *artist);
            })
                            : nullptr);
        snapshot.columnBrowser = std::move(browser);
    }
    const QString query = LibraryRecordSearch::queryKey(key.searchText);
    if (!query.isEmpty())
        keepMatchingSearch(shown, query, columns);
    sortPositions(shown, key.sortOption, key.sortAscending, columns);
    snapshot.displayedRecords = LibraryTrackRecordView(records, std::move(shown));
    return snapshot;
}

} // namespace LibraryDetailSnapshot

// Serves the rows by the cheapest means that works: the cached snapshot, a patched one, or a new
// computation. The reference leads into the cache, so a later call can change what it shows.
const LibraryDetailRecordsSnapshot& LibraryDetailRecordsCache::snapshot(
    const MusicLibraryStore& library, const LibraryWindowState& state, LibraryRecordColumns& columns)
{
    if (!follows(library, state, columns)) {
        const LibraryDetailRecordsCacheKey key = LibraryDetailRecordsCacheKey::of(state, library);
        m_snapshot = LibraryDetailSnapshot::compute(library, key, columns, &m_selectionOrder);
        m_key = key;
        // The stamp marks where reading the change log starts next time, so it must belong to the
        // same library state as the snapshot.
        m_stamp = library.recordChanges().stamp();
    }
    return m_snapshot;
}

// Installs a result computed elsewhere. The four arguments must belong together: a stamp later
// than the records that were read would hide changes from followChanges, and an unrelated
// selection order would settle ties wrongly.
void LibraryDetailRecordsCache::take(const LibraryDetailRecordsCacheKey& key, LibraryDetailRecordsSnapshot snapshot,
    QList<qint64> selectionOrder, quint64 stamp)
{
    m_key = key;
    m_snapshot = std::move(snapshot);
    m_selectionOrder = std::move(selectionOrder);
    m_stamp = stamp;
}

bool LibraryDetailRecordsCache::follows(
    const MusicLibraryStore& library, const LibraryWindowState& state, LibraryRecordColumns& columns)
{
    const LibraryDetailRecordsCacheKey key = LibraryDetailRecordsCacheKey::of(state, library);
    // Patching is tried only when the keys differ. Both flags are set on each call, so they tell
    // how the latest request was met.
    m_lastWasReused = m_key && *m_key == key;
    m_lastWasFollowed = !m_lastWasReused && followChanges(library, key, columns);
    return m_lastWasReused || m_lastWasFollowed;
}

bool LibraryDetailRecordsCache::followChanges(
    const MusicLibraryStore& library, const LibraryDetailRecordsCacheKey& key, LibraryRecordColumns& columns)
{
    // Without a cached key there is nothing to patch. With the same record revision, the keys
    // differ in the view or the lists, which no record change accounts for.
    if (!m_key || m_key->revision == key.revision)
        return false;
    // Swaps in the new record revision alone. Any other difference, a new lists revision included,
    // calls for a full computation.
    LibraryDetailRecordsCacheKey sameView = *m_key;
    sameView.revision = key.revision;
    if (!(sameView == key))
        return false;
    const LibraryRecordList& shown = m_snapshot.displayedRecords.records();
    const LibraryRecordList& records = library.tracks();
    // Changes are read from the stamp of the cached rows onwards. The count before must equal the
    // size of the cached record list, or the old positions would index a different list; too large
    // a change is left to a full computation.
    const std::optional<LibraryRecordChanges::Delta> delta
        = library.recordChanges().changesSince(m_stamp, LibraryRecordColumns::kMostFollowedChanges);
    if (!delta || delta->countBefore != shown.size()
        || qsizetype(delta->changed.size() + delta->removed.size()) > LibraryRecordColumns::kMostFollowedChanges)
        return false;
    // The work is done on copies, and the members are assigned once all steps have succeeded, so a
    // failed patch leaves the old snapshot whole.
    QList<qint64> positions = m_snapshot.displayedRecords.positions();
    QList<qint64> base = m_selectionOrder;
    if (!delta->removed.empty() && !LibraryDetailSnapshot::followRemovals(library, key, *delta, positions, base))
        return false;
    // Records relinked, added, or changed so that the rows differ: All
    // Songs and a file folder take back just the changed records.
    if (!followInPlace(library, key, *delta, positions, base, columns)
        && !LibraryDetailSnapshot::followInStandardOrder(library, key, shown, *delta, positions, base, columns))
        return false;
    // A new view is needed even when no row moved, since it carries the changed records
    // themselves. The browser's lists can stay, because the patches refuse a changed genre, artist
    // or album while the browser shows.
    m_snapshot.displayedRecords = LibraryTrackRecordView(records, std::move(positions));
    m_selectionOrder = std::move(base);
    m_key = key;
    m_stamp = library.recordChanges().stamp();
    return true;
}

// Handles changes after which the same rows remain, at most in other places. `positions` is
// altered in the last step alone, so after a false result followInStandardOrder can start from the
// same list.
bool LibraryDetailRecordsCache::followInPlace(const MusicLibraryStore& library, const LibraryDetailRecordsCacheKey& key,
    const LibraryRecordChanges::Delta& delta, QList<qint64>& positions, const QList<qint64>& base,
    LibraryRecordColumns& columns)
{
    // Records changed in place: none added, each with its id and path.
    const LibraryRecordList& shown = m_snapshot.displayedRecords.records();
    const LibraryRecordList& records = library.tracks();
    QList<std::pair<qsizetype, LibraryTrackRecord>> before;
    before.reserve(qsizetype(delta.changed.size()));
    for (size_t i = 0; i < delta.changed.size(); ++i) {
        const qsizetype p = delta.changed[i];
        const qsizetype then = delta.previous[i];
        // A negative `then` means the record was added. Id and path must both match, so a
        // different record at that position, or the same one with a new path, is refused.
        if (then < 0 || then >= shown.size() || p >= records.size() || records.at(p).id != shown.at(then).id
            || records.at(p).path != shown.at(then).path)
            return false;
        before.append({p, shown.at(then)});
    }
    std::vector<qsizetype> sortMoved;
    const LibraryDetailSnapshot::RecordChangeEffect effect
        = LibraryDetailSnapshot::effectOfChanges(library, key, before, sortMoved);
    if (effect == LibraryDetailSnapshot::RecordChangeEffect::other)
        return false;
    // The columns follow too, for whatever is worked out from them next.
    columns.follow(library);
    // This must come after the columns have followed, since the new places are read from their
    // ranks.
    if (effect == LibraryDetailSnapshot::RecordChangeEffect::sortPlaces)
        LibraryDetailSnapshot::placeAnew(positions, base, sortMoved, key, columns);
    return true;
}

} // namespace vesk
