/*
 * Checks how a music library stored as an XML property list becomes track and playlist imports,
 * and which input is refused with what message. Ordinary documents are written as Python literals
 * and encoded through python3, so they arrive as plistlib spells them; documents it would not
 * write are put together as bytes. Both mostly go through a scratch file into
 * parseMusicLibraryXML, and the tests compare the returned lists or the error. A well-formed list
 * of the wrong shape gives an empty import, while broken XML gives an error.
 */
#include "LibraryTestData.h"
#include "PlistTestFiles.h"

#include <library/MusicLibraryXmlReader.h>

#include <core/VeskTaskContext.h>

#include <support/QtTestPrinters.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <functional>
#include <unistd.h>

using namespace vesk;
using namespace vesk::test;
using namespace vesk::MusicLibraryXmlReader;

namespace {

// Finds a track by its path, so the tests need not know the order of the list. The pointer leads
// into the given library and is good only while that lives unchanged; nullptr means no track has
// the path.
const MusicXMLTrackImport* trackAt(const MusicXMLLibraryImport& library, const QString& path)
{
    for (const MusicXMLTrackImport& track : library.tracks) {
        if (track.url.toLocalFile() == path)
            return &track;
    }
    return nullptr;
}

// The literal is Python source, and options is handed on to the writer, as with "sort_keys=False".
// If python3 fails, the caller gets an error result, so its own check of ok() reports the cause.
VeskResult<MusicXMLLibraryImport> readPython(const QString& literal, const QString& options = {})
{
    const QString path = makeScratchFolder(QStringLiteral("xml")) + QStringLiteral("/Library.xml");
    if (!writePlistWithPython(literal, path, options))
        return VeskError::generic(QStringLiteral("python3 could not write the fixture."));
    return parseMusicLibraryXML(path);
}

QString plistDocument(const QByteArray& body)
{
    return QString::fromUtf8(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n" + body + "\n</plist>\n");
}

// Writes the bytes untouched, for documents whose encoding or structure is itself under test.
VeskResult<MusicXMLLibraryImport> readBytes(const QByteArray& bytes)
{
    const QString path = makeScratchFolder(QStringLiteral("xml")) + QStringLiteral("/Library.xml");
    writeFile(path, bytes);
    return parseMusicLibraryXML(path);
}

} // namespace

// Every key the reader takes, each value type plistlib writes, and the
// conversions; one track per case, found by its location.
TEST(MusicLibraryXmlReader, ReadsEachKeyAndValueType)
{
    // keys is a piece of a Python dict that is placed behind the track's location; check receives
    // the track that was read from it.
    struct Case {
        const char* keys;
        std::function<void(const MusicXMLTrackImport&)> check;
    };
    // Positions matter: case 0 becomes key "k0" with the file /m/0.mp3, and so on. The last check
    // of this test needs case 1 to stay without a "Track ID".
    const std::vector<Case> cases = {
        {"'Track ID': 7, 'Persistent ID': 'ABC', 'Name': '  Song \\n', 'Artist': 'A', 'Album Artist': 'AA', "
         "'Album': 'Al', 'Genre': 'G', 'Composer': 'C', 'Lyricist': 'L', 'Work': 'W', 'Lyrics': 'Ly', "
         "'Barcode': 'B', 'Sort Name': 'SN', 'Sort Artist': 'SA', 'Sort Album': 'SAl', 'Size': 5000000000",
         [](const MusicXMLTrackImport& t) {
             // Ids are kept as text, so the integer 7 reads as "7".
             EXPECT_EQ(t.sourceTrackID, "7");
             EXPECT_EQ(t.persistentID, "ABC");
             // The name ends in a real line break, which is trimmed along with the spaces.
             EXPECT_EQ(t.title, "Song");
             EXPECT_EQ(t.artist, "A");
             EXPECT_EQ(t.albumArtist, "AA");
             EXPECT_EQ(t.album, "Al");
             EXPECT_EQ(t.genre, "G");
             EXPECT_EQ(t.composer, "C");
             EXPECT_EQ(t.lyricist, "L");
             EXPECT_EQ(t.work, "W");
             EXPECT_EQ(t.lyrics, "Ly");
             EXPECT_EQ(t.barcode, "B");
             EXPECT_EQ(t.sortTitle, "SN");
             EXPECT_EQ(t.sortArtist, "SA");
             EXPECT_EQ(t.sortAlbum, "SAl");
         }},
        // Numbers as text, texts as numbers, booleans as numbers.
        {"'Name': 12.5, 'Artist': True, 'Album': '   ', 'Year': ' +1999 ', 'Track Number': 3.9, "
         "'Track Count': -3.9, 'Disc Number': True, 'Disc Count': '2x', 'BPM': 120, 'Play Count': '9223372036854775807'",
         [](const MusicXMLTrackImport& t) {
             EXPECT_EQ(t.title, "12.5");
             EXPECT_EQ(t.artist, "1");
             // A text of nothing but spaces counts as absent, not as an empty album.
             EXPECT_FALSE(t.album);
             EXPECT_EQ(t.year, 1999);
             EXPECT_EQ(t.trackNumber, 3);
             // Fractions are cut towards zero: 3.9 gives 3 and -3.9 gives -3, not -4.
             EXPECT_EQ(t.trackCount, -3);
             EXPECT_EQ(t.discNumber, 1);
             // A text must be a number as a whole; "2x" does not pass as 2.
             EXPECT_FALSE(t.discCount);
             EXPECT_EQ(t.bpm, 120);
             // The largest signed 64-bit value must come through exactly. A detour through double
             // would round it up to 2^63, which no longer fits.
             EXPECT_EQ(t.playCount, std::numeric_limits<qint64>::max());
         }},
        // Beyond 64 bits, NaN, infinities and data read as absent; so do
        // values of the wrong type.
        {"'Year': 2**64 - 1, 'Track Number': '99999999999999999999', 'Play Count': float('nan'), "
         "'Start Time': float('inf'), 'Stop Time': '1e400', 'BPM': 1e300, 'Name': b'bytes', 'Artist': [1], "
         "'Album': {'x': 1}, 'Genre': datetime.datetime(2001, 2, 3), 'Rating': float('-inf'), "
         "'Volume Adjustment': 2**63",
         [](const MusicXMLTrackImport& t) {
             // 2^64 - 1 fits an unsigned number but not the signed 64-bit range used here.
             EXPECT_FALSE(t.year);
             EXPECT_FALSE(t.trackNumber);
             EXPECT_FALSE(t.playCount);
             EXPECT_FALSE(t.startTime);
             // The text is a number too large for a double, so it is absent just like the infinity
             // in the start time.
             EXPECT_FALSE(t.endTime);
             // Finite, but far beyond 64 bits, so it must be rejected before the conversion to an
             // integer.
             EXPECT_FALSE(t.bpm);
             EXPECT_FALSE(t.title);
             EXPECT_FALSE(t.artist);
             EXPECT_FALSE(t.album);
             EXPECT_FALSE(t.genre);
             EXPECT_FALSE(t.rating);
             // One more than the largest signed 64-bit value.
             EXPECT_FALSE(t.customVolume);
         }},
        {"'Rating': 100, 'Volume Adjustment': 0, 'Start Time': 1500, 'Stop Time': -1, 'Compilation': 'Yes ', 'Loved': True",
         [](const MusicXMLTrackImport& t) {
             // The source counts 20 points for a star: 100 / 20 = 5.
             EXPECT_EQ(t.rating, 5);
             // No adjustment means a factor of 1.0, which is a value of its own and differs from
             // an absent volume.
             EXPECT_EQ(t.customVolume, 1.0);
             // Times come in milliseconds and are kept in seconds: 1500 gives 1.5. The negative
             // stop time is raised to 0.
             EXPECT_EQ(t.startTime, 1.5);
             EXPECT_EQ(t.endTime, 0.0);
             EXPECT_EQ(t.isCompilation, true);
             EXPECT_EQ(t.isFavorite, true);
         }},
        {"'Rating': 50, 'Volume Adjustment': 255, 'Compilation': 'maybe', 'Favorite': 'no'",
         [](const MusicXMLTrackImport& t) {
             // 50 / 20 is 2.5, and the half rounds up to 3.
             EXPECT_EQ(t.rating, 3);
             EXPECT_EQ(t.customVolume, 2.0);
             // An unknown word leaves the value absent rather than false, so an import cannot
             // clear a flag by accident.
             EXPECT_FALSE(t.isCompilation);
             // "Favorite" is used here because the track has no "Loved" key.
             EXPECT_EQ(t.isFavorite, false);
         }},
        {"'Rating': 9, 'Volume Adjustment': -255, 'Compilation': 0.0, 'Loved': 'x', 'Favorite': True",
         [](const MusicXMLTrackImport& t) {
             // 9 / 20 is 0.45, which rounds to 0. The rating is still present, unlike one that was
             // never given.
             EXPECT_EQ(t.rating, 0);
             // 0.2512 is 10^(-12/20), so the lowest usual adjustment, -255, matches a cut of 12
             // dB. At the other end 255 would be a factor of nearly 4, which is why the earlier
             // case expects the cap of 2.0.
             EXPECT_NEAR(*t.customVolume, 0.2512, 1e-4);
             EXPECT_EQ(t.isCompilation, false);
             EXPECT_FALSE(t.isFavorite); // "Favorite" is not consulted while "Loved" is present
         }},
        {"'Rating': -20, 'Volume Adjustment': 128", [](const MusicXMLTrackImport& t) {
             EXPECT_EQ(t.rating, 0);
             // On the same scale 128 comes to about 2.0007, just over the cap, so exactly 2.0 is
             // expected.
             EXPECT_EQ(t.customVolume, 2.0);
         }},
        {"'Rating': 255, 'Volume Adjustment': -9223372036854775808", [](const MusicXMLTrackImport& t) {
             // 255 / 20 is more than 12, and the result is held at 5 stars.
             EXPECT_EQ(t.rating, 5);
             // Even the lowest 64-bit integer is a usable value; the factor shrinks to exactly 0.
             EXPECT_EQ(t.customVolume, 0.0);
         }},
        // Dates, also before 1970; the first of two keys wins even unreadable.
        {"'Release Date': datetime.datetime(2001, 2, 3, 4, 5, 6), 'Original Release Date': 'x', "
         "'Play Date UTC': datetime.datetime(1960, 1, 1, 12, 0, 0), 'Play Date': 3797694986, "
         "'Date Added': datetime.datetime(1901, 12, 14, 0, 0, 1), 'Movement Name': 'M', 'Movement': 'N', "
         "'Comments': 'C1', 'Comment': 'C2'",
         [](const MusicXMLTrackImport& t) {
             // The release date is kept as text, so a real date is written out in ISO form with a
             // Z for UTC.
             EXPECT_EQ(t.originalReleaseDate, "2001-02-03T04:05:06Z");
             // "Play Date UTC" comes before "Play Date", whose plain integer is not read as a
             // date.
             EXPECT_EQ(t.lastPlayed, QDateTime(QDate(1960, 1, 1), QTime(12, 0), Qt::UTC));
             EXPECT_EQ(t.dateAdded, QDateTime(QDate(1901, 12, 14), QTime(0, 0, 1), Qt::UTC));
             EXPECT_EQ(t.movement, "M");
             EXPECT_EQ(t.comment, "C1");
         }},
        {"'Release Date': b'', 'Original Release Date': '1999', 'Play Date': 3797694986, 'Movement': 'N', "
         "'Comment': 'C2', 'Date Added': '2001-02-03T04:05:06Z'",
         [](const MusicXMLTrackImport& t) {
             // The empty data under "Release Date" is unreadable, yet its presence alone keeps
             // "Original Release Date" from being used.
             EXPECT_FALSE(t.originalReleaseDate);
             EXPECT_FALSE(t.lastPlayed);
             EXPECT_EQ(t.movement, "N");
             EXPECT_EQ(t.comment, "C2");
             // A text in ISO form serves as a date as well.
             EXPECT_EQ(t.dateAdded, QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC));
         }},
        {"'Original Release Date': 1999, 'Play Date': '2020-01-01T00:00:00Z'", [](const MusicXMLTrackImport& t) {
             // As the field is text, a bare year is enough and need not be a full date.
             EXPECT_EQ(t.originalReleaseDate, "1999");
             EXPECT_EQ(t.lastPlayed, QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
             EXPECT_FALSE(t.dateAdded);
             EXPECT_FALSE(t.rating);
             EXPECT_FALSE(t.customVolume);
         }},
    };
    QString literal = QStringLiteral("{'Major Version': 1, 'Tracks': {");
    // The first arg fills both places marked %1, so key and file name share a number. The case's
    // keys go in last, and nothing in them is taken for a place marker.
    for (size_t i = 0; i < cases.size(); ++i)
        literal += QStringLiteral("'k%1': {'Location': 'file:///m/%1.mp3', %2}, ").arg(i).arg(QLatin1String(cases[i].keys));
    literal += QStringLiteral("}}");
    const VeskResult<MusicXMLLibraryImport> library = readPython(literal);
    ASSERT_TRUE(library.ok()) << library.error().message.toStdString();
    // Unreadable values cost a track only those values: no case may drop the track itself.
    ASSERT_EQ(library->tracks.size(), qsizetype(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].keys);
        const MusicXMLTrackImport* track = trackAt(*library, QStringLiteral("/m/%1.mp3").arg(i));
        ASSERT_NE(track, nullptr);
        cases[i].check(*track);
    }
    // Without "Track ID" a track is known by its key in "Tracks".
    EXPECT_EQ(trackAt(*library, QStringLiteral("/m/1.mp3"))->sourceTrackID, "k1");
}

