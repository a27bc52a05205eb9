/*
 * Checks how the podcast list is written to disk, read back and repaired. The writer and reader
 * are first tested alone on JSON in memory, for exact round trips and for documents that must be
 * refused as a whole. The fixture tests then save a list, change files around it and load it
 * again, to see which entries, download paths and backups survive. The last tests cover the 16 MiB
 * text budget, where a save sheds old summaries before it fails. Small builders at the top supply
 * the records, and each test changes only the fields it is about.
 */
#include <podcasts/PodcastDownloadFileNames.h>
#include <podcasts/PodcastStoreFile.h>
#include <podcasts/PodcastStoreJsonReader.h>
#include <podcasts/PodcastStoreJsonWriter.h>

#include <core/VeskAtomicPersistence.h>
#include <core/VeskUuid.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QTimeZone>

#include "support/QtTestPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vesk;
using vesk::test::makeScratchFolder;

namespace {

QDateTime at(int year)
{
    // Whole seconds in UTC, since the reader refuses a date with a fraction. Only the year varies,
    // so it alone decides the order of episodes.
    return QDateTime(QDate(year, 3, 4), QTime(5, 6, 7), Qt::UTC);
}

PodcastEpisode episode(const QString& id, std::optional<QDateTime> date = std::nullopt, QString summary = {},
    std::optional<QString> downloadedPath = std::nullopt)
{
    // The media address ends in ".mp3", which matters to the tests that match files by extension.
    // The duration and the flag are set to something other than zero and false, so losing them
    // would show in a comparison.
    return PodcastEpisode::make(id, QStringLiteral("Title ") + id,
        QUrl(QStringLiteral("https://cdn.example.com/") + id + QStringLiteral(".mp3")), date, 61.5, summary, true,
        std::move(downloadedPath));
}

PodcastSubscription subscription(const QString& feed, const QString& title, QList<PodcastEpisode> episodes = {})
{
    // The id is new on each call, so a test that needs the download folder must take the id from
    // the returned record. The author holds a quote, a slash and a backslash to exercise JSON
    // escaping.
    return PodcastSubscription::make(QUuid::createUuid(), QUrl(feed), title, QStringLiteral("Author \"/\\"),
        QUrl(QStringLiteral("https://img.example.com/a.png")), std::move(episodes), at(2020), at(2021));
}

// Returns void because ASSERT needs it. A failure leaves only this helper, not the calling test.
// The file is closed on return, so a load that follows sees the full content.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Wraps raw JSON members into a list with one feed and one episode. A comma always follows
// topMembers, so it must not be empty.
QByteArray document(const QByteArray& episodeMembers, const QByteArray& topMembers = "\"version\":1")
{
    return "{" + topMembers + ",\"subscriptions\":[{\"feedURL\":\"https://f.example.com/rss\",\"episodes\":[{"
        + episodeMembers + "}]}]}";
}

} // namespace

// Every value the records can hold reads back unchanged, including texts
// that need escaping and the edges of the date range.
TEST(PodcastStoreFile, WrittenPayloadReadsBackEqual)
{
    // The years 1 and 9999 are the edges of the date range, and the title mixes an accented letter
    // with a character that takes two UTF-16 units.
    PodcastStorePayload payload = PodcastStorePayload::make({
        subscription(QStringLiteral("https://a.example.com/feed?x=1&y=%20z"), QStringLiteral("Zeta \u00e9\U0001F600"),
            {episode(QStringLiteral("1"), at(1)), episode(QStringLiteral("2"), at(9999), QStringLiteral("line\n\"q\"\t</>")),
                episode(QStringLiteral("3"), std::nullopt, {}, QStringLiteral("/data/Podcast Downloads/x.mp3"))}),
        subscription(QStringLiteral("http://b.example.com/"), QStringLiteral("Alpha")),
    });
    // Cleared so that absent optional values make the round trip too.
    payload.subscriptions[1].artworkURL.reset();
    payload.subscriptions[1].lastRefreshed.reset();
    // A third has no exact decimal form, so the comparison holds only if enough digits are
    // written.
    payload.subscriptions[0].episodes[0].duration = 1.0 / 3.0;
    const VeskResult<QByteArray> encoded = PodcastStoreJsonWriter::write(payload);
    ASSERT_TRUE(encoded);
    const VeskResult<PodcastStorePayload> decoded = PodcastStoreJsonReader::read(encoded.value());
    ASSERT_TRUE(decoded) << decoded.error().message.toStdString();
    EXPECT_EQ(decoded.value(), payload);
}

