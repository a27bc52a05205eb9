/*
 * Checks the playlist, drag payload, album grouping and smart playlist editor rules without
 * opening a window. Most tests build folders, playlists or records with the shared test helpers,
 * call the function under test, and compare the result as plain strings or values. Where saving
 * matters, a library store is built first, the action is run against it, and the names, folders
 * and revision are read back from the store. Several case tables run against one shared object, so
 * a later row can depend on what an earlier row left behind.
 */
#include "ui/library/LibraryWindowTestSupport.h"

#include "ui/library/LibraryAlbumGroups.h"
#include "ui/library/LibraryPlaylistActions.h"
#include "ui/library/LibraryPlaylistTree.h"
#include "ui/library/LibraryTrackDragPayload.h"
#include "ui/library/SmartPlaylistEditorState.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;

// Turns each entry into one line, so that order, depth and count are compared in a single list. A
// folder at depth 0 that directly holds one playlist reads "F 0 (1)", and a playlist inside it
// reads "B 1".
QStringList treeRows(const QList<LibrarySidebarEntry>& entries)
{
    QStringList rows;
    for (const LibrarySidebarEntry& e : entries) {
        // The depth is filled into the literal before the name is joined on, so a name containing
        // "%1" would come through unchanged.
        QString row = (e.isFolder() ? e.folder().name : e.playlist().name) + QStringLiteral(" %1").arg(e.depth);
        // This asks whether a count is present, not whether it is above zero, so a folder with a
        // count of 0 would still print "(0)".
        if (e.directPlaylistCount)
            row += QStringLiteral(" (%1)").arg(*e.directPlaylistCount);
        rows.append(row);
    }
    return rows;
}