TEST(MusicLibraryXmlReader, KeepsOnlyLocalFileLocations)
{
    // Pairs a location as it stands in the document with the file path it must give.
    struct Case {
        const char* location;
        const char* path; // nullptr: skipped
    };
    // Makes a path too long to be kept. It has no entry in the expected list, and neither has the
    // numeric location added at the end.
    const QByteArray longName(4100, 'x');
    // ".." cannot climb above the root, so /../../etc/d.mp3 becomes /etc/d.mp3. Among the skipped
    // ones, %00 would put a zero byte into the path, %FF is not valid UTF-8 once decoded, and %G0
    // is no escape at all.
    const std::vector<Case> cases = {
        {"file://localhost/Music/a%20b.mp3", "/Music/a b.mp3"},
        {"file:///Music/caf%C3%A9.flac", "/Music/caf\xC3\xA9.flac"},
        {"FILE:///Music/raw \xC3\xA9.mp3", "/Music/raw \xC3\xA9.mp3"},
        {"file:///Music/x/../y/./c.mp3", "/Music/y/c.mp3"},
        {"file:///../../etc/d.mp3", "/etc/d.mp3"},
        // Two or more slashes before the path are one: no host hides there.
        {"file:////m2/a.mp3", "/m2/a.mp3"},
        {"file://localhost//nas/a.mp3", "/nas/a.mp3"},
        {"file://///m3//b%20c.mp3", "/m3/b c.mp3"},
        {"file://server/share/e.mp3", nullptr},
        {"http://host/f.mp3", nullptr},
        {"file:///Music/nul%00.mp3", nullptr},
        {"file:///Music/bad%FF.mp3", nullptr},
        {"file:///Music/bad%G0.mp3", nullptr},
        {"file:relative.mp3", nullptr},
        {"/Music/plain.mp3", nullptr},
        {"", nullptr},
    };
    QString literal = QStringLiteral("{'Tracks': {");
    // Locations contain escapes such as %20, which arg would take for place markers. Each is
    // therefore inserted by the last arg, after the key number is in place.
    for (size_t i = 0; i < cases.size(); ++i)
        literal += QStringLiteral("'%1': {'Location': %2}, ").arg(i).arg(QStringLiteral("'''%1'''").arg(QString::fromUtf8(cases[i].location)));
    literal += QStringLiteral("'long': {'Location': 'file:///%1.mp3'}, ").arg(QString::fromLatin1(longName));
    literal += QStringLiteral("'num': {'Location': 12}}}");
    const VeskResult<MusicXMLLibraryImport> library = readPython(literal);
    ASSERT_TRUE(library.ok()) << library.error().message.toStdString();
    QStringList paths;
    for (const MusicXMLTrackImport& track : library->tracks) {
        EXPECT_TRUE(track.url.isLocalFile());
        paths.append(track.url.toLocalFile());
    }
    QStringList expected;
    for (const Case& c : cases) {
        if (c.path)
            expected.append(QString::fromUtf8(c.path));
    }
    // plistlib sorts the keys as text, which puts "10" before "2", so both lists are sorted before
    // they are compared.
    paths.sort();
    expected.sort();
    EXPECT_EQ(paths, expected);
}