TEST(PodcastStoreFile, DocumentsThatRejectTheWholeFile)
{
    const QByteArray media = "\"mediaURL\":\"https://m.example.com/a.mp3\"";
    const struct {
        const char* name;
        QByteArray data;
        bool accepted;
    } cases[] = {
        {"minimal", document(media), true},
        {"null optionals", document(media + ",\"publishedAt\":null,\"title\":null"), true},
        {"no media URL", document("\"id\":\"x\""), false},
        {"unparsable URL", document("\"mediaURL\":\"http://exa mple.com/%zz\""), false},
        {"date with fraction", document(media + ",\"publishedAt\":\"2024-01-01T00:00:00.5Z\""), false},
        {"wrong type", document(media + ",\"isPlayed\":\"yes\""), false},
        {"version 2", document(media, "\"version\":2"), false},
        {"version missing", document(media, "\"x\":1"), false},
        {"bad UUID", "{\"version\":1,\"subscriptions\":[{\"id\":\"nope\",\"feedURL\":\"https://f.example.com/\",\"episodes\":[]}]}", false},
        {"not JSON", "{\"version\":1,", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<bool>(PodcastStoreJsonReader::read(c.data)), c.accepted) << c.name;

    QByteArray many = "{\"version\":1,\"subscriptions\":[";
    // One more than the 1000 subscriptions a list may hold.
    for (int i = 0; i < 1001; ++i)
        many += QByteArray(i ? "," : "") + "{\"feedURL\":\"https://f.example.com/" + QByteArray::number(i)
            + "\",\"episodes\":[]}";
    EXPECT_FALSE(PodcastStoreJsonReader::read(many + "]}"));
    QByteArray episodes;
    // The "},{" between the members closes one episode and opens the next, so the single pair of
    // braces in document() yields 2001 episodes, one above the limit.
    for (int i = 0; i < 2001; ++i)
        episodes += QByteArray(i ? "},{" : "") + media;
    EXPECT_FALSE(PodcastStoreJsonReader::read(document(episodes)));

    // A path that is relative, holds a NUL or is too long is dropped, not fatal.
    for (const QByteArray& path : {QByteArray("a/b.mp3"), QByteArray("/a\\u0000/b.mp3"),
             QByteArray("/") + QByteArray(4096, 'p')}) {
        // The NUL is written as a JSON escape, so it appears only after decoding. The long path
        // has 4097 characters with its slash. In each case the episode stays and just loses its
        // path.
        const auto dropped = PodcastStoreJsonReader::read(document(media + ",\"downloadedPath\":\"" + path + "\""));
        ASSERT_TRUE(dropped) << path.left(20).toStdString();
        EXPECT_FALSE(dropped.value().subscriptions[0].episodes[0].downloadedPath) << path.left(20).toStdString();
    }
}

// Supplies a fresh folder and the two paths derived from it. The folder must stay the first
// member, as the other two are initialised from it.
class PodcastStoreFileOnDisk : public ::testing::Test {
protected:
    QString folder = makeScratchFolder(QStringLiteral("podcasts"));
    QString storage = PodcastStoreFile::storageFilePath(folder);
    QString downloads = PodcastStoreFile::downloadsDirectoryPath(folder);
};

TEST_F(PodcastStoreFileOnDisk, LoadCleansDuplicatesForeignFeedsAndStrayDownloads)
{
    ASSERT_TRUE(QDir().mkpath(downloads + "/S"));
    const QString kept = downloads + "/S/kept.mp3";
    writeFile(kept, "audio");
    writeFile(downloads + "/S/empty.mp3", "");
    writeFile(folder + "/outside.mp3", "audio");
    ASSERT_TRUE(QFile::link(kept, downloads + "/S/link.mp3"));

    // Only "a" points to a real, non-empty file inside the downloads folder, by a detour through
    // "..". "b" lies outside, "c" is a link and "d" is empty. The second "a" repeats an id, and
    // "e" gets a media address that is not on the web.
    QList<PodcastEpisode> episodes {episode(QStringLiteral("a"), at(2001), {}, downloads + "/S/../S/kept.mp3"),
        episode(QStringLiteral("b"), at(2002), {}, folder + "/outside.mp3"),
        episode(QStringLiteral("c"), at(2003), {}, downloads + "/S/link.mp3"),
        episode(QStringLiteral("d"), at(2004), {}, downloads + "/S/empty.mp3"),
        episode(QStringLiteral("a"), at(2030)), episode(QStringLiteral("e"))};
    episodes[5].mediaURL = QUrl(QStringLiteral("file:///tmp/e.mp3"));
    // The first two addresses differ only in letter case and fragment, so they are one feed and
    // the entry saved first wins. The file address is dropped.
    const PodcastStorePayload payload = PodcastStorePayload::make({
        subscription(QStringLiteral("https://Feeds.Example.com/p#x"), QStringLiteral("second"), episodes),
        subscription(QStringLiteral("HTTPS://feeds.example.com/p"), QStringLiteral("duplicate")),
        subscription(QStringLiteral("file:///tmp/feed.xml"), QStringLiteral("local")),
        subscription(QStringLiteral("https://other.example.com/"), QStringLiteral("First")),
    });
    ASSERT_TRUE(PodcastStoreFile::writePayload(payload, storage));

    const PodcastStoreFile::LoadedList loaded = PodcastStoreFile::load(storage, downloads);
    EXPECT_TRUE(loaded.statusText.isEmpty());
    ASSERT_EQ(loaded.subscriptions.size(), 2);
    // "First" was saved last but comes first: the loaded list is ordered by title.
    EXPECT_EQ(loaded.subscriptions[0].title, QStringLiteral("First"));
    const QList<PodcastEpisode>& read = loaded.subscriptions[1].episodes;
    ASSERT_EQ(read.size(), 4);
    QStringList ids;
    for (const PodcastEpisode& e : read)
        ids.append(e.id);
    // Newest first, from 2004 down to 2001. Had the later "a" of 2030 won over the earlier one, it
    // would lead the list.
    EXPECT_EQ(ids, (QStringList {"d", "c", "b", "a"}));
    // The path comes back without the detour. The other three episodes stay in the list but lose
    // their paths.
    EXPECT_EQ(read[3].downloadedPath, std::optional<QString>(kept));
    EXPECT_FALSE(read[0].downloadedPath);
    EXPECT_FALSE(read[1].downloadedPath);
    EXPECT_FALSE(read[2].downloadedPath);
}

// A run killed after downloads moved their files into place but before the
// list was saved: the next load records each episode file whole and in its
// own folder, and nothing else.
TEST_F(PodcastStoreFileOnDisk, LoadRecordsEpisodeFilesTheSavedListMissed)
{
    using PodcastDownloadFileNames::downloadFileName;
    QList<PodcastEpisode> episodes;
    // Each id names the state of its file below. The positions matter: index 2 gets another
    // address and index 7 a saved path.
    for (const char* id : {"whole", "renamed", "unaddressed", "staged", "empty", "linked", "other type", "recorded",
             "elsewhere"})
        episodes.append(episode(QString::fromLatin1(id)));
    // An address without an extension: the answer's MIME type named the file.
    episodes[2].mediaURL = QUrl(QStringLiteral("https://cdn.example.com/get?id=unaddressed"));
    PodcastSubscription show = subscription(QStringLiteral("https://a.example.com/"), QStringLiteral("A"), episodes);
    const PodcastSubscription other = subscription(QStringLiteral("https://b.example.com/"), QStringLiteral("B"));
    // Downloads lie in a folder named after the subscription's id, so the same file name under
    // another subscription does not count.
    const QString folder = downloads + "/" + uuidString(show.id);
    const QString otherFolder = downloads + "/" + uuidString(other.id);
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(otherFolder));
    // Builds the path a download of this episode would have. Passing another title gives the name
    // it had before a title change; the id is still in it, which is how "renamed" can be found.
    const auto fileOf = [&](const char* id, const char* extension = "mp3", const char* title = nullptr) {
        const QString episodeID = QString::fromLatin1(id);
        return folder + "/"
            + downloadFileName(title ? QString::fromLatin1(title) : QStringLiteral("Title ") + episodeID, episodeID,
                QString::fromLatin1(extension));
    };

    writeFile(fileOf("whole"), "audio");
    // Its title changed after the download.
    writeFile(fileOf("renamed", "mp3", "Earlier title"), "audio");
    writeFile(fileOf("unaddressed", "m4a"), "audio");
    // Still being written: only the staging name exists.
    writeFile(folder + "/.vesk-podcast-" + makeUuidString() + ".mp3", "aud");
    writeFile(fileOf("empty"), "");
    writeFile(fileOf("whole", "ogg", "Spare"), "audio"); // an extension "whole" cannot have
    // A link is not taken, even though it leads to a whole file.
    ASSERT_TRUE(QFile::link(fileOf("whole"), fileOf("linked")));
    // The episode's address ends in ".mp3", so an "ogg" file cannot be its download.
    writeFile(fileOf("other type", "ogg"), "audio");
    writeFile(fileOf("recorded"), "audio");
    // A second candidate for an episode that already has a path; the saved path must win.
    writeFile(fileOf("recorded", "mp3", "Earlier title"), "audio");
    show.episodes[7].downloadedPath = fileOf("recorded");
    // The right name in the wrong subscription's folder.
    writeFile(otherFolder + "/" + QFileInfo(fileOf("elsewhere")).fileName(), "audio");
    // A well-formed name whose id belongs to no episode in the list.
    writeFile(folder + "/" + downloadFileName(QStringLiteral("Title gone"), QStringLiteral("gone"), "mp3"), "audio");
    ASSERT_TRUE(PodcastStoreFile::writePayload(PodcastStorePayload::make({show, other}), storage));

    const PodcastStoreFile::LoadedList loaded = PodcastStoreFile::load(storage, downloads);
    ASSERT_EQ(loaded.subscriptions.size(), 2);
    QHash<QString, QString> recorded;
    for (const PodcastEpisode& e : loaded.subscriptions[0].episodes) {
        if (e.downloadedPath)
            recorded.insert(e.id, *e.downloadedPath);
    }
    const QHash<QString, QString> expected{{"whole", fileOf("whole")}, {"renamed", fileOf("renamed", "mp3", "Earlier title")},
        {"unaddressed", fileOf("unaddressed", "m4a")}, {"recorded", fileOf("recorded")}};
    EXPECT_EQ(recorded, expected);
    // "whole", "renamed" and "unaddressed". "recorded" already had its path in the saved list and
    // is not counted.
    EXPECT_EQ(loaded.adoptedDownloads, 3);

    // Nothing to take: the list read is the list saved.
    ASSERT_TRUE(PodcastStoreFile::writePayload(PodcastStorePayload::make(loaded.subscriptions), storage));
    EXPECT_EQ(PodcastStoreFile::load(storage, downloads).adoptedDownloads, 0);
}

