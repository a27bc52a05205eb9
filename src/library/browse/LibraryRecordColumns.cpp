/*
 * Keeps data derived from one list of library records: text columns, album numbers, the standard
 * order and the members of smart playlists, all held by position in m_records. Each is built when
 * first asked for or ahead of time by the prepare functions. When the library changes, follow()
 * either carries what is built over to the new positions or drops it all. adopt() and copyBuilt()
 * take over what another instance built, provided that both hold the same revision and records.
 * The standard order depends on the ranks of two columns and on the album numbers, so these are
 * brought up to date before it.
 */
#include "library/browse/LibraryRecordColumns.h"

#include "library/browse/LibraryFileLocations.h"

#include "core/VeskLetGoAside.h"
#include "core/VeskPaths.h"

#include "library/LibraryAlbumPlayOrder.h"
#include "library/LibraryParallelRange.h"
#include "library/LibraryPlaylistMembershipResolver.h"
#include "library/LibraryRecordChanges.h"
#include "library/LibrarySmartPlaylistEvaluator.h"
#include "library/MusicLibraryStore.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <limits>
#include <numeric>
#include <tuple>
#include <utility>

namespace vesk {

namespace {

// Standard orders with more records out of place than this are sorted anew.
constexpr size_t kMostMendedPlaces = 64;
// What was built for at least this many records is freed on the pool.
constexpr qsizetype kDroppedAsideRecords = 20000;

// A null `changed` stands for a first build of the whole column; followChanges() passes the
// positions to read again.
void buildColumn(LibraryTextColumn& column, const LibraryRecordList& list, LibraryRecordColumns::Text text,
    const std::vector<qsizetype>* changed = nullptr);

} // namespace

// Compares what the standard order is sorted by, its tie-breaks included. A value that the order
// reads but this test leaves out would let an edited record keep a stale place. Of the path only
// the file name counts, so a move to another folder alone is no reason to sort.
bool LibraryRecordColumns::movesInStandardOrder(const LibraryTrackRecord& before, const LibraryTrackRecord& after)
{
    return before.discNumber != after.discNumber
        || LibraryAlbumPlayOrder::playNumber(before) != LibraryAlbumPlayOrder::playNumber(after)
        || before.effectiveSortArtist() != after.effectiveSortArtist()
        || before.effectiveSortAlbum() != after.effectiveSortAlbum() || before.title != after.title
        || VeskPaths::lastPathComponent(before.path) != VeskPaths::lastPathComponent(after.path);
}

// Starts over with other records: nothing built before is kept, unless the revision and the record
// blocks are the same as now, in which case nothing happens.
void LibraryRecordColumns::follow(qint64 revision, const LibraryRecordList& records, quint64 stamp)
{
    if (revision == m_revision && records.sharesBlocksWith(m_records))
        return;
    // What was built for the records before goes on the pool: after a
    // change of every record (an organizer's run, a batch edit) it is a
    // whole library's texts, perhaps the last hold of its records too.
    struct Dropped {
        LibraryRecordList records;
        std::array<std::unique_ptr<LibraryTextColumn>, kTextCount> columns;
        QList<qint64> standardOrder;
        std::vector<qint64> albumNumbers;
        QHash<QUuid, SmartMembers> smartMembers;
    };
    auto dropped = std::make_shared<Dropped>();
    dropped->records = std::exchange(m_records, records);
    dropped->columns = std::move(m_columns);
    dropped->standardOrder = std::exchange(m_standardOrder, {});
    dropped->albumNumbers = std::exchange(m_albumNumbers, {});
    dropped->smartMembers = std::exchange(m_smartMembers, {});
    // Below this size `dropped` is simply freed when the function returns.
    if (dropped->records.size() >= kDroppedAsideRecords)
        letGoAside(std::move(dropped));
    m_revision = revision;
    m_stamp = stamp;
    for (auto& column : m_columns)
        column.reset();
    m_hasStandardOrder = false;
    m_hasAlbumNumbers = false;
}

// Returns what changed, so that a caller can update its own data likewise: an empty delta if
// nothing did, and no value if everything was dropped and must be read anew.
std::optional<LibraryRecordChanges::Delta> LibraryRecordColumns::follow(const MusicLibraryStore& library)
{
    const LibraryRecordList& records = library.tracks();
    const quint64 stamp = library.recordChanges().stamp();
    if (library.recordsRevision() == m_revision && records.sharesBlocksWith(m_records)) {
        LibraryRecordChanges::Delta none;
        none.countBefore = m_records.size();
        return none;
    }
    std::optional<LibraryRecordChanges::Delta> delta;
    // A negative revision means that no library has been followed yet, so there is no stamp to ask
    // from.
    if (m_revision >= 0)
        delta = library.recordChanges().changesSince(m_stamp, kMostFollowedChanges);
    // The account must be of the records followed: as many as there were,
    // less those removed, and every record added at the end among the
    // changed ones. A record relinked in its place (a renamed folder's) is
    // followed like an edit: every column reads it again.
    bool inPlace = delta && delta->countBefore == m_records.size()
        && qsizetype(delta->changed.size() + delta->removed.size()) <= kMostFollowedChanges
        && (delta->changed.empty() || delta->changed.back() < records.size());
    if (inPlace) {
        // A previous position of -1 marks an added record. With 100 records before, 2 removed and
        // 3 added, the new list must hold 101; any other size means that the account does not fit
        // and positions cannot be carried over.
        const auto added = std::count(delta->previous.cbegin(), delta->previous.cend(), qsizetype(-1));
        inPlace = m_records.size() - qsizetype(delta->removed.size()) + added == records.size();
    }
    if (!inPlace) {
        follow(library.recordsRevision(), records, stamp);
        return std::nullopt;
    }
    // The old list is held until the end of the function because followChanges() compares old and
    // new versions of a record, while the columns already read from the new m_records.
    const LibraryRecordList before = std::exchange(m_records, records);
    m_revision = library.recordsRevision();
    m_stamp = stamp;
    if (!delta->isEmpty())
        followChanges(before, *delta);
    return delta;
}

// Needs at least one removed position, in ascending order and counted in the list before the
// change.
void LibraryRecordColumns::followRemovals(const LibraryRecordChanges::Delta& delta)
{
    const std::vector<qsizetype>& removed = delta.removed;
    for (auto& column : m_columns) {
        if (column)
            column->remove(removed);
    }
    if (m_hasAlbumNumbers) {
        // Closes the gaps in one pass. From {10, 11, 12, 13} with position 1 removed, writing
        // starts at 1, 11 is skipped, 12 and 13 move down by one, and the size becomes 3.
        auto next = removed.cbegin();
        size_t kept = size_t(removed.front());
        for (size_t p = kept; p < m_albumNumbers.size(); ++p) {
            if (next != removed.cend() && *next == qsizetype(p)) {
                ++next;
                continue;
            }
            m_albumNumbers[kept++] = m_albumNumbers[p];
        }
        m_albumNumbers.resize(kept);
    }
    if (m_hasStandardOrder)
        delta.follow(m_standardOrder);
    // A smart playlist keeps the members it has left, unless it keeps a
    // number of them and one of those went: another record takes its place.
    m_smartMembers.removeIf([&](QHash<QUuid, SmartMembers>::iterator entry) {
        return delta.follow(entry->positions) && LibraryPlaylistMembershipResolver::effectiveLimit(entry->playlist);
    });
}

// The order of steps matters. Removals come first, because the changed positions count in the new
// list; columns and album numbers come next, because mending the standard order compares by them.
void LibraryRecordColumns::followChanges(const LibraryRecordList& before, const LibraryRecordChanges::Delta& delta)
{
    if (!delta.removed.empty())
        followRemovals(delta);
    const std::vector<qsizetype>& changed = delta.changed;
    // The record each changed one was, if any.
    const auto was = [&](size_t i) -> const LibraryTrackRecord* {
        return delta.previous[i] < 0 ? nullptr : &before.at(delta.previous[i]);
    };
    for (size_t t = 0; t < m_columns.size(); ++t) {
        if (m_columns[t])
            buildColumn(*m_columns[t], m_records, Text(t), &changed);
    }
    if (m_hasAlbumNumbers) {
        // Makes room at the end for added records. These are among the changed ones, so the loop
        // below overwrites their zeros.
        m_albumNumbers.resize(size_t(m_records.size()), 0);
        for (const qsizetype p : changed)
            m_albumNumbers[size_t(p)] = LibraryAlbumPlayOrder::playNumber(m_records.at(p));
    }
    if (m_hasStandardOrder) {
        std::vector<qsizetype> moved;
        for (size_t i = 0; i < changed.size(); ++i) {
            if (!was(i) || movesInStandardOrder(*was(i), m_records.at(changed[i])))
                moved.push_back(changed[i]);
        }
        // Too many moves, or a missing column that would have to be built just for this, drop the
        // order instead; standardOrder() builds it again when next asked.
        if (moved.size() > kMostMendedPlaces || !hasColumn(Text::sortArtist) || !hasColumn(Text::sortAlbum)) {
            m_standardOrder.clear();
            m_hasStandardOrder = false;
        } else if (!moved.empty()) {
            mendStandardOrder(moved);
        }
    }
    // A new record may join any smart playlist; a changed one leaves those
    // alone whose rules and order read the same from it.
    m_smartMembers.removeIf([&](QHash<QUuid, SmartMembers>::iterator entry) {
        for (size_t i = 0; i < changed.size(); ++i) {
            if (!was(i) || !LibraryPlaylistMembershipResolver::readsAlike(entry->playlist, *was(i), m_records.at(changed[i])))
                return true;
        }
        return false;
    });
}

// The returned function holds references to the columns, the album numbers and the records, so it
// must be used before any of them changes. It has to agree with standardOrder() in every step, as
// a binary search in that order relies on it.
std::function<bool(qint64, qint64)> LibraryRecordColumns::standardOrderComparison()
{
    LibraryTextColumn& artists = column(Text::sortArtist);
    LibraryTextColumn& albums = column(Text::sortAlbum);
    const auto& artistCodes = artists.codes();
    const auto& artistRanks = artists.ranks();
    const auto& albumCodes = albums.codes();
    const auto& albumRanks = albums.ranks();
    const std::vector<qint64>& numbers = albumNumbers();
    const LibraryRecordList& records = m_records;
    // The order standardOrder() sorts by, record against record.
    return [&artistCodes, &artistRanks, &albumCodes, &albumRanks, &numbers, &records](qint64 a, qint64 b) {
        const auto orLast = [](LibraryOptionalInteger n) { return n ? *n : std::numeric_limits<qint64>::max(); };
        const auto key = [&](qint64 p) {
            return std::tuple(artistRanks[artistCodes[p]], albumRanks[albumCodes[p]], orLast(records[p].discNumber),
                numbers[size_t(p)]);
        };
        const auto ka = key(a);
        const auto kb = key(b);
        if (ka != kb)
            return ka < kb;
        // Records equal in all four keys are ordered by the album's own tie rule and at last by
        // position, so two different records never compare as equal.
        const int tie = LibraryAlbumPlayOrder::compareEqualNumbers(records[a], records[b]);
        return tie != 0 ? tie < 0 : a < b;
    };
}

void LibraryRecordColumns::mendStandardOrder(const std::vector<qsizetype>& moved)
{
    const std::function<bool(qint64, qint64)> before = standardOrderComparison();
    std::vector<char> isMoved(size_t(m_records.size()), 0);
    for (const qsizetype p : moved)
        isMoved[size_t(p)] = 1;
    // The moved records leave first, since the binary search needs the rest to be in order. Each
    // is then put back singly and is in place for the next search. Newly added records are not in
    // the list yet and are only inserted.
    m_standardOrder.removeIf([&](qint64 p) { return isMoved[size_t(p)] != 0; });
    for (const qsizetype p : moved) {
        const auto at = std::lower_bound(m_standardOrder.cbegin(), m_standardOrder.cend(), qint64(p), before);
        m_standardOrder.insert(at - m_standardOrder.cbegin(), qint64(p));
    }
}

// Positions mean the same records only for the same revision and shared blocks; otherwise nothing
// is taken. A column, order or set of numbers already built here stays, and `other` keeps its own
// copy of it.
void LibraryRecordColumns::adopt(LibraryRecordColumns&& other)
{
    if (other.m_revision != m_revision || !other.m_records.sharesBlocksWith(m_records))
        return;
    for (size_t t = 0; t < m_columns.size(); ++t) {
        if (!m_columns[t] && other.m_columns[t])
            m_columns[t] = std::move(other.m_columns[t]);
    }
    if (other.m_hasStandardOrder && !m_hasStandardOrder) {
        m_standardOrder = std::move(other.m_standardOrder);
        m_hasStandardOrder = true;
    }
    if (other.m_hasAlbumNumbers && !m_hasAlbumNumbers) {
        m_albumNumbers = std::move(other.m_albumNumbers);
        m_hasAlbumNumbers = true;
    }
    // Members worked out later hold for a later state of the playlists.
    for (auto it = other.m_smartMembers.begin(); it != other.m_smartMembers.end(); ++it)
        m_smartMembers.insert(it.key(), std::move(*it));
}

// Copies rather than moves, so `other` stays usable. A column already here is kept, whereas smart
// members already here are replaced by those of `other`.
void LibraryRecordColumns::copyBuilt(const LibraryRecordColumns& other, const QList<Text>& texts)
{
    if (other.m_revision != m_revision || !other.m_records.sharesBlocksWith(m_records))
        return;
    for (const Text text : texts) {
        const auto& built = other.m_columns[size_t(text)];
        if (built && !m_columns[size_t(text)])
            m_columns[size_t(text)] = std::make_unique<LibraryTextColumn>(*built);
    }
    m_smartMembers.insert(other.m_smartMembers);
}

// Null means that the members must be worked out again. The pointer leads into m_smartMembers and
// holds only until that changes.
const QList<qint64>* LibraryRecordColumns::smartMembers(
    const SavedPlaylist& playlist, const QList<PlaylistFolder>& folders, const QList<SavedPlaylist>& playlists) const
{
    const auto found = m_smartMembers.constFind(playlist.id);
    if (found == m_smartMembers.cend() || !picksSameRecords(found->playlist, playlist))
        return nullptr;
    // Compares the lists by buffer and size, not by content. The entry holds its own references to
    // the buffers, so a later edit of the caller's list detaches it and shows as a difference.
    // Equal lists in separate buffers merely cost a new evaluation.
    const auto same = [](const auto& a, const auto& b) { return a.constData() == b.constData() && a.size() == b.size(); };
    // Only a playlist that uses a playlist folder depends on the folders and on the other
    // playlists, so for the rest a change of these lists is ignored.
    if (LibraryPlaylistMembershipResolver::usesPlaylistFolder(playlist) && !(same(found->folders, folders) && same(found->playlists, playlists)))
        return nullptr;
    return &found->positions;
}

void LibraryRecordColumns::prepareSmartMembers(const QList<PlaylistFolder>& folders,
    const QList<SavedPlaylist>& playlists, const std::function<bool()>& stopRequested)
{
    // An engine of its own over the same records: every record counts as
    // new to it, as after a load.
    LibraryRecordChanges changes;
    changes.reset(m_records.size());
    LibrarySmartPlaylistEvaluator evaluator;
    const LibrarySmartPlaylistEvaluator::Library library{m_records, changes, folders, playlists, m_revision};
    for (const SavedPlaylist& playlist : playlists) {
        if (playlist.kind != SavedPlaylistKind::smart || smartMembers(playlist, folders, playlists))
            continue;
        // Asked between playlists only; the members found so far are kept.
        if (stopRequested())
            return;
        QList<qint64> positions = evaluator.members(playlist, library);
        positions.removeIf([this](qint64 p) { return p < 0 || p >= m_records.size(); });
        m_smartMembers.insert(playlist.id, {playlist, std::move(positions), folders, playlists});
    }
}

// `texts` must not name a column twice: the threads fill separate slots of m_columns without a
// lock, and two of them could build the same slot at once. `stopRequested` is called from several
// threads.
void LibraryRecordColumns::prepare(const QList<Text>& texts, const std::function<bool()>& stopRequested)
{
    // Most of a column's building is one thread's coding of each record's
    // text: a few columns are built side by side, taken in the given order.
    constexpr int kSideBySide = 4;
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        for (qsizetype i = next++; i < texts.size(); i = next++) {
            if (stopRequested())
                return;
            const Text text = texts.at(i);
            LibraryTextColumn& built = column(text);
            // The searched texts are the first kSearchedTextCount enumerators of Text, so their
            // order in the enum decides which columns get folded texts.
            if (int(text) < kSearchedTextCount)
                built.foldedTexts();
            if (text != Text::path && text != Text::folder)
                built.ranks();
        }
    };
    std::vector<std::future<void>> others;
    // The calling thread works too, so this starts one fewer: ten columns use three extra threads,
    // two columns use one.
    for (int k = 1; k < std::min<qsizetype>(kSideBySide, texts.size()); ++k)
        others.push_back(std::async(std::launch::async, work));
    work();
    for (auto& other : others)
        other.wait();
}

