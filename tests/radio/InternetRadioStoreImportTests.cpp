/*
 * Checks the import of playlist files into the radio store. The store reads the files in the
 * background, merges their stations into its list by stream address and reports the end through a
 * callback. The merge goes file by file, so a cancel or a refused file keeps what the files before
 * it brought. The result counts only stations that are new and those that a full list had no place
 * for; updates to known stations appear in neither number.
 */
#include "RadioStoreFixture.h"

#include <playlistformats/RadioPlaylistParser.h>
#include <radio/RadioStationFile.h>

#include <QFile>

using namespace vesk;
using vesk::test::RadioStoreTest;
using vesk::test::station;

namespace {

class RadioImportTest : public RadioStoreTest {
protected:
    // The file closes when the function returns, so the text is complete on disk before an import
    // can open it. A failed open is checked with EXPECT_TRUE because ASSERT_TRUE cannot be used in
    // a function that returns a value.
    QUrl writePlaylist(const QString& name, const QByteArray& text)
    {
        QFile file(m_folder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return QUrl::fromLocalFile(file.fileName());
    }

    // Runs an import to its end; `onStart` runs once it has started.
    std::optional<VeskResult<RadioPlaylistImportResult>> import(InternetRadioStore& store, const QList<QUrl>& files,
        std::stop_source stop = {})
    {
        // Stays empty until the callback has run. If the wait ends without it, the caller gets an
        // empty optional, which is why the tests check the outer value before they look at the
        // result.
        std::optional<VeskResult<RadioPlaylistImportResult>> outcome;
        store.importPlaylistFiles(files, stop.get_token(), [&](VeskResult<RadioPlaylistImportResult> result) {
            outcome = std::move(result);
        });
        EXPECT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
        return outcome;
    }

    // The pointer leads into the list of the store, so use it only until the next change to that
    // store. QUrl lowers the case of the host, so the spelling of the host does not matter here,
    // but a fragment does.
    const InternetRadioStation* find(const InternetRadioStore& store, const QString& url) const
    {
        for (const auto& s : store.stations()) {
            if (s.streamURL == QUrl(url))
                return &s;
        }
        return nullptr;
    }
};

} // namespace

TEST_F(RadioImportTest, MergesByStreamAndKeepsWhatTheUserAndTheListKnew)
{
    auto store = makeStore();
    auto known = station(QStringLiteral("Known"), QStringLiteral("http://radio.example/known"));
    known.homepageURL = QUrl(QStringLiteral("https://radio.example/"));
    known.country = QStringLiteral("Norway");
    known.tags = { QStringLiteral("Jazz") };
    known.codec = QStringLiteral("AAC");
    known.bitrateKbps = 96;
    store->add(known);
    store->toggleFavorite(known.id);
    store->assignPreset(3, known.id);
    // A copy, because the import changes the entry it is compared with.
    const InternetRadioStation before = store->stations().first();

    // Holds a known stream with its host in another case, one new stream listed twice, and two
    // lines that cannot become stations: a relative path and an ftp address.
    const QUrl list = writePlaylist(QStringLiteral("a.m3u"),
        "#EXTM3U\n#EXTINF:-1,Renamed\nhttp://RADIO.example/known\n"
        "#EXTINF:-1,First\nhttp://new.example/s\n#EXTINF:-1,Later\nhttp://new.example/s#again\n"
        "relative.mp3\nftp://new.example/no\n");
    const QUrl nothing = writePlaylist(QStringLiteral("b.txt"), "just words\n");
    const qint64 revision = store->revision();
    // A text file without any address and a remote address do not fail the import; they simply add
    // nothing.
    auto first = import(*store, {list, nothing, QUrl(QStringLiteral("https://remote.example/list.m3u"))});
    ASSERT_TRUE(first && first->ok());
    // Only the stream at new.example is new. The known one is merged, its repeat falls together
    // with it, and the two unusable lines do not count as left out either.
    EXPECT_EQ((*first)->addedCount, 1);
    EXPECT_EQ((*first)->notAddedCount, 0);
    // One sorted change, announced once.
    EXPECT_EQ(store->revision(), revision + 1);
    ASSERT_EQ(store->stations().size(), 2);

    const InternetRadioStation* merged = find(*store, QStringLiteral("http://RADIO.example/known"));
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->id, before.id);
    EXPECT_EQ(merged->dateAdded, before.dateAdded);
    EXPECT_TRUE(merged->isFavorite);
    EXPECT_EQ(merged->presetNumber, 3);
    EXPECT_EQ(merged->name, QStringLiteral("Renamed"));
    // A bare playlist line knows nothing of these: they stay.
    EXPECT_EQ(merged->homepageURL, before.homepageURL);
    EXPECT_EQ(merged->country, QStringLiteral("Norway"));
    EXPECT_EQ(merged->tags, QStringList { QStringLiteral("Jazz") });
    EXPECT_EQ(merged->codec, QStringLiteral("AAC"));
    EXPECT_EQ(merged->bitrateKbps, 96);
    EXPECT_EQ(store->stations().first().id, before.id);  // the favourite leads