TEST_F(PodcastStoreFileOnDisk, UnreadableFileIsKeptAsideAndReported)
{
    // Both the primary is unreadable and no backup exists, so the load has nothing to fall back on
    // and returns an empty list with a message.
    writeFile(storage, "{ not json");
    const PodcastStoreFile::LoadedList loaded = PodcastStoreFile::load(storage, downloads);
    EXPECT_TRUE(loaded.subscriptions.isEmpty());
    EXPECT_EQ(loaded.statusText, QStringLiteral("The podcast list could not be read; a copy was kept."));

    // Two saves later the unreadable bytes still exist somewhere in the folder.
    const auto save = PodcastStorePayload::make({subscription(QStringLiteral("https://a.example.com/"), "A")});
    // Saving twice would push the bytes out if they were held only where the next saves write.
    ASSERT_TRUE(PodcastStoreFile::writePayload(save, storage));
    ASSERT_TRUE(PodcastStoreFile::writePayload(save, storage));
    bool found = false;
    // Hidden files are searched as well, since the test does not fix the name of the copy, only
    // that its content is unchanged.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile file(folder + "/" + name);
        if (file.open(QIODevice::ReadOnly) && file.readAll() == "{ not json")
            found = true;
    }
    EXPECT_TRUE(found);
}

