/*
 * Compares the store's smart playlist results with those of LibraryPlaylistMembershipResolver over
 * generated libraries. A seeded generator builds records, folders, manual playlists and random
 * smart playlists; the library is saved as JSON and loaded into a store. expectSameAsResolver then
 * asks both sides for members, order and count. The tests call it once on the fresh store and
 * again after changes, so results the store has kept from earlier must follow the library.
 */
#include "LibraryTestData.h"

#include <library/JSONMusicLibraryRepository.h>
#include <library/LibraryLimits.h>
#include <library/LibraryNormalization.h>
#include <library/LibraryPlaylistMembershipResolver.h>
#include <library/MusicLibraryStore.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <random>

using namespace vesk;
using namespace vesk::test;
namespace R = vesk::LibraryPlaylistMembershipResolver;

namespace {

// Texts that fold alike in different spellings, and texts that do not fold.
const QStringList kWords{QStringLiteral("Café"), QStringLiteral("CAFE"), QStringLiteral("ｃａｆｅ"),
    QStringLiteral("cafe\u0301"), QStringLiteral("Straße"), QStringLiteral("Ωmega"), QStringLiteral("night"),
    QStringLiteral("Night Drive"), QStringLiteral("😀 party"), QStringLiteral("Ａ"), QStringLiteral("rock"),
    QStringLiteral("Indie Rock"), QStringLiteral(" "), QStringLiteral("")};
// Padded, exponent, negative, fractional and non-numeric values are mixed on purpose. No test
// states how one of them parses; the store and the resolver only have to agree.
const QStringList kNumbers{QStringLiteral("3"), QStringLiteral(" 7 "), QStringLiteral("2000"), QStringLiteral("1e2"),
    QStringLiteral("x"), QStringLiteral(""), QStringLiteral("-1"), QStringLiteral("0.5")};
// A bare day, a UTC time, a time with an offset, a word that is no date and a day with a leading
// space.
const QStringList kDates{QStringLiteral("2021-05-01"), QStringLiteral("2020-01-01T00:00:00Z"),
    QStringLiteral("2022-06-01T10:00:00+02:00"), QStringLiteral("soon"), QStringLiteral(" 2021-05-01")};

// The list must not be empty, since its size is the divisor, and it must outlive the returned
// reference. Plain modulo is used because the standard fixes the output of mt19937 for a seed but
// not that of its distributions.
template <typename T>
const T& pick(std::mt19937& random, const QList<T>& list)
{
    return list[static_cast<qsizetype>(random() % static_cast<unsigned>(list.size()))];
}

QString phrase(std::mt19937& random)
{
    return pick(random, kWords) + u' ' + pick(random, kWords);
}

// The data depends on the sequence of draws: adding, removing or moving one changes everything
// generated after it, including smart playlists drawn later from the same generator.
MusicLibrarySnapshot generatedLibrary(std::mt19937& random, int recordCount)
{
    MusicLibrarySnapshot s;
    s.version = 1;
    // The index is part of the path, so paths stay distinct although words repeat: i = 20 gives a
    // file in /m/3 whose name starts with 20.
    for (int i = 0; i < recordCount; ++i) {
        // A few titles repeat, so that sorts meet ties broken by the id.
        LibraryTrackRecord r = makeRecord(QStringLiteral("/m/%1/%2 %3.flac").arg(i % 17).arg(i).arg(pick(random, kWords)),
            i % 9 == 0 ? QStringLiteral("Same") : phrase(random), pick(random, kWords));
        r.album = phrase(random);
        r.genre = pick(random, kWords);
        // Optional fields are filled for only a share of the records, so rules and sorts also meet
        // absent values.
        if (random() % 3 == 0)
            r.albumArtist = pick(random, kWords);
        if (random() % 4 == 0)
            r.comment = phrase(random);
        if (random() % 5 == 0)
            r.sortTitle = pick(random, kWords);
        if (random() % 5 == 0)
            r.sortArtist = pick(random, kWords);
        if (random() % 5 == 0)
            r.sortAlbum = pick(random, kWords);
        if (random() % 2 == 0)
            r.year = 1990 + static_cast<qint64>(random() % 40);
        r.trackNumber = static_cast<qint64>(random() % 12);
        r.rating = static_cast<qint64>(random() % 6);
        r.playCount = static_cast<qint64>(random() % 4);
        // Five years of twelve months, with the day fixed at 1, leave 60 possible dates, so many
        // records tie when sorted by date added.
        r.dateAdded = utc(2019 + static_cast<int>(random() % 5), 1 + static_cast<int>(random() % 12), 1);
        if (random() % 2 == 0)
            r.lastPlayed = r.dateAdded.addDays(static_cast<qint64>(random() % 900));
        r.isFavorite = random() % 5 == 0;
        // About two thirds keep this unset, so unset, false and true all occur.
        if (random() % 3 == 0)
            r.isCompilation = random() % 2 == 0;
        r.fileFormat = random() % 2 ? QStringLiteral("FLAC") : QStringLiteral("MP3");
        s.tracks.append(r);
    }
    // One folder lies inside another, and two names use an accent or full-width letters, so folder
    // rules meet nesting and text folding.
    const PlaylistFolder road = makeFolder(QStringLiteral("Road"));
    const PlaylistFolder beach = makeFolder(QStringLiteral("Beach Café"), road.id);
    const PlaylistFolder other = makeFolder(QStringLiteral("Ｏｔｈｅｒ"));
    s.folders = {road, beach, other};
    // The empty entry leaves some playlists outside the folders.
    const QList<std::optional<QUuid>> homes{road.id, beach.id, other.id, std::nullopt};
    for (int p = 0; p < 8; ++p) {
        QList<QString> ids;
        // Tracks are drawn with repetition, so a playlist may hold the same one twice. With 3000
        // records each playlist gets 300 entries.
        for (int k = 0; k < recordCount / 10; ++k)
            ids.append(s.tracks[static_cast<qsizetype>(random() % static_cast<unsigned>(recordCount))].id);
        s.playlists.append(makeManual(QStringLiteral("Mix %1").arg(p), ids, pick(random, homes)));
    }
    return s;
}

// The comparison is drawn without regard to the field, so unusual pairs occur too; only the value
// is chosen to suit the field's kind.
SmartPlaylistRule randomRule(std::mt19937& random)
{
    const auto field = kAllSmartPlaylistFields[random() % kAllSmartPlaylistFields.size()];
    const auto comparison = kAllSmartPlaylistComparisons[random() % kAllSmartPlaylistComparisons.size()];
    QString value;
    if (isNumeric(field))
        value = pick(random, kNumbers);
    else if (isDate(field))
        value = pick(random, kDates);
    else
        value = random() % 4 == 0 ? phrase(random) : pick(random, kWords);
    return makeRule(field, comparison, value);
}

SavedPlaylist randomSmart(std::mt19937& random)
{
    QList<SmartPlaylistRule> rules;
    // Zero to three rules, so a playlist without rules is tried as well, both with all and with
    // any matching.
    const int ruleCount = static_cast<int>(random() % 4);
    for (int i = 0; i < ruleCount; ++i)
        rules.append(randomRule(random));
    SavedPlaylist p = makeSmart(QStringLiteral("Smart"), rules, random() % 2 == 0);
    if (random() % 2 == 0)
        p.smartSortField = kAllSmartPlaylistSortFields[random() % kAllSmartPlaylistSortFields.size()];
    if (random() % 3 == 0)
        p.smartSortAscending = random() % 2 == 0;
    // The limit runs from -5 to 54, which takes in negative values and zero.
    if (random() % 3 == 0)
        p.smartLimit = static_cast<qint64>(random() % 60) - 5;
    return p;
}

// Keeps the order of the view, so comparing two such lists checks the sorting as well as the
// membership.
QStringList ids(const LibraryTrackRecordView& records)
{
    QStringList out;
    for (const LibraryTrackRecord& r : records)
        out.append(r.id);
    return out;
}

// What the resolver, record by record, gives for the store's library.
void expectSameAsResolver(MusicLibraryStore& store, const QList<SavedPlaylist>& smart)
{
    // Built afresh on every call from the store's present folders and playlists, so the expected
    // side cannot be out of date after a change.
    const LibraryFolderNamesMap names = *R::folderNamesByTrackID(store.folders(), store.playlists(), false);
    for (const SavedPlaylist& p : smart) {
        // The resolver answers with positions in store.tracks(); they are turned into ids to
        // compare with the records the store returns.
        const QList<qint64> expected = *R::members(p, store.tracks(), store.trackIndexByID(), names, false);
        QStringList expectedIDs;
        for (qint64 position : expected)
            expectedIDs.append(store.tracks()[position].id);
        QStringList rules;
        // The size is passed along with the data, so the text need not end in a null character.
        for (const SmartPlaylistRule& rule : p.rules)
            rules.append(QStringLiteral("%1 %2 '%3'").arg(QString::fromLatin1(rawValue(rule.field).data(), static_cast<qsizetype>(rawValue(rule.field).size())),
                QString::fromLatin1(rawValue(rule.comparison).data(), static_cast<qsizetype>(rawValue(rule.comparison).size())), rule.value));
        // Printed only when a comparison fails, to show which rules disagreed.
        const std::string described = rules.join(p.matchesAllRules ? " and " : " or ").toStdString();
        EXPECT_EQ(ids(store.records(p)), expectedIDs) << described;
        EXPECT_EQ(store.recordCount(p), *R::count(p, store.tracks(), store.trackIndexByID(), names, false))
            << described;
    }
}

} // namespace