    // One stream listed twice (the second time with a fragment): the later
    // title names it.
    const InternetRadioStation* added = find(*store, QStringLiteral("http://new.example/s#again"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name, QStringLiteral("Later"));

    // Again: nothing new, even though a name changes.
    const QUrl renamed = writePlaylist(QStringLiteral("c.pls"), "[playlist]\nFile1=http://new.example/s\nTitle1=x\n");
    auto again = import(*store, {list, renamed});
    ASSERT_TRUE(again && again->ok());
    EXPECT_EQ((*again)->addedCount, 0);

    // An import without files still reports success through the callback and must not count as a
    // change.
    const qint64 untouched = store->revision();
    auto empty = import(*store, {});
    ASSERT_TRUE(empty && empty->ok());
    EXPECT_EQ((*empty)->addedCount, 0);
    EXPECT_EQ(store->revision(), untouched);
}

TEST_F(RadioImportTest, ReadsTheFirst256FilesAndCountsWhatAFullListLeftOut)
{
    auto store = makeStore();
    QList<QUrl> files;
    // Each file brings one station of its own, so the number added equals the number of files
    // read: 256 of the 257.
    for (int i = 0; i < 257; ++i)
        files << writePlaylist(QStringLiteral("%1.m3u").arg(i), QStringLiteral("http://many.example/%1\n").arg(i).toUtf8());
    auto many = import(*store, files);
    ASSERT_TRUE(many && many->ok());
    EXPECT_EQ((*many)->addedCount, 256);

    QList<InternetRadioStation> saved;
    // Leaves the saved list one short of its limit, so exactly one new station still fits.
    for (int i = 0; i < RadioStationFile::kMaximumStations - 1; ++i)
        saved << station(QString::number(i), QStringLiteral("http://full.example/%1").arg(i));
    ASSERT_TRUE(RadioStationFile::write(saved, filePath()).ok());
    auto full = makeStore();
    // The first address takes the last place. The second and third find none, and the repeated
    // third is counted once, which makes 2. The last address is already in the list and needs no
    // place, so its new title is still taken over.
    const QUrl news = writePlaylist(QStringLiteral("news.m3u"),
        "http://news.example/1\nhttp://news.example/2\nhttp://news.example/3\nhttp://news.example/3\n"
        "#EXTINF:-1,Still merged\nhttp://full.example/5\n");
    auto outcome = import(*full, {news});
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ((*outcome)->addedCount, 1);
    EXPECT_EQ((*outcome)->notAddedCount, 2);
    EXPECT_EQ((*outcome)->notAddedMessage(),
        QStringLiteral("2 stations were not added because the list already holds 10,000 stations."));
    EXPECT_EQ(full->stations().size(), RadioStationFile::kMaximumStations);
    ASSERT_TRUE(find(*full, QStringLiteral("http://full.example/5")));
    EXPECT_EQ(find(*full, QStringLiteral("http://full.example/5"))->name, QStringLiteral("Still merged"));
}

// Quitting (a cancel, then the immediate save) in the middle of an import
// of several files keeps what the first file brought, although the last
// delayed save already wrote the list under the generation it had then.
TEST_F(RadioImportTest, QuitDuringAnImportSavesWhatWasMergedSoFar)
{
    auto store = makeStore();
    store->add(station(QStringLiteral("Old"), QStringLiteral("http://old.example/s")));
    ASSERT_TRUE(test::waitUntil([&] { return store->completedWriteCount() == 1; }));

    const QUrl small = writePlaylist(QStringLiteral("small.m3u"), "http://first.example/a\nhttp://first.example/b\n");
    // Files that take a while to parse, so the import is still reading.
    QByteArray slowText;
    // These lines carry titles but no address, so the slow files cost time and never add a
    // station.
    for (int i = 0; i < RadioPlaylistParser::kMaximumLines; ++i)
        slowText += "#EXTINF:-1,a title that is not used in the end\n";
    QList<QUrl> files {small};
    for (int i = 0; i < 4; ++i)
        files << writePlaylist(QStringLiteral("slow%1.m3u").arg(i), slowText);

    // The import helper cannot be used here: it returns only when the import has ended, and this
    // test has to act while it is still running.
    std::stop_source stop;
    std::optional<VeskResult<RadioPlaylistImportResult>> outcome;
    store->importPlaylistFiles(files, stop.get_token(), [&](VeskResult<RadioPlaylistImportResult> result) {
        outcome = std::move(result);
    });
    // Three stations are the old one and the two from the small file, so the first file has been
    // merged and only the slow ones remain.
    ASSERT_TRUE(test::waitUntil([&] { return store->stations().size() == 3; }));
    stop.request_stop();
    store->saveNow();

    // The file is read before the outcome is awaited, so it shows what saveNow itself left on
    // disk.
    QStringList written;
    for (const auto& s : RadioStationFile::load(filePath()))
        written << s.streamURL.toString();
    EXPECT_TRUE(written.contains(QStringLiteral("http://first.example/a")));
    EXPECT_TRUE(written.contains(QStringLiteral("http://first.example/b")));

    // A cancelled import still calls back, with an error that says it was cancelled.
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }));
    ASSERT_FALSE(outcome->ok());
    EXPECT_TRUE(outcome->error().isCancelled());
    // The stations merged before the cancel stay, in list order.
    EXPECT_EQ(store->stations().size(), 3);
    // Sorts a copy and compares: the two are equal only if the store already held its list in
    // order.
    auto sorted = store->stations();
    sortRadioStations(sorted);
    EXPECT_EQ(sorted, store->stations());
}