TEST_F(PodcastStoreFileOnDisk, DamagedPrimaryFallsBackToBackup)
{
    const auto first = PodcastStorePayload::make({subscription(QStringLiteral("https://a.example.com/"), "Kept")});
    // Both saves carry the same list, so the backup holds "Kept" whichever of them it comes from.
    ASSERT_TRUE(PodcastStoreFile::writePayload(first, storage));
    ASSERT_TRUE(PodcastStoreFile::writePayload(first, storage));
    // Valid JSON with an unsupported version: a document the reader refuses is treated like a
    // damaged one.
    writeFile(storage, "{\"version\":2,\"subscriptions\":[]}");
    const PodcastStoreFile::LoadedList loaded = PodcastStoreFile::load(storage, downloads);
    ASSERT_EQ(loaded.subscriptions.size(), 1);
    EXPECT_EQ(loaded.subscriptions[0].title, QStringLiteral("Kept"));
    // The load also repaired the primary file, so it can be read again without the backup.
    EXPECT_TRUE(PodcastStoreJsonReader::read(*VeskAtomicPersistence::readBoundedFile(storage, 1 << 24)));
}

TEST(PodcastStoreFile, TextBudgetCountsToTheByte)
{
    const qsizetype budget = 16 * 1024 * 1024;
    PodcastSubscription s = subscription(QStringLiteral("https://a.example.com/"), QStringLiteral("t"));
    // Cleared so that the only texts left to count are the feed title "t", the episode id "i", the
    // episode title "x" and the summary.
    s.author.clear();
    PodcastEpisode e = episode(QStringLiteral("i"));
    e.title = QStringLiteral("x");
    // The three one-letter texts and this summary add up to exactly 16,777,216 bytes, which still
    // fits. The characters are ASCII, so each takes one byte, and the one added below tips it
    // over.
    e.summary = QString(budget - 3, QLatin1Char('s'));
    s.episodes = {e};
    EXPECT_FALSE(PodcastStoreFile::exceedsTextBudget({s}));
    s.episodes[0].summary += QLatin1Char('s');
    EXPECT_TRUE(PodcastStoreFile::exceedsTextBudget({s}));
}

