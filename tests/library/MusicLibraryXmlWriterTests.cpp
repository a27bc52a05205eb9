/*
 * Exports small libraries to a property list through MusicLibraryStore and judges the file from
 * several sides. A fixture seeds the store from a JSON file, runs the asynchronous export and
 * hands back its status, so a test first checks that status and then the written file. Content is
 * checked by python3's plistlib and xmllint, then by the project's own reader, whose result is
 * imported into the same store. Persistent IDs and file locations are also tested directly on the
 * writer, without a store.
 */
#include "LibraryTestData.h"

#include <library/JSONMusicLibraryRepository.h>
#include <library/LibraryLimits.h>
#include <library/MusicLibraryJsonWriter.h>
#include <library/MusicLibraryStore.h>
#include <library/MusicLibraryXmlReader.h>
#include <library/MusicLibraryXmlWriter.h>

#include <support/QtTestPrinters.h>
#include <support/TestSupport.h>
#include <support/ToolProcess.h>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Members initialise in declaration order: destination is built from folder, so folder has to stay
// above it.
struct WriterFixture {
    QString folder = makeScratchFolder(QStringLiteral("xml-export"));
    QString destination = folder + QStringLiteral("/Library.xml");
    std::unique_ptr<MusicLibraryStore> store;
    QObject context;

    // The snapshot reaches the store by way of a JSON file on disk, so a test's records pass
    // through the repository's loading before they are exported.
    explicit WriterFixture(const MusicLibrarySnapshot& snapshot)
    {
        const QString path = folder + QStringLiteral("/MusicLibrary.json");
        writeFile(path, MusicLibraryJsonWriter::write(snapshot).value());
        store = std::make_unique<MusicLibraryStore>(std::make_shared<JSONMusicLibraryRepository>(path, kMaxLibraryFileBytes));
    }

    VeskStatus exportNow(std::stop_token stop = {})
    {
        // Stays empty until the callback runs, which is what the wait below tests. An export that
        // does not report in time becomes a failed status, so the test fails instead of hanging.
        std::optional<VeskStatus> outcome;
        store->exportMusicXML(destination, stop, &context, [&](VeskStatus s) { outcome = s; });
        if (!waitUntil([&] { return outcome.has_value(); }))
            return VeskError::generic(QStringLiteral("The export did not finish."));
        return *outcome;
    }
};

// python3's plistlib, an independent reader, checks `script` against the
// document it loaded as `plist`; the exit code tells.
int checkWithPlistlib(const QString& path, const QString& script)
{
    // With -c, the first argument after the script is sys.argv[1], here the path. A failed assert
    // makes python3 exit with a nonzero code. The script is appended after a newline, so its first
    // line must not be indented.
    return runTool(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import plistlib, sys, datetime\nplist = plistlib.load(open(sys.argv[1], 'rb'))\n") + script,
         path});
}

} // namespace

TEST(MusicLibraryXmlWriter, PersistentIDsAreFnv1a)
{
    // FNV-1a over no bytes leaves its 64-bit starting value unchanged, so this case pins the
    // start; the next one adds a single round of xor and multiply. Both are compared as 16
    // uppercase hex digits.
    EXPECT_EQ(MusicLibraryXmlWriter::persistentID(QString()), "CBF29CE484222325");
    EXPECT_EQ(MusicLibraryXmlWriter::persistentID(QStringLiteral("a")), "AF63DC4C8601EC8C");
}