// A file the XML reader refuses ends the import with its reason; what the
// files before it added stays, and the files after it are not read.
TEST_F(RadioImportTest, ARefusedFileEndsTheImportWithItsReason)
{
    auto store = makeStore();
    const QUrl before = writePlaylist(QStringLiteral("a.m3u"), "http://before.example/s\n");
    // Declares an entity and uses it as the host of the stream. Had the reader expanded it, a
    // station at refused.example would appear in the list, which is checked below.
    const QUrl refused = writePlaylist(QStringLiteral("b.xspf"),
        "<?xml version=\"1.0\"?><!DOCTYPE playlist [<!ENTITY h \"refused.example\">]><playlist><trackList>"
        "<track><location>http://&h;/s</location></track></trackList></playlist>");
    const QUrl after = writePlaylist(QStringLiteral("c.m3u"), "http://after.example/s\n");
    auto outcome = import(*store, {before, refused, after});
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(outcome->error().message,
        QStringLiteral("The XSPF playlist is not valid XML (line 1: XML entity declarations are not allowed)."));
    EXPECT_TRUE(find(*store, QStringLiteral("http://before.example/s")));
    EXPECT_FALSE(find(*store, QStringLiteral("http://refused.example/s")));
    EXPECT_FALSE(find(*store, QStringLiteral("http://after.example/s")));
}