// The store evaluates smart playlists column by column, with texts folded
// once per distinct text and kept between changes; its results must be
// those of testing every record in turn, also after records, folders and
// playlists change.
TEST(SmartPlaylistEvaluation, MatchesTheRecordByRecordResolver)
{
    // The fixed seed makes a failure repeat on the next run.
    std::mt19937 random(7);
    const QString path = makeScratchFolder(QStringLiteral("smart")) + QStringLiteral("/MusicLibrary.json");
    ASSERT_TRUE(JSONMusicLibraryRepository::save(generatedLibrary(random, 17000), path, kMaxLibraryFileBytes).ok());
    MusicLibraryStore store(std::make_shared<JSONMusicLibraryRepository>(path, kMaxLibraryFileBytes));
    // Stops here if loading dropped or merged records, because the comparisons would then run on a
    // smaller library than intended.
    ASSERT_EQ(store.tracks().size(), 17000);

    QList<SavedPlaylist> smart;
    for (int i = 0; i < 100; ++i)
        smart.append(randomSmart(random));
    // Besides checking the fresh library, this makes the store evaluate the playlists once, so the
    // second comparison runs against texts already folded.
    expectSameAsResolver(store, smart);

    // Edit a share of the records' texts, play some, and regroup folders.
    QList<LibraryTrackRecord> edited;
    // Every seventh record, 2429 of the 17000. The copies are gathered first and applied in one
    // call, so the list does not change while it is being walked.
    for (qsizetype i = 0; i < store.tracks().size(); i += 7) {
        LibraryTrackRecord r = store.tracks()[i];
        r.title = phrase(random);
        r.genre = pick(random, kWords);
        r.albumArtist = std::nullopt;
        edited.append(r);
    }
    store.applyEditedRecords(edited);
    store.updateRecord(store.tracks()[5].id, utc(2025, 1, 1));
    // The new folder is nested in an existing one and receives a playlist with two tracks, which
    // changes the folder names those tracks match by without editing the records.
    const auto folder = store.createFolder(QStringLiteral("Straße"), store.folders().front().id);
    ASSERT_TRUE(folder);
    ASSERT_TRUE(store.addPlaylist(QStringLiteral("New"), folder->id, SavedPlaylistKind::manual,
        {store.tracks()[1].id, store.tracks()[2].id}, {}, true, std::nullopt, std::nullopt, std::nullopt));
    expectSameAsResolver(store, smart);
}