// The XML declaration (or a byte order mark) names the encoding, as plistlib
// and every other XML reader take it.
TEST(MusicLibraryXmlReader, ReadsTheEncodingTheDocumentDeclares)
{
    // The é is in Latin-1 as well as in Unicode, so one body can serve each of the encodings
    // below.
    const QString body = QString::fromUtf8(
        "<plist version=\"1.0\"><dict><key>Tracks</key><dict><key>1</key><dict><key>Location</key>"
        "<string>file:///m/a.mp3</string><key>Name</key><string>Caf\u00e9</string></dict></dict></dict></plist>");
    // Starts the text with the byte order mark and writes it like any other character, so the mark
    // comes out in the chosen order too: FF FE for little-endian, FE FF for big-endian.
    auto utf16 = [&](QSysInfo::Endian order) {
        QString text = QStringLiteral("\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n") + body;
        QByteArray bytes;
        for (const QChar c : text) {
            const char high = static_cast<char>(c.unicode() >> 8), low = static_cast<char>(c.unicode() & 0xFF);
            bytes.append(order == QSysInfo::BigEndian ? high : low).append(order == QSysInfo::BigEndian ? low : high);
        }
        return bytes;
    };
    // US-ASCII has no é, so that document uses the character reference &#233;, the decimal form of
    // 0xE9. The file with the UTF-8 mark declares no encoding and leaves the mark to tell it.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + body.toLatin1()},
        {"US-ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n" + QString(body).replace(QChar(0xE9), QStringLiteral("&#233;")).toLatin1()},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n" + body.toUtf8()},
        {"UTF-16LE", utf16(QSysInfo::LittleEndian)},
        {"UTF-16BE", utf16(QSysInfo::BigEndian)},
    };
    for (const auto& c : cases) {
        const VeskResult<MusicXMLLibraryImport> library = readBytes(c.bytes);
        ASSERT_TRUE(library.ok()) << c.name << ": " << library.error().message.toStdString();
        ASSERT_EQ(library->tracks.size(), 1) << c.name;
        EXPECT_EQ(library->tracks[0].title, QString::fromUtf8("Caf\xC3\xA9")) << c.name;
    }
}

