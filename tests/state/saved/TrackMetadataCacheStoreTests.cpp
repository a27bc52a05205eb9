/*
 * Checks the cache of track titles from JSON text up to the file on disk and its backup. The
 * fixture writes the two copies by hand, then loads or merges and looks at both the returned
 * entries and the bytes left behind. A merge reads the stored cache, lets newer entries win and
 * writes the result, so the tests cover the bounds, the order in which entries are dropped,
 * cancelling, parallel merges and failing reads. The later tests call the encoder, the size
 * estimate, the keying and the JSON reader directly.
 */
#include "state/saved/TrackMetadataCacheJsonReader.h"
#include "state/saved/TrackMetadataCacheJsonWriter.h"
#include "state/saved/TrackMetadataCacheStore.h"

#include "core/VeskPersistenceTestSupport.h"
#include "core/VeskTaskContext.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

using namespace vesk;
using namespace vesk::test;
using Faults = VeskFileSystemFaults::Call;

namespace {

// 2001-01-01 00:00:00 UTC, the zero of the file's dates.
const QDateTime kReferenceDate = QDateTime::fromMSecsSinceEpoch(978'307'200'000, Qt::UTC);

// Whole milliseconds are kept and any finer part is cut off. Negative values give dates before
// 2001: at(-12.5) is 12500 ms before the reference.
QDateTime at(double secondsSinceReference)
{
    return kReferenceDate.addMSecs(static_cast<qint64>(secondsSinceReference * 1000));
}

// The path is taken as it is, relative ones included, so that tests can build entries the store
// has to drop.
TrackMetadata entry(const QString& path, double lastUsed = 100, const QString& title = QStringLiteral("Title"))
{
    return TrackMetadata{path, title, QStringLiteral("/music"), QStringLiteral("search"), at(lastUsed)};
}

// Files each entry under its own path; a test that needs a key and path that differ has to fill
// the cache itself.
TrackMetadataCache cacheOf(std::initializer_list<TrackMetadata> entries)
{
    TrackMetadataCache cache;
    for (const TrackMetadata& e : entries)
        cache.insert(e.path, e);
    return cache;
}

// One member of a hand-written cache file.
QByteArray member(const QByteArray& key, const QByteArray& path, const QByteArray& title = "T",
    const QByteArray& subtitle = "S", const QByteArray& term = "A", const QByteArray& lastUsed = "1")
{
    return "\"" + key + "\":{\"path\":\"" + path + "\",\"title\":\"" + title + "\",\"subtitle\":\"" + subtitle
        + "\",\"artworkSearchTerm\":\"" + term + "\",\"lastUsed\":" + lastUsed + "}";
}

// Gives the tests a primary file and its backup in one folder under the path the base class
// supplies. Both names are spelled out here, so a change of file name in the store makes these
// tests fail.
class TrackMetadataCacheStoreTest : public PersistenceTest {
protected:
    QString cachePath() const { return path(QStringLiteral("Vesk/TrackMetadataCache-v1.json")); }
    QString backup() const { return path(QStringLiteral("Vesk/.TrackMetadataCache-v1.json.backup")); }
    void writeCopies(const QByteArray& primary, const std::optional<QByteArray>& backupBytes = std::nullopt)
    {
        QDir().mkpath(path(QStringLiteral("Vesk")));
        writeBytes(cachePath(), primary);
        // Without backup bytes a backup from an earlier call stays where it is; a test that needs
        // none has to remove the folder first.
        if (backupBytes)
            writeBytes(backup(), *backupBytes);
    }
};

} // namespace

TEST_F(TrackMetadataCacheStoreTest, aFirstMergeCreatesTheFolderAndAFileHoldingExactlyItsEntry)
{
    // A file that does not exist loads as an empty cache, and the merge below starts from that.
    EXPECT_TRUE(TrackMetadataCacheStore::load(cachePath()).isEmpty());
    // The title needs escaping for its quotes and holds a letter outside ASCII, and the date lies
    // before the reference, so the number in the file is negative.
    const TrackMetadata song{QStringLiteral("/music/a/01 Song.flac"), QStringLiteral("Song \u00e9 \"q\""),
        QStringLiteral("/music/a"), QStringLiteral("Song"), at(-12.5)};
    TrackMetadataCacheStore::merge(cacheOf({song}), cachePath());

    const QByteArray bytes = readBytes(cachePath());
    // The raw bytes are compared because a JSON parser would hide the form: slashes are escaped,
    // path is the first member of an entry and lastUsed the last, right before the closing brace.
    EXPECT_TRUE(bytes.contains(R"("\/music\/a\/01 Song.flac":{"path":"\/music\/a\/01 Song.flac")")) << bytes.constData();
    EXPECT_TRUE(bytes.contains(R"("lastUsed":-12.5})")) << bytes.constData();
    const QJsonObject document = QJsonDocument::fromJson(bytes).object();
    ASSERT_EQ(document.size(), 1);
    const QJsonObject stored = document.value(song.path).toObject();
    EXPECT_EQ(stored.value(QStringLiteral("title")).toString(), song.title);
    EXPECT_EQ(stored.value(QStringLiteral("lastUsed")).toDouble(), -12.5);

    const TrackMetadataCache loaded = TrackMetadataCacheStore::load(cachePath());
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(TrackMetadataCacheStore::lookup(loaded, song.path), song);
    EXPECT_FALSE(TrackMetadataCacheStore::lookup(loaded, QStringLiteral("/music/other.flac")));
}

TEST_F(TrackMetadataCacheStoreTest, invalidEntriesAreDroppedOneByOneWhileTheirNeighboursStay)
{
    // One slash and 4096 letters make 4097 bytes.
    const QByteArray longPath = "/" + QByteArray(4096, 'p');
    const QByteArray longTitle = QByteArray(512, 't') + "\\u00e9"; // 513 characters
    const QByteArray fits = QByteArray(511, 't') + "e\\u0301";      // 512: the accent joins the "e"
    const QByteArray longSubtitle = QByteArray(4095, 's') + "\\u00e9"; // 4097 bytes
    // Each member fails one rule: a path that differs from its key, a relative path, an empty one,
    // one that is too long, one with a null character, and then a title, subtitle and search term
    // over their lengths. The document is otherwise well formed, so it is not refused as a whole.
    const QList<QByteArray> dropped{
        member("/other.flac", "/named-otherwise.flac"),
        member("relative.flac", "relative.flac"),
        member("", ""),
        member(longPath, longPath),
        member("/nul\\u0000.flac", "/nul\\u0000.flac"),
        member("/long-title.flac", "/long-title.flac", longTitle),
        member("/long-subtitle.flac", "/long-subtitle.flac", "T", longSubtitle),
        member("/long-term.flac", "/long-term.flac", "T", "S", longTitle),
    };
    QByteArray document = "{" + member("/kept-first.flac", "/kept-first.flac", fits);
    for (const QByteArray& m : dropped)
        document += "," + m;
    // Exactly 4096 bytes of subtitle still fit. Standing after the dropped members, this entry
    // also shows that reading goes on past them.
    document += "," + member("/kept-last.flac", "/kept-last.flac", "T", QByteArray(4096, 's'));
    // The key spells the accent as a separate character and the path as part of the letter. The
    // two count as the same path, and the entry is loaded under the key's spelling.
    document += "," + member("/kept-decomposed-e\\u0301", "/kept-decomposed-\\u00e9") + "}";
    writeCopies(document);

    const TrackMetadataCache loaded = TrackMetadataCacheStore::load(cachePath());
    EXPECT_EQ(QSet<QString>(loaded.keyBegin(), loaded.keyEnd()),
        (QSet<QString>{QStringLiteral("/kept-first.flac"), QStringLiteral("/kept-last.flac"),
            QStringLiteral("/kept-decomposed-e\u0301")}));
    EXPECT_EQ(readBytes(cachePath()), document) << "dropping entries rewrites nothing";
}

TEST_F(TrackMetadataCacheStoreTest, aCopyThatDoesNotDecodeIsRefusedWholeAndTheBackupRepairsThePrimary)
{
    const QByteArray good = "{" + member("/b.flac", "/b.flac") + "}";
    // A sound entry stands in each broken copy, so accepting a copy in part would show up as
    // /a.flac among the loaded keys.
    const QByteArray kept = member("/a.flac", "/a.flac");
    const QList<QByteArray> broken{
        "{" + kept + ",",                                                        // not JSON
        "[" + kept.mid(kept.indexOf(':') + 1) + "]",                             // not an object
        "{" + kept + ",\"/c.flac\":{\"path\":\"/c.flac\",\"title\":\"T\",\"subtitle\":\"S\",\"lastUsed\":1}}", // lacks a member
        "{" + kept + "," + member("/c.flac", "/c.flac", "T", "S", "A", "\"1\"") + "}", // date as text
        "{" + kept + ",\"/c.flac\":7}",                                          // entry not an object
    };
    for (const QByteArray& primary : broken) {
        SCOPED_TRACE(primary.left(80).constData());
        // Starting from an empty folder keeps the set-aside files of earlier rounds out of the
        // count below.
        QDir(path(QStringLiteral("Vesk"))).removeRecursively();
        writeCopies(primary, good);

        const TrackMetadataCache loaded = TrackMetadataCacheStore::load(cachePath());
        EXPECT_EQ(loaded.keys(), QList<QString>{QStringLiteral("/b.flac")});
        // Loading also writes: the primary now holds the backup's bytes, and the damaged bytes are
        // kept unchanged under a separate name.
        EXPECT_EQ(readBytes(cachePath()), good);
        const QStringList corrupt = namesStartingWith(path(QStringLiteral("Vesk")),
            QStringLiteral(".vesk-corrupt-TrackMetadataCache-v1.json-"));
        ASSERT_EQ(corrupt.size(), 1);
        EXPECT_EQ(readBytes(path(QStringLiteral("Vesk/")) + corrupt.front()), primary);
    }
}

TEST_F(TrackMetadataCacheStoreTest, theEntryAndByteBoundsAreExactAndAnOversizedCopyIsNotRead)
{
    TrackMetadataCache full;
    for (int i = 0; i < TrackMetadataCacheStore::kMaximumEntries; ++i)
        full.insert(QStringLiteral("/m/%1").arg(i), entry(QStringLiteral("/m/%1").arg(i)));
    const QByteArray exactly = TrackMetadataCacheJsonWriter::write(full);
    full.insert(QStringLiteral("/m/extra"), entry(QStringLiteral("/m/extra")));
    // The writer does not apply the entry limit, so it can produce the file with 25001 entries
    // that the reader has to refuse.
    const QByteArray oneTooMany = TrackMetadataCacheJsonWriter::write(full);
    const QByteArray small = "{" + member("/b.flac", "/b.flac") + "}";

    writeCopies(exactly);
    EXPECT_EQ(TrackMetadataCacheStore::load(cachePath()).size(), TrackMetadataCacheStore::kMaximumEntries);

    const VeskResult<TrackMetadataCache> refused = TrackMetadataCacheJsonReader::read(oneTooMany);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, QStringLiteral("Persisted dictionary exceeds its safety limit of 25000 entries."));
    // The small backup tells a refusal from an empty result: its single entry is loaded in place
    // of the oversized primary.
    writeCopies(oneTooMany, small);
    EXPECT_EQ(TrackMetadataCacheStore::load(cachePath()).keys(), QList<QString>{QStringLiteral("/b.flac")});