// The columns and sort orders follow the library change by change (a
// play, a favourite, an edit, records added, a record relinked over
// another, which moves every record after it): each step gives what the
// record-by-record resolver gives.
TEST(SmartPlaylistEvaluation, FollowsEachChangeOfTheRecords)
{
    std::mt19937 random(11);
    const QString path = makeScratchFolder(QStringLiteral("smart")) + QStringLiteral("/MusicLibrary.json");
    ASSERT_TRUE(JSONMusicLibraryRepository::save(generatedLibrary(random, 3000), path, kMaxLibraryFileBytes).ok());
    MusicLibraryStore store(std::make_shared<JSONMusicLibraryRepository>(path, kMaxLibraryFileBytes));
    QList<SavedPlaylist> smart;
    for (int i = 0; i < 40; ++i) {
        SavedPlaylist p = randomSmart(random);
        // Even entries walk through the sort fields in turn: i = 0 takes the first, i = 2 the
        // second, and so on, wrapping at the end. Twenty playlists thus have a chosen sort field;
        // the others keep what randomSmart gave them.
        if (i % 2 == 0)
            p.smartSortField = kAllSmartPlaylistSortFields[static_cast<size_t>(i / 2) % kAllSmartPlaylistSortFields.size()];
        smart.append(p);
    }
    expectSameAsResolver(store, smart);

    // The id doubles as the file path, so passing an existing record's id describes a source at
    // that record's place.
    auto source = [](const QString& id) {
        return LibraryTrackSource{id, QUrl::fromLocalFile(id), QStringLiteral("Noted"), {}, {}, {}, {}};
    };
    // The steps run in this order on one store, each building on the last. The 2031 play is later
    // than the generated play dates, which end in 2026, so it moves its record to one end of a
    // sort by last played.
    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"a play", [&] { store.updateRecord(store.tracks()[17].id, utc(2031, 1, 1)); }},
        {"a favourite", [&] { store.setFavorite(true, store.tracks()[2999].id); }},
        {"an edit", [&] {
             // The new values should move the record in several sorts: the title begins with Zzz,
             // and 1850 lies below the generated years, which start at 1990. The artist is a word
             // the rules also use.
             LibraryTrackRecord r = store.tracks()[40];
             r.title = QStringLiteral("Zzz new title");
             r.artist = QStringLiteral("Café");
             r.year = 1850;
             store.applyEditedRecords({r});
         }},
        {"records added", [&] {
             // Generated paths start with /m, so these two under /n are new records and not
             // updates.
             store.noteTracks({source(QStringLiteral("/n/new 1.flac")), source(QStringLiteral("/n/new 2.flac"))}, {});
         }},
        {"a record relinked over another", [&] {
             // The target id already belongs to the record at position 2000, so the relink meets
             // an existing record instead of a free path.
             store.relinkRecord(store.tracks()[5].id, source(store.tracks()[2000].id));
         }},
        {"another play", [&] { store.updateRecord(store.tracks()[0].id, utc(2032, 1, 1)); }},
    };
    for (const auto& [name, change] : steps) {
        // Names the step in the output of a failure inside expectSameAsResolver, which is shared
        // by all steps.
        SCOPED_TRACE(name);
        const qint64 revision = store.revision();
        change();
        // A step that left the library unchanged would let the comparison below pass without
        // testing anything, so the revision has to move first.
        ASSERT_NE(store.revision(), revision);
        expectSameAsResolver(store, smart);
    }
}