// Items resolve by persistent id, else by track id, as text; playlists
// before "Tracks" read the same as after.
TEST(MusicLibraryXmlReader, ResolvesPlaylistItemsToPaths)
{
    const QString literal = QStringLiteral(
        "{'Tracks': {"
        " '1': {'Track ID': 1, 'Persistent ID': 'P1', 'Location': 'file:///m/1.mp3'},"
        " '2': {'Track ID': 2, 'Location': 'file:///m/2.mp3'},"
        " '3': {'Track ID': 3, 'Persistent ID': 'P3', 'Location': 'file:///m/1.mp3'},"
        " 'x': {'Location': 'file:///m/x.mp3'},"
        " '4': 'not a dict', '5': {}},"
        " 'Playlists': ["
        "  {'Name': 'Library', 'Master': True, 'Playlist Items': [{'Track ID': 1}]},"
        "  {'Name': 'Music', 'Distinguished Kind': 4, 'Playlist Items': [{'Track ID': 1}]},"
        "  {'Name': 'Folder', 'Folder': True, 'Playlist Persistent ID': 'F1'},"
        "  {'Name': '  Mix ', 'Parent Persistent ID': 'F1', 'Playlist Persistent ID': 'M1', 'Smart Info': b'x',"
        "   'Playlist Items': [{'Track ID': '2'}, {'Track ID': 1}, {'Track ID': 2}, {'Persistent ID': 'P1'},"
        "    {'Track ID': 3}, {'Persistent ID': 'P3'}, {'Persistent ID': 'none', 'Track ID': 2},"
        "    {'Track ID': 'x'}, {}, 'junk', {'Track ID': 99}]},"
        "  {'Playlist Items': 'none'},"
        "  'junk'"
        " ]}");
    // plistlib sorts keys unless told otherwise, which puts "Playlists" before "Tracks". With
    // sort_keys=False the order of the literal stays and "Tracks" comes first, so the two rounds
    // cover both orders.
    for (const QString& options : {QString(), QStringLiteral("sort_keys=False")}) {
        SCOPED_TRACE(options.toStdString());
        const VeskResult<MusicXMLLibraryImport> library = readPython(literal, options);
        ASSERT_TRUE(library.ok()) << library.error().message.toStdString();
        ASSERT_EQ(library->tracks.size(), 3); // the second entry for /m/1.mp3 is dropped
        // Of the six entries, the master list, the one with a distinguished kind and the text
        // 'junk' are left out.
        ASSERT_EQ(library->playlists.size(), 3);
        const MusicXMLPlaylistImport& folder = library->playlists[0];
        EXPECT_EQ(folder.name, "Folder");
        EXPECT_EQ(folder.externalID, "F1");
        EXPECT_TRUE(folder.isFolder);
        EXPECT_TRUE(folder.trackPaths.isEmpty());
        const MusicXMLPlaylistImport& mix = library->playlists[1];
        EXPECT_EQ(mix.name, "Mix");
        EXPECT_EQ(mix.externalID, "M1");
        EXPECT_EQ(mix.parentExternalID, "F1");
        EXPECT_FALSE(mix.isFolder);
        // The text '2' and the number 2 name the same track, and repeats keep their first place.
        // Track 3 was dropped as a second entry for /m/1.mp3, but its ids still lead to that path.
        // An unknown persistent id falls back to the track id beside it, 'x' matches a key in
        // "Tracks", and items that lead nowhere are passed over.
        EXPECT_EQ(mix.trackPaths, QStringList({"/m/2.mp3", "/m/1.mp3", "/m/x.mp3"}));
        const MusicXMLPlaylistImport& unnamed = library->playlists[2];
        EXPECT_EQ(unnamed.name, "Playlist");
        // Without an id of its own, a playlist is numbered by its place in the array, counted from
        // 0 with the skipped entries included: Library 0, Music 1, Folder 2, Mix 3, this one 4.
        EXPECT_EQ(unnamed.externalID, "playlist-4");
        EXPECT_FALSE(unnamed.parentExternalID);
    }
}