QString LibraryRecordColumns::textOf(const LibraryTrackRecord& record, Text text)
{
    switch (text) {
    case Text::title: return record.title;
    case Text::artist: return record.artist;
    case Text::albumArtist: return *record.albumArtist;
    case Text::album: return record.album;
    case Text::genre: return record.genre;
    case Text::composer: return record.composer;
    case Text::lyricist: return *record.lyricist;
    case Text::work: return record.work;
    case Text::movement: return record.movement;
    case Text::comment: return *record.comment;
    case Text::lyrics: return *record.lyrics;
    case Text::originalReleaseDate: return *record.originalReleaseDate;
    case Text::barcode: return *record.barcode;
    case Text::fileFormat: return record.fileFormat;
    case Text::path: return record.path;
    case Text::sortTitle: return record.effectiveSortTitle();
    case Text::sortArtist: return record.effectiveSortArtist();
    case Text::sortAlbum: return record.effectiveSortAlbum();
    case Text::displayAlbumArtist: return record.displayAlbumArtist();
    case Text::folder: return LibraryFileLocations::folderOfFile(record.path);
    }
    return {};
}

namespace {

// Fields that can be handed out by reference are read without copying the string. The others are
// composed into `scratch`, which the column supplies, because a reference to a temporary would
// dangle.
void buildColumn(LibraryTextColumn& column, const LibraryRecordList& list, LibraryRecordColumns::Text text,
    const std::vector<qsizetype>* changed)
{
    using Text = LibraryRecordColumns::Text;
    column.update(list.size(), changed, [&records = list, text](qsizetype i, QString& scratch) -> const QString& {
        const LibraryTrackRecord& r = records[i];
        switch (text) {
        case Text::title: return r.title;
        case Text::artist: return r.artist;
        case Text::album: return r.album;
        case Text::genre: return r.genre;
        case Text::composer: return r.composer;
        case Text::work: return r.work;
        case Text::movement: return r.movement;
        case Text::fileFormat: return r.fileFormat;
        case Text::path: return r.path;
        default: scratch = LibraryRecordColumns::textOf(r, text); return scratch;
        }
    });
}

} // namespace