// Plain standard paths take a short way to their URL; every path must come out
// as the general URL encoding writes it.
TEST(MusicLibraryXmlWriter, LocationsAreStandardizedEncodedFileURLs)
{
    // The output is XML text as well as a URL: & is legal in a URL path and only becomes &amp;,
    // while < and > are percent-encoded. A raw %, # or ? would read as an escape, a fragment or a
    // query. Dot segments, doubled slashes and a trailing slash go, but names that merely start
    // with dots, such as ..x, stay.
    const QList<std::pair<QString, QByteArray>> cases{
        {QStringLiteral("/m/Artist 1/01 Song-x_y~z.flac"), "file:///m/Artist%201/01%20Song-x_y~z.flac"},
        {QStringLiteral("/m/./a/../b.flac"), "file:///m/b.flac"},
        {QStringLiteral("/m//b.flac"), "file:///m/b.flac"},
        {QStringLiteral("/m/b/"), "file:///m/b"},
        {QStringLiteral("/m/a&b <c>.flac"), "file:///m/a&amp;b%20%3Cc%3E.flac"},
        {QStringLiteral("/m/caf\u00e9%#?.flac"), "file:///m/caf%C3%A9%25%23%3F.flac"},
        {QStringLiteral("/m/.hidden/..x"), "file:///m/.hidden/..x"},
    };
    for (const auto& [path, expected] : cases) {
        // appendLocation adds to what the buffer holds, so each case needs a fresh one.
        QByteArray out;
        MusicLibraryXmlWriter::appendLocation(out, path);
        EXPECT_EQ(out, expected) << path.toStdString();
    }
}

TEST(MusicLibraryXmlWriter, EmptyLibraryWritesTheRootKeys)
{
    WriterFixture f({});
    ASSERT_TRUE(f.exportNow().ok());
    // Comparing the sorted key lists makes an additional key fail as well as a missing one,
    // whatever order the keys are written in.
    EXPECT_EQ(checkWithPlistlib(f.destination,
                  QStringLiteral("assert sorted(plist) == sorted(['Major Version', 'Minor Version', 'Application Version',"
                                 " 'Features', 'Show Content Ratings', 'Music Folder', 'Tracks', 'Playlists']), plist\n"
                                 "assert plist['Tracks'] == {} and plist['Playlists'] == []\n"
                                 "assert plist['Features'] == 5 and plist['Show Content Ratings'] is True\n"
                                 "assert plist['Music Folder'].startswith('file:///') and plist['Music Folder'].endswith('/Music/')\n")),
        0);
}