// A location spelled with extra leading slashes is the same file as the
// plain one: one track, and once in a playlist that names both entries.
TEST(MusicLibraryXmlReader, LeadingSlashesDoNotMakeASecondTrack)
{
    const QString literal = QStringLiteral(
        "{'Tracks': {"
        " '1': {'Track ID': 1, 'Location': 'file:///m/a.mp3'},"
        " '2': {'Track ID': 2, 'Location': 'file:////m/a.mp3'},"
        " '3': {'Track ID': 3, 'Location': 'file://localhost//nas/b.mp3'},"
        " '4': {'Track ID': 4, 'Location': 'file:///nas/b.mp3'}},"
        " 'Playlists': [{'Name': 'Mix', 'Playlist Items': [{'Track ID': 1}, {'Track ID': 2}, {'Track ID': 3},"
        "  {'Track ID': 4}]}]}");
    const VeskResult<MusicXMLLibraryImport> library = readPython(literal);
    ASSERT_TRUE(library.ok()) << library.error().message.toStdString();
    QStringList paths;
    for (const MusicXMLTrackImport& track : library->tracks)
        paths.append(track.url.toLocalFile());
    paths.sort();
    EXPECT_EQ(paths, QStringList({"/m/a.mp3", "/nas/b.mp3"}));
    ASSERT_EQ(library->playlists.size(), 1);
    // Items 1 and 2 lead to the first path, 3 and 4 to the second, so four items give two members
    // in the order they first appear.
    EXPECT_EQ(library->playlists[0].trackPaths, QStringList({"/m/a.mp3", "/nas/b.mp3"}));
}