    // Valid JSON padded with blanks to one byte over the limit.
    QByteArray oversized = small;
    // Blanks after the closing brace leave the JSON valid, so the size alone decides. The count of
    // blanks is the limit plus one, less the bytes already there.
    oversized.append(QByteArray(TrackMetadataCacheStore::kMaximumFileBytes + 1 - small.size(), ' '));
    // The small backup from above has to go, or its entry could be loaded and the cache would not
    // come out empty.
    QDir(path(QStringLiteral("Vesk"))).removeRecursively();
    writeCopies(oversized);
    EXPECT_TRUE(TrackMetadataCacheStore::load(cachePath()).isEmpty());
    // One blank less brings the file to exactly the limit, which is still read.
    oversized.chop(1);
    writeCopies(oversized);
    EXPECT_EQ(TrackMetadataCacheStore::load(cachePath()).size(), 1);
}

TEST_F(TrackMetadataCacheStoreTest, anUpdateReplacesAnEntryUsedAtTheSameTimeOrEarlierOnly)
{
    const QString song = QStringLiteral("/music/song.flac");
    // The stored date of 100 is the mark for what follows: an update dated 99 loses, while one
    // dated 100 wins the tie.
    TrackMetadataCacheStore::merge(cacheOf({entry(song, 100, QStringLiteral("First"))}), cachePath());

    TrackMetadataCacheStore::merge(cacheOf({entry(song, 99, QStringLiteral("Older"))}), cachePath());
    EXPECT_EQ(TrackMetadataCacheStore::load(cachePath()).value(song).title, QStringLiteral("First"));

    TrackMetadataCacheStore::merge(cacheOf({entry(song, 100, QStringLiteral("Same time"))}), cachePath());
    EXPECT_EQ(TrackMetadataCacheStore::load(cachePath()).value(song).title, QStringLiteral("Same time"));

    TrackMetadataCache invalid;
    // The date of 200 would beat the stored entry if this were filed by its path, so the unchanged
    // title shows that the entry was dropped for its mismatched key.
    invalid.insert(QStringLiteral("/elsewhere.flac"), entry(song, 200, QStringLiteral("Wrong key")));
    invalid.insert(QStringLiteral("relative.flac"), entry(QStringLiteral("relative.flac"), 200));
    TrackMetadataCacheStore::merge(invalid, cachePath());
    const TrackMetadataCache loaded = TrackMetadataCacheStore::load(cachePath());
    EXPECT_EQ(loaded.keys(), QList<QString>{song});
    EXPECT_EQ(loaded.value(song).title, QStringLiteral("Same time"));
}