// plistlib and xmllint accept the export, with the values the format asks
// for; reading it back and importing it into the same library changes
// nothing.
TEST(MusicLibraryXmlWriter, ExportIsReadByOthersAndRoundTrips)
{
    MusicLibrarySnapshot snapshot;
    LibraryTrackRecord a = makeRecord(QStringLiteral("/m/a b/caf\u00e9 & <x>.flac"), QStringLiteral("Title \U0001F3B5"));
    // Ratings beyond both ends are tried: the script expects this 7 as 100 and the -1 of b as 0.
    a.rating = 7;
    a.albumArtist = QStringLiteral("AA");
    a.year = 1999;
    a.isCompilation = true;
    // A date before 1970 has a negative Unix time, which the export must carry through.
    a.lastPlayed = utc(1960, 5, 6, 7, 8, 9);
    // An XML parser turns a raw CR LF into a single LF, so the script gets both characters back
    // only if the CR is written as a character reference.
    a.comment = QStringLiteral("line\r\nbreak");
    LibraryTrackRecord b = makeRecord(QStringLiteral("/m/b.flac"), QStringLiteral("B"));
    b.rating = -1;
    // XML 1.0 allows neither U+0001 nor U+FFFF, even as a reference; each is expected back as
    // U+FFFD.
    LibraryTrackRecord c = makeRecord(QStringLiteral("/m/c.flac"), QStringLiteral("C\u0001\uFFFF"));
    snapshot.tracks = {a, b, c};
    // The manual playlist names a missing track and repeats b, so its four entries must export as
    // b, a. The smart rule looks for a lower-case c and must find only the third record, whose
    // title has a capital C.
    snapshot.playlists = {makeManual(QStringLiteral("Mix"), {b.id, a.id, QStringLiteral("/m/gone.flac"), b.id}),
        makeSmart(QStringLiteral("Smart"), {makeRule(SmartPlaylistField::title, SmartPlaylistComparison::contains, QStringLiteral("c"))})};
    WriterFixture f(snapshot);
    ASSERT_TRUE(f.exportNow().ok());

    // The --nonet option keeps xmllint from fetching a DTD over the network.
    EXPECT_EQ(runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--nonet"), f.destination}), 0);
    // The doubled backslashes leave the escapes for Python to decode. Its Location has a plain &
    // because plistlib has already undone the XML escaping.
    const QString script = QStringLiteral(
        "t = plist['Tracks']\n"
        "assert sorted(t) == ['1', '2', '3'], t\n"
        "a, b = t['1'], t['2']\n"
        "assert a['Track ID'] == 1 and a['Name'] == 'Title \\U0001F3B5', a['Name']\n"
        "assert t['3']['Name'] == 'C\\ufffd\\ufffd', t['3']['Name']\n"
        "assert a['Rating'] == 100 and b['Rating'] == 0\n"
        "assert a['Location'] == 'file:///m/a%20b/caf%C3%A9%20&%20%3Cx%3E.flac', a['Location']\n"
        "assert a['Album Artist'] == 'AA' and 'Album Artist' not in b\n"
        "assert a['Year'] == 1999 and a['Compilation'] is True and a['Comments'] == 'line\\r\\nbreak'\n"
        "assert a['Play Date UTC'] == datetime.datetime(1960, 5, 6, 7, 8, 9), a['Play Date UTC']\n"
        "assert a['Kind'] == 'FLAC' and len(a['Persistent ID']) == 16\n"
        "for key in ['Name', 'Artist', 'Album', 'Genre', 'Composer', 'Play Count', 'Date Added']:\n"
        "    assert key in b, key\n"
        "p = plist['Playlists']\n"
        "assert [x['Name'] for x in p] == ['Mix', 'Smart'], p\n"
        "ids = [i['Persistent ID'] for i in p[0]['Playlist Items']]\n"
        "assert ids == [b['Persistent ID'], a['Persistent ID']], ids\n"
        "assert [i['Persistent ID'] for i in p[1]['Playlist Items']] == [t['3']['Persistent ID']]\n"
        "assert p[0]['All Items'] is True and 'Folder' not in p[0]\n");
    EXPECT_EQ(checkWithPlistlib(f.destination, script), 0);

    const auto library = MusicLibraryXmlReader::parseMusicLibraryXML(f.destination);
    ASSERT_TRUE(library.ok()) << library.error().message.toStdString();
    ASSERT_EQ(library->tracks.size(), 3);
    EXPECT_EQ(library->tracks[0].url.toLocalFile(), a.path);
    // The records and the manual playlist stay as they are (but for the
    // replaced characters); the smart playlist comes back as a manual one
    // beside it.
    const LibraryRecordList before = f.store->tracks();
    f.store->applyMusicXMLImport(library->tracks, library->playlists);
    EXPECT_EQ(f.store->tracks().toList().mid(0, 2), before.toList().mid(0, 2));
    EXPECT_EQ(f.store->tracks()[2].title, QStringLiteral("C\uFFFD\uFFFD"));
    ASSERT_EQ(f.store->playlists().size(), 3);
    EXPECT_EQ(f.store->playlists()[0].trackIDs, QList<QString>({b.id, a.id}));
    // The first import has already stored the replaced title, so importing the same tracks and the
    // manual playlist again must count as no change.
    const qint64 revision = f.store->revision();
    f.store->applyMusicXMLImport(library->tracks, library->playlists.mid(0, 1));
    EXPECT_EQ(f.store->revision(), revision);
}

TEST(MusicLibraryXmlWriter, CancelledExportLeavesTheDestination)
{
    WriterFixture f({});
    // Existing content shows that a cancelled export neither replaces, truncates nor removes the
    // file.
    writeFile(f.destination, "before");
    std::stop_source stop;
    // The stop is requested before the export begins, so the outcome does not depend on timing.
    stop.request_stop();
    const VeskStatus status = f.exportNow(stop.get_token());
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().isCancelled());
    EXPECT_EQ(readFile(f.destination), "before");
}