TEST(MusicLibraryXmlReader, DocumentsWithoutUsableStructureYieldNothing)
{
    // Valid property lists of the wrong shape: an array or a text at the top, no "Tracks", or
    // "Tracks" as an array. Where a playlist is present it is not returned either, since without a
    // usable "Tracks" the whole import stays empty.
    const QStringList literals = {
        QStringLiteral("[{'Tracks': {'1': {'Location': 'file:///a.mp3'}}}]"),
        QStringLiteral("{}"),
        QStringLiteral("{'Playlists': [{'Name': 'P'}]}"),
        QStringLiteral("{'Tracks': [{'Location': 'file:///a.mp3'}], 'Playlists': [{'Name': 'P'}]}"),
        QStringLiteral("'text'"),
    };
    const QString folder = makeScratchFolder(QStringLiteral("xml"));
    QList<QPair<QString, QString>> files;
    for (const QString& literal : literals)
        files.append({literal, folder + QStringLiteral("/%1.xml").arg(files.size())});
    // Writes the files in one call instead of starting python3 once for each literal.
    ASSERT_TRUE(writePlistsWithPython(files));
    for (const auto& [literal, path] : files) {
        SCOPED_TRACE(literal.toStdString());
        const VeskResult<MusicXMLLibraryImport> library = parseMusicLibraryXML(path);
        ASSERT_TRUE(library.ok()) << library.error().message.toStdString();
        EXPECT_TRUE(library->tracks.isEmpty());
        EXPECT_TRUE(library->playlists.isEmpty());
    }
}

// What plistlib does not write: a repeated key (the later counts), a value
// over 1 MiB (absent, and never gathered whole), a comment, CDATA.
TEST(MusicLibraryXmlReader, ReadsRepeatedKeysAndDropsOversizedValues)
{
    // 1 MiB is 1,048,576 bytes, so this is one byte over.
    const QByteArray huge(1'048'577, 'h');
    // The oversized text appears once as a value and once as a key. The "x" that follows the
    // oversized key belongs to it and has to go with it, or the pairs after it would shift.
    const QByteArray body =
        "<dict><key>Tracks</key><dict>\n"
        "<key>1</key><dict><key>Location</key><string>file:///a.mp3</string><!-- note -->"
        "<key>Name</key><string>first</string><key>Name</key><string><![CDATA[second & <last>]]></string>"
        "<key>Artist</key><string>" + huge + "</string><key>" + huge + "</key><string>x</string>"
        "<key>Album</key><string>caf&#xE9; &amp; co</string></dict>\n"
        "</dict><key>Tracks</key><dict><key>2</key><dict><key>Location</key><string>file:///b.mp3</string></dict></dict>"
        "</dict>";
    const VeskResult<MusicXMLLibraryImport> library = readBytes(plistDocument(body).toUtf8());
    ASSERT_TRUE(library.ok()) << library.error().message.toStdString();
    // The second "Tracks" replaces the first.
    ASSERT_EQ(library->tracks.size(), 1);
    EXPECT_EQ(library->tracks[0].url.toLocalFile(), "/b.mp3");

    // Cuts the body before the end of the first "Tracks" and closes the track, "Tracks" and the
    // top dict by hand, so that the first track can be looked at without being replaced.
    const QByteArray once = body.left(body.indexOf("</dict>\n</dict><key>Tracks")) + "</dict>\n</dict></dict>";
    const VeskResult<MusicXMLLibraryImport> first = readBytes(plistDocument(once).toUtf8());
    ASSERT_TRUE(first.ok()) << first.error().message.toStdString();
    ASSERT_EQ(first->tracks.size(), 1);
    // Inside CDATA the & and the angle brackets are plain characters and stay as written.
    EXPECT_EQ(first->tracks[0].title, "second & <last>");
    // Only the oversized artist is lost; the track and its other values remain.
    EXPECT_FALSE(first->tracks[0].artist);
    EXPECT_EQ(first->tracks[0].album, QString::fromUtf8("caf\xC3\xA9 & co"));
}