// The column lives on the heap, so the reference stays good while other columns are built, until
// follow() drops the columns or adopt() moves this one away.
LibraryTextColumn& LibraryRecordColumns::column(Text text)
{
    auto& slot = m_columns[size_t(text)];
    if (!slot) {
        slot = std::make_unique<LibraryTextColumn>();
        buildColumn(*slot, m_records, text);
    }
    return *slot;
}

// The two texts must differ, as each thread fills a slot of its own. If either column exists
// already, the lines at the end build the missing one on the calling thread.
void LibraryRecordColumns::buildRanked(Text first, Text second)
{
    auto& a = m_columns[size_t(first)];
    auto& b = m_columns[size_t(second)];
    if (!a && !b) {
        // Two columns at once: most of the work is the one-thread coding of
        // each record's text.
        a = std::make_unique<LibraryTextColumn>();
        b = std::make_unique<LibraryTextColumn>();
        // Both slots are filled before the thread starts, so it changes only the column behind
        // `b`.
        auto other = std::async(std::launch::async, [&] {
            buildColumn(*b, m_records, second);
            b->ranks();
        });
        buildColumn(*a, m_records, first);
        a->ranks();
        other.wait();
    }
    column(first).ranks();
    column(second).ranks();
}

const std::vector<qint64>& LibraryRecordColumns::albumNumbers()
{
    if (m_hasAlbumNumbers)
        return m_albumNumbers;
    // The vector gets its full size first, so that the parts can write their own ranges side by
    // side without it being moved.
    m_albumNumbers.assign(size_t(m_records.size()), 0);
    const LibraryRecordList& records = m_records;
    LibraryParallelRange::forEachPart(m_records.size(), 16384, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            m_albumNumbers[size_t(i)] = LibraryAlbumPlayOrder::playNumber(records[i]);
    });
    m_hasAlbumNumbers = true;
    return m_albumNumbers;
}