TEST_F(TrackMetadataCacheStoreTest, aFullCacheDropsTheLeastRecentlyUsedAndOfEqualDatesTheLaterPath)
{
    TrackMetadataCache entries;
    // One place is left free and the dates start at 1000. The merge adds two entries dated 5,
    // which makes one too many, so one of the two has to go.
    for (int i = 0; i < TrackMetadataCacheStore::kMaximumEntries - 1; ++i)
        entries.insert(QStringLiteral("/m/%1").arg(i), entry(QStringLiteral("/m/%1").arg(i), 1000 + i));
    writeCopies(TrackMetadataCacheJsonWriter::write(entries));

    // Two entries share the oldest date: "/a/B" sorts before "/a/c" whatever the case.
    TrackMetadataCacheStore::merge(cacheOf({entry(QStringLiteral("/a/c"), 5), entry(QStringLiteral("/a/B"), 5)}),
        cachePath());
    const TrackMetadataCache loaded = TrackMetadataCacheStore::load(cachePath());
    EXPECT_EQ(loaded.size(), TrackMetadataCacheStore::kMaximumEntries);
    EXPECT_TRUE(loaded.contains(QStringLiteral("/a/B")));
    EXPECT_FALSE(loaded.contains(QStringLiteral("/a/c")));
}