// Playlists of a level come before its folders, and each folder is followed at once by its own
// content. A folder whose parent is not in the list, or whose parents form a loop, is left out
// together with its playlists, so "Lost" and "Looped" get no row.
TEST(LibraryPlaylistTree, FolderTreeInStoreOrderWithoutOrphansOrCycles)
{
    const PlaylistFolder f = makeFolder("F");
    const PlaylistFolder g = makeFolder("G", f.id);
    PlaylistFolder orphan = makeFolder("Orphan", QUuid::createUuid());
    PlaylistFolder cycleA = makeFolder("CycleA");
    PlaylistFolder cycleB = makeFolder("CycleB", cycleA.id);
    // The loop can be closed only now, because each folder needs the id of the other and CycleA
    // had to exist before CycleB.
    cycleA.parentID = cycleB.id;
    const QList<SavedPlaylist> playlists = {makePlaylist("A", {}), makePlaylist("B", {}, f.id),
        makePlaylist("C", {}, g.id), makePlaylist("D", {}), makePlaylist("Lost", {}, orphan.id),
        makePlaylist("Looped", {}, cycleB.id)};
    const QList<LibrarySidebarEntry> entries =
        LibraryPlaylistTree::entries({f, orphan, g, cycleA, cycleB}, playlists);
    // The counts cover direct playlists only: F shows 1 for B, although C also lies below it
    // inside G.
    EXPECT_EQ(treeRows(entries), QStringList({"A 0", "D 0", "F 0 (1)", "B 1", "G 1 (1)", "C 2"}));
    // Row ids are the kind, a dash and the UUID in upper case without braces. The prefix tells a
    // folder row from a playlist row.
    EXPECT_EQ(entries.at(2).id, "folder-" + f.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(entries.at(0).id, "playlist-" + playlists.at(0).id.toString(QUuid::WithoutBraces).toUpper());
}

TEST(LibraryPlaylistTree, CountLabel)
{
    // Only 1 takes the singular; zero is worded like the larger counts.
    EXPECT_EQ(LibraryPlaylistTree::playlistCountText(0), "0 playlists");
    EXPECT_EQ(LibraryPlaylistTree::playlistCountText(1), "1 playlist");
    EXPECT_EQ(LibraryPlaylistTree::playlistCountText(2), "2 playlists");
}

// The cases share one library and run in order. A blank name must keep what the case before it
// stored, which is why the second row expects "Road Trip" and not "Old". Reordering the rows would
// break the expected names.
TEST(LibraryPlaylistActions, RenameCommitTrimsKeepsOnBlankAndSkipsWhatIsGone)
{
    const PlaylistFolder folder = makeFolder("Folder");
    const SavedPlaylist list = makePlaylist("Old", {});
    auto library = makeLibrary({}, {list}, {folder});
    struct Case {
        LibrarySidebarRename::Kind kind;
        QUuid id;
        QString typed;
        QString expected;
    };
    const QUuid gone = QUuid::createUuid();
    // Outer spaces go and inner runs shrink to one space, so "  Road   Trip " is stored as "Road
    // Trip". A lone line break counts as blank, just like spaces.
    for (const Case& c : {Case{LibrarySidebarRename::Kind::playlist, list.id, "  Road   Trip ", "Road Trip"},
             Case{LibrarySidebarRename::Kind::playlist, list.id, "   ", "Road Trip"},
             Case{LibrarySidebarRename::Kind::folder, folder.id, " Jazz  Era ", "Jazz Era"},
             Case{LibrarySidebarRename::Kind::folder, folder.id, "\n", "Jazz Era"},
             Case{LibrarySidebarRename::Kind::playlist, gone, "Elsewhere", "Road Trip"}}) {
        SCOPED_TRACE(c.typed.toStdString());
        const qint64 before = library->revision();
        LibraryPlaylistActions::commitRename(*library, {c.kind, c.id, c.typed});
        // For the id that is gone this reads the one playlist that does exist, which shows that
        // the rename did not land on another item.
        const QString stored = c.kind == LibrarySidebarRename::Kind::folder ? library->folders().at(0).name
                                                                             : library->playlists().at(0).name;
        EXPECT_EQ(stored, c.expected);
        // An equal name alone would not reveal a needless write, so the revision must also stand
        // still when there is nothing to rename.
        if (c.typed.trimmed().isEmpty() || c.id == gone) {
            EXPECT_EQ(library->revision(), before);
        }
    }
}

TEST(LibraryPlaylistActions, TargetFolderAndSelectionsThatDeleteAndRename)
{
    const PlaylistFolder folder = makeFolder("F");
    const SavedPlaylist inside = makePlaylist("In F", {}, folder.id);
    const SavedPlaylist top = makePlaylist("Top", {});
    auto library = makeLibrary({}, {inside, top}, {folder});
    using S = LibrarySidebarSelection;
    // A selected playlist points to the folder it lies in and a selected folder points to itself.
    // A top-level playlist, a built-in row or no selection gives no folder, which means the top
    // level.
    EXPECT_EQ(LibraryPlaylistActions::targetFolderID(S::playlist(inside.id), *library), folder.id);
    EXPECT_EQ(LibraryPlaylistActions::targetFolderID(S::folder(folder.id), *library), folder.id);
    EXPECT_EQ(LibraryPlaylistActions::targetFolderID(S::playlist(top.id), *library), std::nullopt);
    EXPECT_EQ(LibraryPlaylistActions::targetFolderID(S::recentlyAdded(), *library), std::nullopt);
    EXPECT_EQ(LibraryPlaylistActions::targetFolderID(std::nullopt, *library), std::nullopt);
    // Rows that are neither a playlist nor a playlist folder can be neither deleted nor renamed:
    // the first call reports false and the second gives back nothing.
    EXPECT_FALSE(LibraryPlaylistActions::deleteSelection(*library, S::allSongs()));
    EXPECT_FALSE(LibraryPlaylistActions::renameOf(S::fileFolder("/music"), *library));
    EXPECT_EQ(LibraryPlaylistActions::renameOf(S::folder(folder.id), *library)->text, "F");

    // "In F" is already taken, so the new playlist is numbered "In F 2". Its folder comes from the
    // selected playlist, as a caller acting on the sidebar selection would pass it.
    const std::optional<QUuid> created =
        LibraryPlaylistActions::createManualPlaylist(*library, "In F", LibraryPlaylistActions::targetFolderID(
                                                                           S::playlist(inside.id), *library));
    ASSERT_TRUE(created);
    // The new playlist is found by its id, so the test does not depend on where the store places
    // it.
    for (const SavedPlaylist& p : library->playlists()) {
        if (p.id == *created) {
            EXPECT_EQ(p.name, "In F 2");
            EXPECT_EQ(p.folderID, folder.id);
        }
    }
    EXPECT_TRUE(LibraryPlaylistActions::deleteSelection(*library, S::folder(folder.id)));
    EXPECT_TRUE(library->folders().isEmpty());
    // Deleting a folder keeps its content: "In F", "Top" and the new "In F 2" make three.
    EXPECT_EQ(library->playlists().size(), 3);
}

// A payload must come back with the same ids in the same order, including repeats; the first path
// is sent twice for that reason. Removing duplicates is not the encoder's task.
TEST(LibraryTrackDragPayload, RoundTripAndWhatDecodes)
{
    const LibraryTrackDragPayload sent{{"/music/a b/Ça.flac", "/music/東京/β.mp3", "/music/a b/Ça.flac"}};
    const QByteArray bytes = sent.encoded();
    // Slashes are written as \/ and there is no space after the colon or the bracket, while
    // letters outside ASCII stay as plain UTF-8.
    EXPECT_TRUE(bytes.startsWith(R"({"trackIDs":["\/music\/a b\/)")) << bytes.toStdString();
    // The paths contain spaces of their own, so what decides here is ": ", the gap a spaced-out
    // JSON writer leaves after a key.
    EXPECT_FALSE(bytes.contains(' ') && bytes.contains(": "));
    EXPECT_TRUE(bytes.contains("東京"));
    ASSERT_TRUE(LibraryTrackDragPayload::decoded(bytes));
    EXPECT_EQ(LibraryTrackDragPayload::decoded(bytes)->trackIDs, sent.trackIDs);

    struct Case {
        QByteArray bytes;
        std::optional<QList<QString>> ids;
    };
    // Unknown keys are ignored and an empty list is a valid payload. A key in other letter case, a
    // value that is no list, a single entry that is no string, or a top level that is no object
    // refuses the whole payload, so no partial list comes out.
    for (const Case& c : {Case{R"({"trackIDs": []})", QList<QString>{}},
             Case{R"({ "other": 1, "trackIDs": ["\/a", "/b"] })", QList<QString>{"/a", "/b"}},
             Case{R"({"trackids": ["/a"]})", std::nullopt}, Case{R"({"trackIDs": "/a"})", std::nullopt},
             Case{R"({"trackIDs": ["/a", 2]})", std::nullopt}, Case{"not json", std::nullopt},
             Case{R"(["/a"])", std::nullopt}}) {
        SCOPED_TRACE(c.bytes.toStdString());
        const auto decoded = LibraryTrackDragPayload::decoded(c.bytes);
        // Both sides must agree on having a value before either is read, since the next step
        // dereferences the two of them.
        ASSERT_EQ(decoded.has_value(), c.ids.has_value());
        if (decoded) {
            EXPECT_EQ(decoded->trackIDs, *c.ids);
        }
    }
}

// Records are grouped by folded album and artist names, but each group is shown with the spelling
// of its first record, and groups stand in the order in which they first appear.
TEST(LibraryAlbumGroups, FoldedKeysUnknownNamesAndDisplayOrder)
{
    // The path doubles as the title, and the expected rows then name each record by its path.
    auto record = [](const QString& path, const QString& album, const QString& albumArtist, const QString& artist) {
        LibraryTrackRecord r = makeRecord(path, path, artist, album);
        r.albumArtist = albumArtist;
        return r;
    };
    const QList<LibraryTrackRecord> records = {record("/1", "Blue", "ABC", ""), record("/2", "Other", "", "Nova"),
        record("/3", "BLUE", "abc", ""), record("/4", "Café", "", "Ｎｏｖａ"), record("/5", "CAFE", "  ", "nova"),
        record("/6", "", "", ""), record("/7", "unknown album", "", ""), record("/8", "Blue", "Other Artist", ""),
        record("/9", " ", "", "Nova")};
    // The view takes the records plus the positions to show; listing 0 to 8 shows them all in
    // their own order.
    QList<qint64> positions;
    for (qint64 i = 0; i < records.size(); ++i)
        positions.append(i);
    const QList<LibraryAlbumGroup> groups =
        LibraryAlbumGroups::groups(LibraryTrackRecordView(LibraryRecordList(records), positions));
    QStringList shown;
    for (const LibraryAlbumGroup& g : groups) {
        QStringList ids;
        for (const LibraryTrackRecord& r : g.records)
            ids.append(r.id);
        shown.append(g.title + " by " + g.artist + ": " + ids.join(','));
    }
    // The last group keeps its title of one space, which is why two spaces stand before "by".
    EXPECT_EQ(shown, QStringList({"Blue by ABC: /1,/3", "Other by Nova: /2", "Café by Ｎｏｖａ: /4,/5",
                         "Unknown Album by Unknown Artist: /6,/7", "Blue by Other Artist: /8", "  by Nova: /9"}));
    EXPECT_EQ(LibraryAlbumGroups::trackCount(1), "1 track");
    EXPECT_EQ(LibraryAlbumGroups::trackCount(12), "12 tracks");
}

TEST(SmartPlaylistEditorState, ComparisonsPerFieldKindAndFieldChanges)
{
    using C = SmartPlaylistComparison;
    using F = SmartPlaylistField;
    struct Case {
        F field;
        QList<C> allowed;
    };
    // The lists are compared in order, so the sequence of the choices is part of the rule. The
    // first entry is also what a rule falls back to when its field changes.
    for (const Case& c : {Case{F::favorite, {C::isTrue, C::isFalse}}, Case{F::compilation, {C::isTrue, C::isFalse}},
             Case{F::dateAdded, {C::after, C::before}}, Case{F::lastPlayed, {C::after, C::before}},
             Case{F::year, {C::equals, C::notEquals, C::greaterThan, C::lessThan}},
             Case{F::playCount, {C::equals, C::notEquals, C::greaterThan, C::lessThan}},
             Case{F::title, {C::contains, C::doesNotContain, C::equals, C::notEquals}},
             Case{F::playlistFolder, {C::contains, C::doesNotContain, C::equals, C::notEquals}}}) {
        SCOPED_TRACE(title(c.field).toStdString());
        EXPECT_EQ(SmartPlaylistEditorState::allowedComparisons(c.field), c.allowed);
    }
    SmartPlaylistRule rule{QUuid::createUuid(), F::title, C::contains, "1999"};
    // One rule passes through all the fields in turn. Title to year replaces "contains" with
    // "equals", year to rating can keep it, and album ends on "contains" again because "is true"
    // does not fit text. The typed value survives each change, even under a field that has no use
    // for it.
    for (const auto& [field, expected] : {std::pair{F::year, C::equals}, std::pair{F::rating, C::equals},
             std::pair{F::dateAdded, C::after}, std::pair{F::favorite, C::isTrue}, std::pair{F::album, C::contains}}) {
        SmartPlaylistEditorState::setField(rule, field);
        EXPECT_EQ(rule.comparison, expected);
        EXPECT_EQ(rule.value, "1999");
    }
    // "Not equals" is not the first choice for a number field, so seeing it kept shows that a
    // comparison that still fits is not reset.
    rule.comparison = C::notEquals;
    SmartPlaylistEditorState::setField(rule, F::bpm);
    EXPECT_EQ(rule.comparison, C::notEquals);
}

TEST(SmartPlaylistEditorState, StepperAndLastRuleRemoved)
{
    struct Case {
        qint64 from;
        bool up;
        qint64 to;
    };
    // Steps are 10 below 1000 and 100 above it. At 1000 itself the step is 100 either way, so 1000
    // goes down to 900. Results stay within 1 and 100000: 5 down would be -5 and becomes 1.
    for (const Case& c : {Case{990, true, 1000}, Case{1000, true, 1100}, Case{1000, false, 900},
             Case{100, false, 90}, Case{5, false, 1}, Case{1, false, 1}, Case{99990, true, 100000},
             Case{100000, true, 100000}}) {
        EXPECT_EQ(SmartPlaylistEditorState::steppedLimit(c.from, c.up), c.to) << c.from << (c.up ? " up" : " down");
    }
    SmartPlaylistEditorState state = SmartPlaylistEditorState::forNew(std::nullopt);
    ASSERT_EQ(state.rules.size(), 1);
    const QUuid only = state.rules.at(0).id;
    // The editor must have at least one rule, so removing the only one puts a fresh default in its
    // place. The differing id proves that it is a new rule and not the old one kept.
    state.removeRule(only);
    ASSERT_EQ(state.rules.size(), 1);
    EXPECT_NE(state.rules.at(0).id, only);
    EXPECT_EQ(state.rules.at(0).field, SmartPlaylistField::artist);
    EXPECT_EQ(state.rules.at(0).comparison, SmartPlaylistComparison::contains);
    EXPECT_EQ(state.rules.at(0).value, "");
    // A name made only of spaces and tabs counts as empty and blocks saving.
    state.name = " \t ";
    EXPECT_FALSE(state.canSave());
}

TEST(SmartPlaylistEditorState, NewAndEditedPlaylistsReachTheStore)
{
    const PlaylistFolder folder = makeFolder("F");
    auto library = makeLibrary({}, {}, {folder});
    SmartPlaylistEditorState created = SmartPlaylistEditorState::forNew(folder.id);
    created.name = "  Late   Night ";
    // The state starts with one rule, so 39 more calls ask for 40. No more than 32 reach the
    // store.
    for (int i = 1; i < 40; ++i)
        created.addRule();
    created.resultLimit = 250;   // stays unsaved: "Limit results" is off
    // The sort field is likewise set while sorting is off, so neither it nor a direction may be
    // stored.
    created.sortField = SmartPlaylistSortField::year;
    created.save(*library);
    ASSERT_EQ(library->playlists().size(), 1);
    // This is a copy on purpose: the saves below change the library, and the old values are needed
    // for comparison later.
    const SavedPlaylist stored = library->playlists().at(0);
    EXPECT_EQ(stored.name, "Late Night");
    EXPECT_EQ(stored.kind, SavedPlaylistKind::smart);
    EXPECT_EQ(stored.folderID, folder.id);
    EXPECT_EQ(stored.rules.size(), 32);
    EXPECT_EQ(stored.rules.first().id, created.rules.first().id);
    EXPECT_FALSE(stored.smartLimit);
    EXPECT_FALSE(stored.smartSortField);
    EXPECT_FALSE(stored.smartSortAscending);

    // Names clash regardless of case, so "late night" meets "Late Night" and gets a number. A
    // state made for a new playlist adds another one with each save.
    created.name = "late night";
    created.save(*library);
    EXPECT_EQ(library->playlists().at(1).name, "late night 2");

    SmartPlaylistEditorState edited = SmartPlaylistEditorState::forExisting(stored);
    EXPECT_EQ(edited.rules.size(), 32);
    // This name already belongs to the second playlist. Saving an edit takes it as typed, without
    // a number, unlike creating.
    edited.name = "late night 2";
    edited.sortResults = true;
    edited.sortField = SmartPlaylistSortField::year;
    edited.sortAscending = false;
    edited.limitResults = true;
    edited.resultLimit = 500;
    edited.save(*library);
    // Still two playlists: the edit replaced the stored one under its own id, keeping its creation
    // time and folder.
    ASSERT_EQ(library->playlists().size(), 2);
    for (const SavedPlaylist& p : library->playlists()) {
        if (p.id != stored.id)
            continue;
        EXPECT_EQ(p.name, "late night 2");
        EXPECT_EQ(p.createdAt, stored.createdAt);
        EXPECT_EQ(p.folderID, folder.id);
        EXPECT_EQ(p.smartSortField, SmartPlaylistSortField::year);
        EXPECT_EQ(p.smartSortAscending, false);
        EXPECT_EQ(p.smartLimit, 500);
    }
    library->deletePlaylist(stored.id);
    edited.save(*library);
    EXPECT_EQ(library->playlists().size(), 2) << "editing a deleted playlist creates it anew";
}

} // namespace
} // namespace vesk