// An over-large list used to fail every save for good; the oldest summaries
// now make way, and only a list that cannot fit at all fails.
TEST_F(PodcastStoreFileOnDisk, OversizedSaveDropsOldestSummariesFirst)
{
    // 450 summaries of 40000 characters are about 1.2 MB over: some 31 go.
    QList<PodcastEpisode> episodes;
    // The years run from 1500 to 1949, one per episode, so the order in which summaries are
    // dropped has no ties.
    for (int i = 0; i < 450; ++i)
        episodes.append(episode(QString::number(i), at(1500 + i), QString(40000, QLatin1Char('s'))));
    episodes.append(episode(QStringLiteral("undated"), std::nullopt, QStringLiteral("undated summary")));
    const auto payload
        = PodcastStorePayload::make({subscription(QStringLiteral("https://a.example.com/"), "A", episodes)});
    ASSERT_TRUE(PodcastStoreFile::exceedsTextBudget(payload.subscriptions));
    ASSERT_TRUE(PodcastStoreFile::writePayload(payload, storage));
    const PodcastStoreFile::LoadedList loaded = PodcastStoreFile::load(storage, downloads);
    ASSERT_EQ(loaded.subscriptions.size(), 1);
    int dropped = 0;
    // Start values outside the range of years, so the first dropped and the first kept summary
    // replace them.
    int newestDropped = 0, oldestKept = 9999;
    for (const PodcastEpisode& e : loaded.subscriptions[0].episodes) {
        if (!e.publishedAt) {
            // An episode without a date counts as older than any dated one, so its summary goes
            // even though it is short. It is left out of the count.
            EXPECT_TRUE(e.summary.isEmpty());
            continue;
        }
        const int year = e.publishedAt->date().year();
        if (e.summary.isEmpty()) {
            ++dropped;
            newestDropped = std::max(newestDropped, year);
        } else {
            oldestKept = std::min(oldestKept, year);
        }
    }
    // 450 times 40,000 is 18,000,000, which is 1,222,784 over the budget, or 30.6 summaries, so at
    // least 31 must go. The upper bound allows for the other texts but catches a save that drops
    // far more than needed.
    EXPECT_GE(dropped, 31);
    EXPECT_LT(dropped, 40);
    // A clean cut by date: no summary is lost while an older one is kept.
    EXPECT_LT(newestDropped, oldestKept);

    // A list with no summaries to give up. The paths alone come to 1000 times 5 times 4096, or
    // 20,480,000 characters, so the save has to fail with a message.
    PodcastSubscription hopeless = subscription(QStringLiteral("https://b.example.com/"), QString(4096, 'x'));
    PodcastEpisode e = episode(QStringLiteral("e"));
    e.downloadedPath = QStringLiteral("/") + QString(4095, QLatin1Char('p'));
    hopeless.episodes = QList<PodcastEpisode>(5, e);
    QList<PodcastSubscription> many(1000, hopeless);
    const VeskStatus failed = PodcastStoreFile::writePayload(PodcastStorePayload::make(many), storage);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error().message, QStringLiteral("The podcast list is too large to be saved."));
}