TEST_F(TrackMetadataCacheStoreTest, anEmptyOrCancelledMergeLeavesTheFileUntouched)
{
    const QByteArray before = "{" + member("/a.flac", "/a.flac") + "}";
    writeCopies(before);
    // An empty merge returns without writing; the missing backup below confirms it, since the
    // bytes alone could also come from an identical rewrite.
    TrackMetadataCacheStore::merge({}, cachePath());

    std::stop_source stop;
    stop.request_stop();
    {
        // Merge takes no stop token as an argument; the scope makes the cancelled one current for
        // the calls in this block.
        VeskTaskContext::Scope task(stop.get_token());
        TrackMetadataCacheStore::merge(cacheOf({entry(QStringLiteral("/b.flac"))}), cachePath());
    }
    EXPECT_EQ(readBytes(cachePath()), before);
    EXPECT_FALSE(exists(backup()));
}

TEST_F(TrackMetadataCacheStoreTest, mergesFromSeveralThreadsAllLand)
{
    // Each round of each thread adds its own path, 4 * 5 = 20 in all. A merge reads the file and
    // writes it back, so two that overlapped without a lock could lose one another's entry and
    // leave fewer.
    constexpr int kThreads = 4;
    constexpr int kRounds = 5;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop changes it while the thread is
        // running.
        threads.emplace_back([this, t] {
            for (int round = 0; round < kRounds; ++round) {
                const QString name = QStringLiteral("/t%1/r%2.flac").arg(t).arg(round);
                TrackMetadataCacheStore::merge(cacheOf({entry(name)}), cachePath());
            }
        });
    }
    // All threads have to finish before the load, and a std::thread destroyed while still joinable
    // would end the program.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(TrackMetadataCacheStore::load(cachePath()).size(), kThreads * kRounds);
}