TEST(MusicLibraryXmlReader, RefusesUnsafeOrBrokenInputAtOnce)
{
    const QString folder = makeScratchFolder(QStringLiteral("xml-bad"));
    // Two documents below point to this file. Its text must not turn up in an error message, which
    // would show that it had been read.
    const QString secret = folder + QStringLiteral("/secret.txt");
    writeFile(secret, "SECRET");
    const QByteArray header = "<?xml version=\"1.0\"?>\n";
    const QByteArray plist = "<plist><dict><key>Tracks</key><dict><key>1</key><dict><key>Location</key>"
                             "<string>file:///a.mp3</string><key>Name</key><string>&x;</string></dict></dict></dict></plist>";
    QByteArray laughs = header + "<!DOCTYPE plist [<!ENTITY a \"lol\">";
    // Each entity from b to j repeats the one before it eight times. Nine such steps make 8^9,
    // over 134 million, copies of "lol" if j were ever expanded, so the parser has to stop at the
    // declaration.
    for (char c = 'b'; c <= 'j'; ++c)
        laughs += QByteArray("<!ENTITY ") + c + " \"&" + char(c - 1) + ";&" + char(c - 1) + ";&" + char(c - 1) + ";&"
            + char(c - 1) + ";&" + char(c - 1) + ";&" + char(c - 1) + ";&" + char(c - 1) + ";&" + char(c - 1) + ";\">";
    laughs += "<!ENTITY x \"&j;\">]>" + plist;
    const QByteArray quadratic = header + "<!DOCTYPE plist [<!ENTITY x \"" + QByteArray(100'000, 'q') + "\">]>" + plist;
    const QByteArray external = header + "<!DOCTYPE plist [<!ENTITY x SYSTEM \"file://" + secret.toUtf8() + "\">]>" + plist;
    // The document itself declares no entity, so &x; must be reported as undeclared without the
    // outside file being opened to look for it.
    const QByteArray externalDtd = header + "<!DOCTYPE plist SYSTEM \"file://" + secret.toUtf8() + "\">" + plist;
    QByteArray deep = header + "<plist><dict><key>Tracks</key><dict><key>1</key>";
    // Forty levels exceed the limit of 32. The arrays are never closed, so the depth has to be
    // noticed on the way down and not at the end.
    for (int i = 0; i < 40; ++i)
        deep += "<array>";
    QByteArray binary = "bplist00";
    binary += QByteArray(40, '\0');

    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"billion laughs", laughs, "declares an XML entity"},
        {"quadratic blow-up", quadratic, "declares an XML entity"},
        {"external entity", external, "declares an XML entity"},
        {"external DTD", externalDtd, "undeclared XML entity"},
        {"undeclared entity", header + plist, "line 2"},
        {"deep nesting", deep, "deeper than 32 levels"},
        {"truncated", plistDocument("<dict><key>Tracks</key><dict><key>1</key><dict>").toUtf8(), "line 5"},
        {"key without value", plistDocument("<dict><key>Tracks</key></dict>").toUtf8(), "not a valid property list"},
        {"value without key", plistDocument("<dict><string>x</string></dict>").toUtf8(), "not a valid property list"},
        {"element in a text", plistDocument("<dict><key>a<b/></key></dict>").toUtf8(), "not a valid property list"},
        {"binary", binary, "binary property list"},
        {"empty", QByteArray(), "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name becomes the file name, and the link below needs the file of the case
        // called "truncated", so renaming that case breaks the later check.
        const QString path = folder + QStringLiteral("/%1.xml").arg(QString::fromLatin1(c.name));
        writeFile(path, c.bytes);
        const VeskResult<MusicXMLLibraryImport> library = parseMusicLibraryXML(path);
        ASSERT_FALSE(library.ok());
        EXPECT_TRUE(library.error().message.contains(QLatin1String(c.message))) << library.error().message.toStdString();
        EXPECT_FALSE(library.error().message.contains(QLatin1String("SECRET")));
    }

    // Files that are not there, not regular, or too large.
    const QString link = folder + QStringLiteral("/link.xml");
    // The target exists and is a regular file, so the refusal must come from looking at the link
    // itself rather than at what it leads to.
    ASSERT_EQ(::symlink((folder + QStringLiteral("/truncated.xml")).toUtf8().constData(), link.toUtf8().constData()), 0);
    const QString large = folder + QStringLiteral("/large.xml");
    {
        // The block closes the file before it is parsed.
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kMaximumFileBytes + 1)); // sparse
    }
    const std::vector<std::pair<QString, const char*>> files = {
        {folder + QStringLiteral("/missing.xml"), "does not exist"},
        {link, "not a regular file"},
        {folder, "not a regular file"},
        {large, "larger than 512 MiB"},
    };
    for (const auto& [path, message] : files) {
        SCOPED_TRACE(path.toStdString());
        const VeskResult<MusicXMLLibraryImport> library = parseMusicLibraryXML(path);
        ASSERT_FALSE(library.ok());
        EXPECT_TRUE(library.error().message.contains(QLatin1String(message))) << library.error().message.toStdString();
    }
    // Callers can tell this error by its code, without looking at the message text.
    EXPECT_TRUE(parseMusicLibraryXML(large).error().isFile(VeskFileErrorCode::fileReadTooLarge));
}