const QList<qint64>& LibraryRecordColumns::standardOrder()
{
    if (m_hasStandardOrder)
        return m_standardOrder;
    // Builds both columns side by side, so the column() calls below find them ready instead of
    // building them one after the other.
    buildRanked(Text::sortArtist, Text::sortAlbum);
    const std::vector<qint64>& numbers = albumNumbers();
    LibraryTextColumn& artists = column(Text::sortArtist);
    LibraryTextColumn& albums = column(Text::sortAlbum);
    const auto& artistCodes = artists.codes();
    const auto& artistRanks = artists.ranks();
    const auto& albumCodes = albums.codes();
    const auto& albumRanks = albums.ranks();
    const LibraryRecordList& records = m_records;
    // One key per record, compared as a whole; absent disc numbers go last,
    // then the album goes as it plays (records with no number first), and
    // the position keeps equal records in library order. Records equal up
    // to that number are rare: only they are compared as the album's ties
    // are, so the titles of the whole library need no ranking here.
    struct Key {
        quint32 artist;
        quint32 album;
        qint64 disc;
        qint64 track;
        quint32 position;
        // Leaves the position out: it differs for every record and would hide the ties that the
        // second pass looks for.
        bool sameTrack(const Key& o) const
        {
            return artist == o.artist && album == o.album && disc == o.disc && track == o.track;
        }
        bool operator<(const Key& o) const
        {
            return std::tie(artist, album, disc, track, position) < std::tie(o.artist, o.album, o.disc, o.track, o.position);
        }
    };
    const auto orLast = [](LibraryOptionalInteger n) { return n ? *n : std::numeric_limits<qint64>::max(); };
    std::vector<Key> keys(size_t(m_records.size()));
    LibraryParallelRange::forEachPart(m_records.size(), 16384, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            keys[i] = {artistRanks[artistCodes[i]], albumRanks[albumCodes[i]], orLast(records[i].discNumber),
                numbers[size_t(i)], quint32(i)};
        }
    });
    std::sort(keys.begin(), keys.end());
    // After the sort, records equal in the first four keys stand next to each other. With album
    // numbers 1, 1, 2 on one disc, the first run covers entries 0 and 1 and is sorted by the tie
    // rule; the last is a run of one and is skipped.
    for (size_t run = 0; run < keys.size();) {
        size_t end = run + 1;
        while (end < keys.size() && keys[end].sameTrack(keys[run]))
            ++end;
        if (end - run > 1) {
            // The sort must be stable: the run is in order of position, and records that the tie
            // rule calls equal have to stay so, as standardOrderComparison() expects.
            std::stable_sort(keys.begin() + run, keys.begin() + end, [records](const Key& a, const Key& b) {
                return LibraryAlbumPlayOrder::compareEqualNumbers(records[a.position], records[b.position]) < 0;
            });
        }
        run = end;
    }
    m_standardOrder.resize(m_records.size());
    for (size_t i = 0; i < keys.size(); ++i)
        m_standardOrder[qsizetype(i)] = keys[i].position;
    m_hasStandardOrder = true;
    return m_standardOrder;
}

} // namespace vesk