TEST(TrackMetadataCacheEncoding, aCacheTooLargeForTheFileKeepsItsMostRecentlyUsedEntries)
{
    // 2000 entries of about 4.6 KB of text each: over the budget by their texts alone.
    TrackMetadataCache entries;
    for (int i = 0; i < 2000; ++i) {
        // Five digits with leading zeros, so that the order of the names matches the order of the
        // dates, with 01999 the newest.
        const QString name = QStringLiteral("/m/%1").arg(i, 5, 10, QLatin1Char('0'));
        TrackMetadata e = entry(name, i);
        // Subtitle and title both stay under their own limits of 4096 bytes and 512 characters, so
        // an entry can only be left out for the total size.
        e.subtitle = QString(4000, QLatin1Char('s'));
        e.title = QString(500, QChar(u'\u00e9'));
        entries.insert(name, e);
    }
    ASSERT_TRUE(TrackMetadataCacheStore::exceedsStringBudget(entries));

    const TrackMetadataCacheStore::Encoding encoding = TrackMetadataCacheStore::encodeWithinLimit(entries);
    ASSERT_TRUE(encoding.bytes);
    EXPECT_LE(encoding.bytes->size(), TrackMetadataCacheStore::kMaximumFileBytes);
    const VeskResult<TrackMetadataCache> written = TrackMetadataCacheJsonReader::read(*encoding.bytes);
    ASSERT_TRUE(written.ok());
    // Reading the bytes back checks that the reported count is what was really written, before the
    // loop below relies on it.
    EXPECT_EQ(written->size(), encoding.entryCount);
    EXPECT_GT(encoding.entryCount, 1000);
    EXPECT_LT(encoding.entryCount, 2000);
    // The newest entries, and none older than one that was left out.
    for (qsizetype i = 0; i < 2000; ++i) {
        const QString name = QStringLiteral("/m/%1").arg(i, 5, 10, QLatin1Char('0'));
        // The kept entries form one run at the newest end. If 1500 were kept, for instance, the
        // names from 00500 to 01999 would be there and the older 500 would not.
        EXPECT_EQ(written->contains(name), i >= 2000 - encoding.entryCount) << i;
    }

    // A cache within the budget is written whole.
    const TrackMetadataCache small = cacheOf({entry(QStringLiteral("/a")), entry(QStringLiteral("/b"))});
    EXPECT_FALSE(TrackMetadataCacheStore::exceedsStringBudget(small));
    EXPECT_EQ(TrackMetadataCacheStore::encodeWithinLimit(small).entryCount, 2);
    // Nothing valid to keep still makes a file: the empty object.
    EXPECT_EQ(TrackMetadataCacheStore::encodeWithinLimit({}).bytes, QByteArray("{}"));
}

