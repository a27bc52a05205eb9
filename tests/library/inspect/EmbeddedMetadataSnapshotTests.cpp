/*
 * Checks how tags found in audio files become one set of metadata fields. The first tests hand
 * over made-up items and show the filing rules: items are taken in order, a filled field isn't
 * overwritten, and a later item may pass on to another field. The last test makes short audio
 * files with ffmpeg, tags them through a Python script using mutagen and reads them back, so it
 * needs both tools. Each container stores the same values in its own kind of tag and must give the
 * same snapshot.
 */
#include "library/inspect/EmbeddedMetadataSnapshot.h"

#include "support/FfmpegTool.h"
#include "support/TestFiles.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;

using TagNumber = std::optional<std::pair<qint64, std::optional<qint64>>>;

TEST(EmbeddedMetadataSnapshot, LeadingTagNumbers)
{
    // The number before the slash decides: if it is missing, negative or no number, nothing is
    // returned. A bad second part only loses the total, so "3/-2" and "3/12/14" both give 3 alone.
    // Spaces and a plus sign are accepted, and 0 is a valid value.
    const std::pair<QString, TagNumber> cases[] = {
        {"3/12", std::pair{3, 12}}, {" 3 / 12 ", std::pair{3, 12}}, {"3", std::pair{3, std::nullopt}},
        {"0/0", std::pair{0, 0}}, {"/12", std::nullopt}, {"-1/5", std::nullopt}, {"A/B", std::nullopt},
        {"3/-2", std::pair{3, std::nullopt}}, {"3/12/14", std::pair{3, std::nullopt}}, {"+2/+9", std::pair{2, 9}},
        {"", std::nullopt}, {"3/", std::pair{3, std::nullopt}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseLeadingTagNumber(text), expected) << text.toStdString();
}

// Files items given as key and text. They go in as the second list and the first one, for common
// items, stays empty, so the results show the order of the items alone.
EmbeddedMetadataSnapshot filed(const QList<std::pair<QString, QString>>& items)
{
    QList<VeskMetadataItem> all;
    for (const auto& [key, value] : items) {
        VeskMetadataItem item;
        item.key = key;
        item.stringValue = value;
        all.append(item);
    }
    return embeddedMetadataSnapshot({}, all);
}

TEST(EmbeddedMetadataSnapshot, RulesFileItemsInOrder)
{
    // A failed number leaves the field open for a later item.
    auto s = filed({{"trackNumber", "/12"}, {"trackNumber", "4/9"}, {"year", "c. 1999"}, {"date", "2019-05-04"},
        {"bpm", "120.5"}, {"tempo", "+90"}, {"compilation", "no"}, {"compilation", "1"}});
    // "/12" has no leading number and is passed over, then "4/9" fills the number and the count
    // together.
    EXPECT_EQ(s.trackNumber, 4);
    EXPECT_EQ(s.trackCount, 9);
    // "c. 1999" doesn't start with a number, so the year comes from the date item after it.
    EXPECT_EQ(s.year, 2019);
    // "120.5" is not a whole number and leaves the field open for the tempo item.
    EXPECT_EQ(s.bpm, 90);
    // "no" is a readable answer, so false is a value here and the later "1" comes too late.
    EXPECT_EQ(s.isCompilation, false);

    // A second title falls through; sort titles never fill the title.
    s = filed({{"title", "First"}, {"title", "Second"}, {"sort title", "S1"}, {"sort title", "S2"},
        {"album artist", "AA"}, {"album artist", "Second AA"}, {"Album", "Al"}, {"originalDate", "1998"},
        {"originaldate", "1997-02-03"}, {"year", "99"}});
    EXPECT_EQ(s.title, QString("First"));
    EXPECT_EQ(s.sortTitle, QString("S1"));
    EXPECT_EQ(s.albumArtist, QString("AA"));
    // The album artist is already filled, so the second such item goes on to the artist field.
    EXPECT_EQ(s.artist, QString("Second AA"));
    // The key was written "Album": case doesn't matter.
    EXPECT_EQ(s.album, QString("Al"));
    EXPECT_EQ(s.originalReleaseDate, QString("1998"));
    // The first original date fills its own field. The second finds it taken and serves as the
    // year, 1997, before "99" is reached.
    EXPECT_EQ(s.year, 1997);

    s = filed({{"title", " \n "}, {"title", "  Real  "}, {"compilation", "YES"}, {"grouping", "G"}, {"work", "W"},
        {"movementName", "M"}, {"upc", "123"}, {"description", "D"}, {"textwriter", "L"}, {"lyrics", "x"}});
    // A text of only blanks counts as no title, and the real one is trimmed.
    EXPECT_EQ(s.title, QString("Real"));
    EXPECT_EQ(s.isCompilation, true);
    // Grouping and work feed the same field, and grouping came first.
    EXPECT_EQ(s.work, QString("G"));
    EXPECT_EQ(s.movement, QString("M"));
    // Also known as "upc"; in the same way "description" fills the comment and "textwriter" the
    // lyricist.
    EXPECT_EQ(s.barcode, QString("123"));
    EXPECT_EQ(s.comment, QString("D"));
    EXPECT_EQ(s.lyricist, QString("L"));
    EXPECT_EQ(s.lyrics, QString("x"));
}

TEST(EmbeddedMetadataSnapshot, CommonItemsComeFirstAndNamesJoinLowercased)
{
    VeskMetadataItem common;
    common.commonKey = "title";
    common.stringValue = "Common";
    VeskMetadataItem full;
    full.identifier = "id3/TIT2";
    full.key = "Title";
    full.stringValue = "Full";
    // Identifier and key are joined by a space, so a rule can recognise an item by either one.
    EXPECT_EQ(embeddedMetadataItemName(full), "id3/tit2 title");
    // The second list starts with "Full", yet the title is "Common": the first list is gone
    // through before the second.
    EXPECT_EQ(embeddedMetadataSnapshot({common}, {full, common}).title, QString("Common"));
}

// Files tagged by mutagen, one per container, read back field by field.
TEST(EmbeddedMetadataSnapshot, ReadsWhatMutagenWrote)
{
    const QString folder = makeScratchFolder();
    // Takes the kind and the path. The work is stored differently on purpose: as TIT1 in mp3v3,
    // GRP1 in mp3v4, GROUPING in ogg and WORK in flac and opus. In MP4 files the lyricist, barcode
    // and original date have to go into free-form tags. The values must match those expected
    // below.
    const QString script = QStringLiteral(R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TPE2, TALB, TCON, TCOM, TEXT, TDRC, TDOR, TRCK, TPOS, TBPM, TIT1, GRP1, MVNM, COMM, USLT, TXXX, TSOT, TSOP, TSOA, TCMP
from mutagen.flac import FLAC
from mutagen.oggvorbis import OggVorbis
from mutagen.oggopus import OggOpus
from mutagen.mp4 import MP4, MP4FreeForm
kind, path = sys.argv[1], sys.argv[2]
if kind.startswith('mp3'):
    t = ID3()
    t.add(TIT2(encoding=3, text='Title ü')); t.add(TPE1(encoding=3, text='Artist'))
    t.add(TPE2(encoding=3, text='Album Artist')); t.add(TALB(encoding=3, text='Album'))
    t.add(TCON(encoding=3, text='Genre')); t.add(TCOM(encoding=3, text='Composer'))
    t.add(TEXT(encoding=3, text='Lyricist')); t.add(TDRC(encoding=3, text='2019-05-04'))
    t.add(TDOR(encoding=3, text='1998')); t.add(TRCK(encoding=3, text='3/12'))
    t.add(TPOS(encoding=3, text='1/2')); t.add(TBPM(encoding=3, text='120'))
    if kind == 'mp3v3': t.add(TIT1(encoding=3, text='Work'))
    else: t.add(GRP1(encoding=3, text='Work'))
    t.add(MVNM(encoding=3, text='Movement')); t.add(COMM(encoding=3, lang='eng', desc='', text='Comment'))
    t.add(USLT(encoding=3, lang='eng', desc='', text='Lyrics')); t.add(TXXX(encoding=3, desc='BARCODE', text='0123456789012'))
    t.add(TSOT(encoding=3, text='Sort Title')); t.add(TSOP(encoding=3, text='Sort Artist'))
    t.add(TSOA(encoding=3, text='Sort Album')); t.add(TCMP(encoding=3, text='1'))
    t.save(path, v2_version=3 if kind == 'mp3v3' else 4)
elif kind == 'm4a':
    f = MP4(path)
    f.tags['\xa9nam'] = 'Title ü'; f.tags['\xa9ART'] = 'Artist'; f.tags['aART'] = 'Album Artist'
    f.tags['\xa9alb'] = 'Album'; f.tags['\xa9gen'] = 'Genre'; f.tags['\xa9wrt'] = 'Composer'
    f.tags['\xa9day'] = '2019-05-04'; f.tags['trkn'] = [(3, 12)]; f.tags['disk'] = [(1, 2)]
    f.tags['tmpo'] = [120]; f.tags['cpil'] = True; f.tags['\xa9wrk'] = 'Work'; f.tags['\xa9mvn'] = 'Movement'
    f.tags['\xa9cmt'] = 'Comment'; f.tags['\xa9lyr'] = 'Lyrics'; f.tags['sonm'] = 'Sort Title'
    f.tags['soar'] = 'Sort Artist'; f.tags['soal'] = 'Sort Album'
    for name, value in (('LYRICIST', 'Lyricist'), ('BARCODE', '0123456789012'), ('ORIGINALDATE', '1998')):
        f.tags['----:com.apple.iTunes:' + name] = [MP4FreeForm(value.encode())]
    f.save()
else:
    f = {'flac': FLAC, 'ogg': OggVorbis, 'opus': OggOpus}[kind](path)
    for name, value in (('TITLE', 'Title ü'), ('ARTIST', 'Artist'), ('ALBUMARTIST', 'Album Artist'),
            ('ALBUM', 'Album'), ('GENRE', 'Genre'), ('COMPOSER', 'Composer'), ('LYRICIST', 'Lyricist'),
            ('DATE', '2019-05-04'), ('ORIGINALDATE', '1998'), ('TRACKNUMBER', '3'), ('TRACKTOTAL', '12'),
            ('DISCNUMBER', '1'), ('DISCTOTAL', '2'), ('BPM', '120'),
            ('GROUPING' if kind == 'ogg' else 'WORK', 'Work'), ('MOVEMENTNAME', 'Movement'),
            ('COMMENT', 'Comment'), ('LYRICS', 'Lyrics'), ('BARCODE', '0123456789012'),
            ('TITLESORT', 'Sort Title'), ('ARTISTSORT', 'Sort Artist'), ('ALBUMSORT', 'Sort Album'),
            ('COMPILATION', '1')):
        f[name] = value
    f.save()
)");
    // One expectation serves all six kinds, so a difference between containers shows up as a
    // failure of that kind.
    EmbeddedMetadataSnapshot expected;
    expected.title = "Title ü";
    expected.artist = "Artist";
    expected.albumArtist = "Album Artist";
    expected.album = "Album";
    expected.genre = "Genre";
    expected.composer = "Composer";
    expected.lyricist = "Lyricist";
    // Taken from the full date 2019-05-04.
    expected.year = 2019;
    expected.originalReleaseDate = "1998";
    expected.trackNumber = 3;
    // MP3 holds it as "3/12", MP4 as a pair of numbers, and the other kinds as a separate
    // TRACKTOTAL.
    expected.trackCount = 12;
    expected.discNumber = 1;
    expected.discCount = 2;
    expected.bpm = 120;
    expected.work = "Work";
    expected.movement = "Movement";
    expected.comment = "Comment";
    expected.lyrics = "Lyrics";
    // Kept as text: as a number it would lose its leading zero.
    expected.barcode = "0123456789012";
    expected.sortTitle = "Sort Title";
    expected.sortArtist = "Sort Artist";
    expected.sortAlbum = "Sort Album";
    expected.isCompilation = true;

    // Both MP3 kinds are encoded alike; the name tells the script which ID3 version to write.
    const std::pair<QString, QStringList> kinds[] = {
        {"mp3v3", {"-c:a", "libmp3lame", "-f", "mp3"}}, {"mp3v4", {"-c:a", "libmp3lame", "-f", "mp3"}},
        {"flac", {"-c:a", "flac"}}, {"ogg", {"-c:a", "libvorbis"}}, {"opus", {"-c:a", "libopus"}},
        {"m4a", {"-c:a", "aac"}},
    };
    for (const auto& [kind, codec] : kinds) {
        const QString extension = kind.startsWith("mp3") ? "mp3" : kind;
        const QString path = folder + "/" + kind + "." + extension;
        // A tone of 0.3 seconds is enough, as only the tags matter. The test stops here on failure
        // because the later steps need the file.
        ASSERT_TRUE(ffmpeg(QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=0.3:sample_rate=48000"}
            + codec + QStringList{path}))
            << kind.toStdString();
        // Read once before tagging: whatever ffmpeg writes by itself must fill no field, so the
        // values found afterwards come from the script.
        EXPECT_EQ(readEmbeddedMetadataSnapshot(path), EmbeddedMetadataSnapshot()) << kind.toStdString();
        ASSERT_TRUE(runPython(script, {kind, path})) << kind.toStdString();
        const EmbeddedMetadataSnapshot read = readEmbeddedMetadataSnapshot(path);
        // The message prints the fields whose storage differs most between containers, with "-" or
        // -1 for a missing one.
        EXPECT_EQ(read, expected) << kind.toStdString() << " work " << read.work.value_or("-").toStdString()
                                  << " lyricist " << read.lyricist.value_or("-").toStdString() << " barcode "
                                  << read.barcode.value_or("-").toStdString() << " original "
                                  << read.originalReleaseDate.value_or("-").toStdString() << " movement "
                                  << read.movement.value_or("-").toStdString() << " bpm " << read.bpm.value_or(-1)
                                  << " count " << read.trackCount.value_or(-1) << " sortTitle "
                                  << read.sortTitle.value_or("-").toStdString();
    }
    const QString mp3 = folder + "/mp3v4.mp3";
    // Cuts the tagged file to 40 bytes, in the middle of its tag. This has to follow the loop that
    // wrote it. Such a file, like a missing one, gives an empty snapshot and not half-read fields.
    QFile::resize(mp3, 40);
    EXPECT_EQ(readEmbeddedMetadataSnapshot(mp3), EmbeddedMetadataSnapshot());
    EXPECT_EQ(readEmbeddedMetadataSnapshot(folder + "/missing.flac"), EmbeddedMetadataSnapshot());
}

} // namespace
} // namespace vesk