// The caps: 250,000 tracks, 12,000 playlists, 250,000 items per playlist.
TEST(MusicLibraryXmlReader, BoundsEveryList)
{
    QByteArray body = "<dict><key>Tracks</key><dict>";
    // Counts up to and including 250,000, which makes 250,001 tracks, one more than the cap.
    for (int i = 0; i <= 250'000; ++i) {
        const QByteArray id = QByteArray::number(i);
        body += "<key>" + id + "</key><dict><key>Track ID</key><integer>" + id
            + "</integer><key>Location</key><string>file:///m/" + id + ".mp3</string></dict>";
    }
    body += "</dict><key>Playlists</key><array>";
    body += "<dict><key>Name</key><string>Long</string><key>Playlist Items</key><array>";
    // The first 250,000 items all name track 1 and use up the cap, although they give only one
    // member. The ids from 2 on lie beyond it, so the playlist must hold nothing but /m/1.mp3.
    for (int i = 0; i < 250'000; ++i)
        body += "<dict><key>Track ID</key><integer>1</integer></dict>";
    for (int i = 2; i < 50'000; ++i)
        body += "<dict><key>Track ID</key><integer>" + QByteArray::number(i) + "</integer></dict>";
    body += "</array></dict><dict><key>Master</key><true/></dict>";
    // With "Long" these make 12,001 playlists for 12,000 places, and the master list takes none of
    // them. "Long" and P0 to P11998 fit, and P11999 is cut off.
    for (int i = 0; i < 12'000; ++i)
        body += "<dict><key>Name</key><string>P" + QByteArray::number(i) + "</string></dict>";
    body += "</array></dict>";
    const VeskResult<MusicXMLLibraryImport> library = parseMusicLibraryXMLData(plistDocument(body).toUtf8());
    ASSERT_TRUE(library.ok()) << library.error().message.toStdString();
    EXPECT_EQ(library->tracks.size(), 250'000);
    ASSERT_EQ(library->playlists.size(), 12'000);
    EXPECT_EQ(library->playlists[0].trackPaths, QStringList({"/m/1.mp3"}));
    EXPECT_EQ(library->playlists.back().name, "P11998");
}

TEST(MusicLibraryXmlReader, ObservesCancellation)
{
    const QString path = makeScratchFolder(QStringLiteral("xml")) + QStringLiteral("/Library.xml");
    ASSERT_TRUE(writePlistWithPython(QStringLiteral("{'Tracks': {'1': {'Location': 'file:///a.mp3'}}}"), path));
    std::stop_source stop;
    stop.request_stop();
    // The scope needs a name so that it lasts until the parser has run; a temporary would end at
    // once. Its token is stopped beforehand, so even this tiny file must end as cancelled and not
    // as an empty or complete import.
    VeskTaskContext::Scope scope(stop.get_token());
    const VeskResult<MusicXMLLibraryImport> library = parseMusicLibraryXML(path);
    ASSERT_FALSE(library.ok());
    EXPECT_TRUE(library.error().isCancelled());
}