TEST(TrackMetadataCacheEncoding, jsonStringLengthEstimates)
{
    // The expected lengths are in bytes, with 2 for the quotes. In the third case a, b, c and d
    // take 4 and the slash, backslash and quote 2 each, 12 in all. A control character or line
    // separator counts as a six-byte escape, other text as its UTF-8 length, and a lone surrogate
    // as 3.
    const struct {
        QString text;
        qint64 expected;
    } cases[] = {
        {QString(), 2},
        {QStringLiteral("abc"), 5},
        {QStringLiteral("a/b\\c\"d"), 2 + 4 + 6},
        {QStringLiteral("\t\u0001"), 2 + 12},
        {QStringLiteral("\u2028\u2029"), 2 + 12},
        {QStringLiteral("\u00e9\u20ac\U0001F600"), 2 + 2 + 3 + 4},
        {QString(QChar(0xD800)), 2 + 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrackMetadataCacheStore::estimatedJSONStringLength(c.text), c.expected) << c.text.toStdString();
}

TEST(TrackMetadataCacheEntries, keyedByPathTakesTheFirstEntriesAndLaterOnesWin)
{
    const QList<TrackMetadata> list{entry(QStringLiteral("/a"), 1), entry(QStringLiteral("/b"), 2),
        entry(QStringLiteral("/a"), 3), entry(QStringLiteral("/c"), 4)};
    EXPECT_TRUE(TrackMetadataCacheStore::keyedByPath(list, -1).isEmpty());
    EXPECT_EQ(TrackMetadataCacheStore::keyedByPath(list, 2).size(), 2);
    // The limit counts list entries, not different paths: the first three are /a, /b and /a again,
    // so two keys remain and /a has the later date of 3. A negative limit gives an empty cache,
    // and one beyond the end takes the whole list.
    const TrackMetadataCache three = TrackMetadataCacheStore::keyedByPath(list, 3);
    EXPECT_EQ(three.size(), 2);
    EXPECT_EQ(three.value(QStringLiteral("/a")).lastUsed, at(3));
    EXPECT_EQ(TrackMetadataCacheStore::keyedByPath(list, 99).size(), 3);
}

TEST(TrackMetadataCacheJson, readsAnyMemberOrderEscapingAndExtraMembers)
{
    // The first entry puts its members in another order, adds one with nested values and mixes
    // escaped and plain slashes. Its key and path differ as text but are equal once decoded, which
    // is what the key check needs.
    const QByteArray document = R"({"\/x\/\u00e9.flac":{"lastUsed":-1.25e1,"extra":[1,{"y":null}],
        "artworkSearchTerm":"a","subtitle":"\/x","title":"\ud83d\ude00","path":"/x/\u00e9.flac"},
        "/far":{"path":"/far","title":"","subtitle":"","artworkSearchTerm":"","lastUsed":1e300}})";
    const VeskResult<TrackMetadataCache> read = TrackMetadataCacheJsonReader::read(document);
    ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
    const TrackMetadata e = read->value(QStringLiteral("/x/\u00e9.flac"));
    EXPECT_EQ(e.path, QStringLiteral("/x/\u00e9.flac"));
    EXPECT_EQ(e.title, QStringLiteral("\U0001F600"));
    EXPECT_EQ(e.subtitle, QStringLiteral("/x"));
    EXPECT_EQ(e.lastUsed, at(-12.5));
    // A date far beyond any calendar still orders last and survives a rewrite.
    const TrackMetadata far = read->value(QStringLiteral("/far"));
    // 1e300 seconds do not fit in a QDateTime, yet the date has to be valid, as an invalid one
    // could not take its place in the order of last use.
    EXPECT_TRUE(far.lastUsed.isValid());
    EXPECT_GT(far.lastUsed, e.lastUsed);
    // Two decoded caches are compared, so the date has to stay the same through writing and
    // reading; the file need not show 1e300 again.
    const VeskResult<TrackMetadataCache> reread = TrackMetadataCacheJsonReader::read(
        TrackMetadataCacheJsonWriter::write(*read));
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(*reread, *read);
}

// A copy that exists but cannot be read just now may hold the whole cache: a
// merge then writes nothing, rather than replacing it with its own updates.
TEST_F(TrackMetadataCacheStoreTest, aCopyThatCannotBeReadNowMakesAMergeGiveUp)
{
    const QByteArray cached = "{" + member("/cached.flac", "/cached.flac") + "}";
    const QByteArray older = "{" + member("/older.flac", "/older.flac") + "}";
    // The fault hits the primary in the first two cases and the backup in the third. A load may
    // then return the backup's entries or nothing, but a merge must not build on that.
    const struct {
        const char* name;
        QByteArray primary;
        std::optional<QByteArray> backupBytes;
        bool primaryFails;
        QList<QString> loaded; // what a load meanwhile sees
    } cases[] = {
        {"primary unreadable, no backup", cached, std::nullopt, true, {}},
        {"primary unreadable, backup sound", cached, older, true, {QStringLiteral("/older.flac")}},
        {"primary damaged, backup unreadable", "{damaged", cached, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path(QStringLiteral("Vesk"))).removeRecursively();
        writeCopies(c.primary, c.backupBytes);
        // The fault is tied to the path of one copy and has to last through both the load and the
        // merge; the reset below ends it.
        VeskFileSystemFaults::failNext(Faults::read, EIO, 1000, c.primaryFails ? cachePath() : backup());

        // With a sound backup the load gives that copy's entry, although the primary may hold more
        // once it can be read again.
        EXPECT_EQ(TrackMetadataCacheStore::load(cachePath()).keys(), c.loaded);
        TrackMetadataCacheStore::merge(cacheOf({entry(QStringLiteral("/new.flac"))}), cachePath());
        EXPECT_EQ(readBytes(cachePath()), c.primary);
        EXPECT_EQ(exists(backup()), c.backupBytes.has_value());
        // No file was set aside and no temporary one left. In the third case even the damaged
        // primary stays in place while the backup cannot be read.
        EXPECT_TRUE(namesStartingWith(path(QStringLiteral("Vesk")), QStringLiteral(".vesk-")).isEmpty());

        // Once the error passes, the next merge keeps what was cached.
        VeskFileSystemFaults::reset();
        // In the third case the cached entry now comes from the backup, in the first two from the
        // primary that was left alone.
        TrackMetadataCacheStore::merge(cacheOf({entry(QStringLiteral("/new.flac"))}), cachePath());
        EXPECT_TRUE(TrackMetadataCacheStore::load(cachePath()).contains(QStringLiteral("/cached.flac")));
    }
}

TEST_F(TrackMetadataCacheStoreTest, withoutADataFolderTheCacheIsEmptyAndMergesDoNothing)
{
    // The usual path is checked first, so that the missing one below can be put down to the
    // blocked data home.
    const std::optional<QString> usual = TrackMetadataCacheStore::filePath();
    ASSERT_TRUE(usual);
    EXPECT_TRUE(usual->endsWith(QStringLiteral("/Vesk/TrackMetadataCache-v1.json")));

    // A data home that is a plain file cannot hold the "Vesk" folder.
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    const QString blocked = path(QStringLiteral("not-a-folder"));
    writeBytes(blocked, "x");
    // The variable holds for the whole process, so it is put back below. The checks in between are
    // EXPECTs, which carry on after a failure; an ASSERT would return early and leave the blocked
    // home to later tests.
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocked));
    EXPECT_FALSE(TrackMetadataCacheStore::filePath());
    EXPECT_TRUE(TrackMetadataCacheStore::load().isEmpty());
    // Called without a path, the merge has to find the folder itself; it gives up quietly and
    // leaves the plain file as it was.
    TrackMetadataCacheStore::merge(cacheOf({entry(QStringLiteral("/a.flac"))}));
    qputenv("XDG_DATA_HOME", savedHome);
    EXPECT_EQ(readBytes(blocked), "x");
}
