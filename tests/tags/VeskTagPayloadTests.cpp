#include "support/TestFiles.h"

#include "tags/VeskChunkTags.h"
#include "tags/VeskContainerTags.h"
#include "tags/VeskFLACRewrite.h"
#include "tags/VeskID3FrameMeaning.h"
#include "tags/VeskMetadataWriter.h"
#include "tags/VeskMP3Rewrite.h"
#include "tags/VeskTagPayload.h"

#include "core/TrackTitleText.h"
#include "library/LibraryTrackRecord.h"
#include "library/inspect/EmbeddedMetadataSnapshot.h"
#include "platform/taglib/VeskTagLibMetadataItems.h"
#include "support/FfmpegTool.h"
#include "support/QtTestPrinters.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"
#include "TagTestImages.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::test;

namespace {

LibraryTrackRecord notedFromTheQueue(const QString& path, const QString& id = {})
{
    const LibraryTrackSource source{id.isEmpty() ? path : id, QUrl::fromLocalFile(path),
        TrackTitleText::displayTitleOfPath(path), {}, {}, {}, {}};
    return LibraryTrackRecord::fromQueueTrack(source, QDateTime::currentDateTimeUtc());
}

} // namespace

TEST(VeskTagPayload, aRecordGivesOnlyTheValuesItHoldsOfItsOwn)
{
    const QString path = QStringLiteral("/Music/Artist/Album/01 - Song_Name.flac");
    const struct {
        const char* name;
        std::function<void(LibraryTrackRecord&)> edit;
        std::function<void(VeskTagPayload&)> expected; // on an empty payload
    } cases[] = {
        {"as noted from the queue", [](LibraryTrackRecord&) {}, [](VeskTagPayload&) {}},
        {"edited",
            [](LibraryTrackRecord& r) {
                r.title = QStringLiteral("Song Name (Live)");
                r.artist = QStringLiteral("Ann One");
                r.album = QStringLiteral("Hits ");
                r.genre = QStringLiteral("Jazz");
                r.comment = QStringLiteral("note");
                r.year = 2001;
                r.trackNumber = 3;
            },
            [](VeskTagPayload& p) {
                p.title = QStringLiteral("Song Name (Live)");
                p.artist = QStringLiteral("Ann One");
                p.album = QStringLiteral("Hits "); // as the record holds it
                p.genre = QStringLiteral("Jazz");
                p.comment = QStringLiteral("note");
                p.year = 2001;
                p.trackNumber = 3;
            }},
        // The artist is compared with the artist's folder, not the album's.
        {"folder names swapped",
            [](LibraryTrackRecord& r) {
                r.artist = QStringLiteral("Album");
                r.album = QStringLiteral("Artist");
            },
            [](VeskTagPayload& p) {
                p.artist = QStringLiteral("Album");
                p.album = QStringLiteral("Artist");
            }},
        {"blank",
            [](LibraryTrackRecord& r) {
                r.title = QStringLiteral("  ");
                r.artist.clear();
                r.genre = QStringLiteral(" \n");
                r.comment = QStringLiteral(" ");
                r.albumArtist = QStringLiteral("");
            },
            [](VeskTagPayload&) {}},
        // The title a record without one is given: the name without extension.
        {"file name as title", [](LibraryTrackRecord& r) { r.title = QStringLiteral("01 - Song_Name"); },
            [](VeskTagPayload&) {}},
        {"a number a tag cannot hold", [](LibraryTrackRecord& r) { r.year = qint64(1) << 40; },
            [](VeskTagPayload&) {}},
    };
    for (const auto& testCase : cases) {
        LibraryTrackRecord record = notedFromTheQueue(path);
        ASSERT_EQ(record.title, QStringLiteral("Song Name"));
        ASSERT_EQ(record.artist, QStringLiteral("Artist"));
        ASSERT_EQ(record.album, QStringLiteral("Album"));
        testCase.edit(record);
        VeskTagPayload expected;
        testCase.expected(expected);
        EXPECT_TRUE(tagPayload(record, std::nullopt) == expected) << testCase.name;
    }

    // A CUE virtual track's title is its segment's: never written into the
    // whole file. Its other values follow the same rule.
    for (const bool byID : {true, false}) {
        LibraryTrackRecord cue = notedFromTheQueue(path, path + QStringLiteral("#cue=3:187.250"));
        if (!byID)
            cue.virtualSegmentStart = 187.25;
        cue.title = QStringLiteral("Third Segment");
        cue.genre = QStringLiteral("Jazz");
        VeskTagPayload expected;
        expected.genre = QStringLiteral("Jazz");
        expected.artworkData = QByteArray("art");
        EXPECT_TRUE(tagPayload(cue, QByteArray("art")) == expected) << byID;
    }
}

namespace {

// Tags every field a write may set, beside values it never sets, the way
// other programs leave files: ID3v2.3 with its date over TYER, TDAT and
// TIME and frames v2.4 renamed; a Vorbis track number carrying its total
// and a disc total under another program's key; a WAVE INFO list and AIFF
// text chunks beside the ID3 chunk.
const char* kTagEverythingScript = R"(
import sys, struct, mutagen, mutagen.mp4 as mp4, mutagen.flac
from mutagen.id3 import (ID3, TIT2, TPE1, TPE2, TALB, TCON, TCOM, TEXT, TYER, TDAT, TIME, TORY, IPLS, TDRC, TRCK,
                         TPOS, TBPM, COMM, USLT, TXXX, APIC)
path, form = sys.argv[1], sys.argv[2]
def id3_frames(v23):
    frames = [TIT2(encoding=1, text='Old title'), TPE1(encoding=1, text='Ann One'),
              TPE2(encoding=1, text='Various Artists'), TALB(encoding=1, text='Old album'),
              TCON(encoding=0, text='(17)' if v23 else 'Rock'), TCOM(encoding=1, text='Composer'),
              TEXT(encoding=1, text='Lyricist'), TRCK(encoding=0, text='3/12'), TPOS(encoding=0, text='1/2'),
              TBPM(encoding=0, text='120'), COMM(encoding=1, lang='eng', desc='', text='old comment'),
              COMM(encoding=0, lang='eng', desc='iTunSMPB', text=' 00000000'),
              USLT(encoding=1, lang='eng', desc='', text='old lyrics'),
              TXXX(encoding=1, desc='REPLAYGAIN_TRACK_GAIN', text='-3.20 dB'),
              APIC(encoding=0, mime='image/png', type=3, desc='', data=b'\x89PNG old')]
    if v23:
        frames += [TYER(encoding=0, text='1999'), TDAT(encoding=0, text='0102'), TIME(encoding=0, text='1230'),
                   TORY(encoding=0, text='1980'), IPLS(encoding=0, people=[['producer', 'X']])]
    else:
        frames.append(TDRC(encoding=3, text='1999-02-01T12:30'))
    return frames
def append_chunk(cid, body, little):
    d = bytearray(open(path, 'rb').read())
    form32 = '<I' if little else '>I'
    d += cid + struct.pack(form32, len(body)) + body + (b'\0' if len(body) % 2 else b'')
    d[4:8] = struct.pack(form32, len(d) - 8)
    open(path, 'wb').write(d)
if form.startswith('mp3'):
    tags = ID3()
    for frame in id3_frames(form == 'mp3v23'):
        tags.add(frame)
    tags.save(path, v2_version=3 if form == 'mp3v23' else 4)
elif form in ('wav', 'aiff'):
    f = mutagen.File(path)
    f.add_tags()
    for frame in id3_frames(True):
        f.tags.add(frame)
    f.save(v2_version=3)
    if form == 'wav':
        info = b'INFO'
        for fid, text in [(b'INAM', b'Old title'), (b'IART', b'Ann One'), (b'IPRD', b'Old album'), (b'IGNR', b'Rock'),
                          (b'ICRD', b'1999'), (b'IPRT', b'3'), (b'ITRK', b'3'), (b'ICMT', b'old comment'),
                          (b'ICOP', b'Kept')]:
            text += b'\0'
            info += fid + struct.pack('<I', len(text)) + text + (b'\0' if len(text) % 2 else b'')
        append_chunk(b'LIST', info, True)
    else:
        for cid, text in [(b'NAME', b'Old title'), (b'AUTH', b'Ann One'), (b'ANNO', b'old note'), (b'(c) ', b'Kept')]:
            append_chunk(cid, text, False)
elif form == 'm4a':
    f = mp4.MP4(path)
    if f.tags is None:
        f.add_tags()
    f.tags.update({'\xa9nam': ['Old title'], '\xa9ART': ['Ann One'], 'aART': ['Various Artists'],
                   '\xa9alb': ['Old album'], '\xa9gen': ['Rock'], '\xa9wrt': ['Composer'], '\xa9day': ['1999'],
                   'trkn': [(3, 12)], 'disk': [(1, 2)], 'tmpo': [120], '\xa9cmt': ['old comment'],
                   '\xa9lyr': ['old lyrics'], 'cpil': True,
                   '----:com.apple.iTunes:LYRICIST': [b'Lyricist'],
                   '----:com.apple.iTunes:replaygain_track_gain': [b'-3.20 dB'],
                   'covr': [mp4.MP4Cover(b'\x89PNG old', mp4.MP4Cover.FORMAT_PNG)]})
    f.save()
else:
    f = mutagen.flac.FLAC(path)
    if f.tags is None:
        f.add_tags()
    for key, value in [('TITLE', 'Old title'), ('ARTIST', 'Ann One'), ('ALBUMARTIST', 'Various Artists'),
                       ('ALBUM', 'Old album'), ('GENRE', 'Rock'), ('COMPOSER', 'Composer'), ('LYRICIST', 'Lyricist'),
                       ('DATE', '1999-02-01'), ('TRACKNUMBER', '3/12'), ('DISCNUMBER', '1'), ('TOTALDISCS', '2'),
                       ('BPM', '120'), ('COMMENT', 'old comment'), ('LYRICS', 'old lyrics'),
                       ('REPLAYGAIN_TRACK_GAIN', '-3.20 dB')]:
        f.tags[key] = value
    f.save()
)";

// What mutagen reads, by meaning: one "key<TAB>value" line per frame, item
// or Vorbis key (ID3 read as v2.4, whatever version the file has).
const char* kMeaningScript = R"(
import sys, mutagen, mutagen.mp4 as mp4
from mutagen.id3 import ID3
tags = mutagen.File(sys.argv[1]).tags
lines = []
if isinstance(tags, ID3):
    lines = [key + '\t' + frame._pprint() for key, frame in tags.items()]
elif isinstance(tags, mp4.MP4Tags):
    lines = [key + '\t' + (str(len(value)) + ' covers' if key == 'covr' else repr(value)) for key, value in tags.items()]
elif tags is not None:
    values = {}
    for key, value in tags:
        values.setdefault(key.lower(), []).append(value)
    lines = [key + '\t' + ' / '.join(value) for key, value in values.items()]
sys.stdout.buffer.write('\n'.join(sorted(lines)).encode('utf-8'))
)";

using Tags = QMap<QString, QString>;

Tags tagsByMeaning(const QString& path)
{
    Tags tags;
    const auto printed = runPython(kMeaningScript, {path});
    if (!printed)
        return tags;
    for (const QString& line : QString::fromUtf8(*printed).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        tags.insert(line.section(QLatin1Char('\t'), 0, 0), line.section(QLatin1Char('\t'), 1));
    // Reading ID3v2.3's time "TIME", mutagen adds seconds the file never
    // held ("12:30:00"); a v2.4 time without them means the same.
    QString& recorded = tags[QStringLiteral("TDRC")];
    if (recorded.size() == 19 && recorded.endsWith(QLatin1String(":00")))
        recorded.chop(3);
    return tags;
}

// What the library's own tag reader finds, by its item names.
Tags libraryReads(const QString& path)
{
    Tags tags;
    for (const VeskMetadataItem& item : veskReadTagLibMetadataItems(path).all) {
        QString& values = tags[item.key];
        values += (values.isEmpty() ? QString() : QStringLiteral(" / ")) + item.stringValue.value_or(QString());
    }
    return tags;
}

// A WAVE file's INFO fields and an AIFF file's text chunks, as key=value.
QStringList chunkTexts(const QString& path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    auto tags = readChunkTags(descriptor, QFileInfo(path).size());
    ::close(descriptor);
    QStringList texts;
    if (tags)
        for (const auto& [id, value] : tags->infoFields + tags->textChunks)
            texts.append(QString::fromLatin1(id) + QLatin1Char('=') + infoFieldText(value));
    texts.sort();
    return texts;
}

VeskStatus writePayload(const QString& path, const VeskTagPayload& payload)
{
    const QString extension = QFileInfo(path).suffix();
    if (extension == QLatin1String("mp3"))
        return rewriteMP3(path, payload);
    if (extension == QLatin1String("flac"))
        return rewriteFLAC(path, payload);
    auto written = writeContainerTags(path, payload);
    if (!written)
        return written.error();
    return {};
}

// ffprobe's view of a v2.3 file and the v2.4 tag written for it differ only
// in how they spell the same values (a date's "T", the original year's
// frame), and in the people list, which ffprobe reads only in its v2.4 form.
Tags probedByMeaning(const QString& path)
{
    Tags tags = ffprobeFormatTags(path);
    tags.remove(QStringLiteral("TIPL"));
    if (tags.contains(QStringLiteral("date")))
        tags[QStringLiteral("date")].replace(QLatin1Char('T'), QLatin1Char(' '));
    if (tags.contains(QStringLiteral("TORY")))
        tags.insert(QStringLiteral("TDOR"), tags.take(QStringLiteral("TORY")));
    return tags;
}

} // namespace

TEST(VeskTagPayload, aWriteLeavesEveryFieldItDoesNotSetAsTheFileHasIt)
{
    // A new title and genre, a track number without its count and a disc
    // count without its number: the other half of each pair is the file's.
    VeskTagPayload payload;
    payload.title = QStringLiteral("New title");
    payload.genre = QStringLiteral("Jazz");
    payload.trackNumber = 5;
    payload.discCount = 4;
    const Tags id3{{"TIT2", "New title"}, {"TCON", "Jazz"}, {"TRCK", "5/12"}, {"TPOS", "1/4"}};
    const struct {
        const char* form;
        const char* extension;
        QStringList codec;
        Tags changed;            // what reads differently afterwards
        QStringList removed;     // keys no longer read
        QStringList chunkTexts;  // INFO fields or AIFF text chunks afterwards
    } cases[] = {
        {"mp3v23", "mp3", {"-c:a", "libmp3lame"}, id3, {}, {}},
        {"mp3v24", "mp3", {"-c:a", "libmp3lame"}, id3, {}, {}},
        {"flac", "flac", {"-c:a", "flac"},
            {{"title", "New title"}, {"genre", "Jazz"}, {"tracknumber", "5/12"}, {"disctotal", "4"}},
            {"totaldiscs"}, {}},
        {"m4a", "m4a", {"-c:a", "aac", "-b:a", "64k"},
            {{"\u00A9nam", "['New title']"}, {"\u00A9gen", "['Jazz']"}, {"trkn", "[(5, 12)]"}, {"disk", "[(1, 4)]"}},
            {}, {}},
        {"wav", "wav", {"-c:a", "pcm_s16le"}, id3, {},
            {"ICMT=old comment", "ICOP=Kept", "ICRD=1999", "IGNR=Jazz", "INAM=New title", "IPRD=Old album",
                "IPRT=5", "IART=Ann One", "ITRK=5"}},
        {"aiff", "aiff", {"-c:a", "pcm_s16be"}, id3, {},
            {"(c) =Kept", "ANNO=old note", "AUTH=Ann One", "NAME=New title"}},
    };
    for (const auto& testCase : cases) {
        const QString folder = makeScratchFolder(testCase.form);
        const QString path = folder + "/song." + testCase.extension;
        ASSERT_TRUE(ffmpeg(QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-bitexact",
                               "-map_metadata", "-1"}
            + testCase.codec + QStringList{path}))
            << testCase.form;
        ASSERT_TRUE(runPython(kTagEverythingScript, {path, testCase.form})) << "python3-mutagen is required";
        const Tags before = tagsByMeaning(path);
        ASSERT_TRUE(before.contains(QStringLiteral("TIT2")) || before.contains(QStringLiteral("title"))
            || before.contains(QStringLiteral("\u00A9nam")))
            << testCase.form;
        const Tags probedBefore = probedByMeaning(path);
        const Tags readBefore = libraryReads(path);
        const QByteArray pcm = decodedAudioMd5(path);

        auto written = writePayload(path, payload);
        ASSERT_TRUE(written) << testCase.form << ": " << written.error().message.toStdString();

        Tags expected = before;
        for (auto it = testCase.changed.begin(); it != testCase.changed.end(); ++it)
            expected.insert(it.key(), it.value());
        for (const QString& key : testCase.removed)
            expected.remove(key);
        EXPECT_EQ(tagsByMeaning(path), expected) << testCase.form;
        EXPECT_EQ(decodedAudioMd5(path), pcm) << testCase.form;
        Tags read = readBefore;
        read.insert(QStringLiteral("title"), QStringLiteral("New title"));
        read.insert(QStringLiteral("genre"), QStringLiteral("Jazz"));
        read.insert(QStringLiteral("trackNumber"), QStringLiteral("5/12"));
        read.insert(QStringLiteral("discNumber"), QStringLiteral("1/4"));
        EXPECT_EQ(libraryReads(path), read) << testCase.form;
        if (!testCase.chunkTexts.isEmpty()) {
            QStringList sorted = testCase.chunkTexts;
            sorted.sort();
            EXPECT_EQ(chunkTexts(path), sorted) << testCase.form;
        }
        // ffprobe reads the MP3 files' other values as before too.
        if (QByteArray(testCase.extension) == "mp3") {
            Tags probed = probedBefore;
            probed.insert(QStringLiteral("title"), QStringLiteral("New title"));
            probed.insert(QStringLiteral("genre"), QStringLiteral("Jazz"));
            probed.insert(QStringLiteral("track"), QStringLiteral("5/12"));
            probed.insert(QStringLiteral("disc"), QStringLiteral("1/4"));
            EXPECT_EQ(probedByMeaning(path), probed) << testCase.form;
        }
    }
}

namespace {

// A full date and a comment that is not in English, the way other programs
// leave them.
const char* kDateAndCommentScript = R"(
import sys, mutagen, mutagen.mp4 as mp4, mutagen.flac
from mutagen.id3 import ID3, TIT2, TDRC, TYER, TDAT, TRCK, COMM, TXXX
path, form = sys.argv[1], sys.argv[2]
if form == 'mp3v24':
    tags = ID3()
    for frame in [TIT2(encoding=3, text='Song'), TDRC(encoding=3, text='2022-07-14'), TRCK(encoding=3, text='3/12'),
                  COMM(encoding=3, lang='fra', desc='', text='Bonjour')]:
        tags.add(frame)
    tags.save(path, v2_version=4)
elif form.startswith('mp3v23'):
    tags = ID3()
    comment = (TXXX(encoding=1, desc='comment', text='Bonjour') if form.endswith('user text comment')
               else COMM(encoding=0, lang='fra', desc='', text='Bonjour'))
    for frame in [TIT2(encoding=1, text='Song'), TYER(encoding=0, text='2021'), TDAT(encoding=0, text='0503'),
                  comment]:
        tags.add(frame)
    tags.save(path, v2_version=3)
elif form == 'm4a':
    f = mp4.MP4(path)
    if f.tags is None:
        f.add_tags()
    f.tags.update({'\xa9nam': ['Song'], '\xa9day': ['2022-07-14'], '\xa9cmt': ['Bonjour']})
    f.save()
else:
    f = mutagen.flac.FLAC(path)
    if f.tags is None:
        f.add_tags()
    for key, value in [('TITLE', 'Song'), ('DATE', '2022-07-14'), ('COMMENT', 'Bonjour')]:
        f.tags[key] = value
    f.save()
)";

} // namespace

// "Read Embedded Tags", then "Save" with nothing edited, then writing the
// record's tags: the file's values read the same afterwards, its full date
// and its comment's language included, and no file is rewritten or backed
// up: an ID3v2.3 tag is not made v2.4, and a comment kept as a user text
// gains no second comment beside it.
TEST(VeskTagPayload, writingBackWhatWasReadChangesNoValue)
{
    const struct {
        const char* form;
        const char* extension;
        QStringList codec;
        qint64 year;
    } cases[] = {
        {"mp3v24", "mp3", {"-c:a", "libmp3lame"}, 2022},
        {"mp3v23", "mp3", {"-c:a", "libmp3lame"}, 2021},
        // The comment kept as a user text "comment", as some programs do.
        {"mp3v23 user text comment", "mp3", {"-c:a", "libmp3lame"}, 2021},
        {"flac", "flac", {"-c:a", "flac"}, 2022},
        {"m4a", "m4a", {"-c:a", "aac", "-b:a", "64k"}, 2022},
    };
    for (const auto& testCase : cases) {
        const QString folder = makeScratchFolder(testCase.form);
        const QString path = folder + "/track." + testCase.extension;
        ASSERT_TRUE(ffmpeg(QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-bitexact",
                               "-map_metadata", "-1"}
            + testCase.codec + QStringList{path}))
            << testCase.form;
        ASSERT_TRUE(runPython(kDateAndCommentScript, {path, testCase.form})) << "python3-mutagen is required";
        const Tags before = tagsByMeaning(path);
        const QByteArray bytes = readWholeFile(path);

        LibraryTrackRecord record = notedFromTheQueue(path);
        applyEmbeddedMetadataSnapshot(readEmbeddedMetadataSnapshot(path), record);
        ASSERT_TRUE(record.year == testCase.year) << testCase.form;
        ASSERT_TRUE(record.comment.toOptional() == QStringLiteral("Bonjour")) << testCase.form;
        const VeskTagWriteResult result = VeskMetadataWriter().writeTags(record, std::nullopt, true);
        ASSERT_TRUE(result.succeeded) << testCase.form << ": " << result.message.toStdString();

        EXPECT_EQ(tagsByMeaning(path), before) << testCase.form;
        EXPECT_FALSE(result.backupPath.has_value()) << testCase.form;
        EXPECT_TRUE(result.upToDate) << testCase.form;
        EXPECT_EQ(readWholeFile(path), bytes) << testCase.form;
    }
}

namespace {

// An ID3 chunk beside a WAVE file's INFO list, as other programs add one.
const char* kID3ChunkScript = R"(
import sys, mutagen
from mutagen.id3 import TIT2, TPE1, TALB, TDRC, TRCK
f = mutagen.File(sys.argv[1])
f.add_tags()
for frame in [TIT2(encoding=3, text='Song'), TPE1(encoding=3, text='Band'), TALB(encoding=3, text='Record'),
              TDRC(encoding=3, text='2021'), TRCK(encoding=3, text='3/12')]:
    f.tags.add(frame)
f.save()
)";

// An ID3 chunk holding a title alone beside a WAVE file's INFO list.
const char* kID3TitleScript = R"(
import sys, mutagen
from mutagen.id3 import TIT2
f = mutagen.File(sys.argv[1])
f.add_tags()
f.tags.add(TIT2(encoding=3, text='Song'))
f.save()
)";

QDateTime modifiedAt(const QString& path)
{
    return QFileInfo(path).lastModified();
}

// Puts the file's modification time in the past, so that any write shows.
bool age(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
        && file.setFileTime(QDateTime::fromSecsSinceEpoch(1'500'000'000), QFileDevice::FileModificationTime);
}

QStringList fieldNames(const QStringList& texts)
{
    QStringList names;
    for (const QString& text : texts)
        names.append(text.section(QLatin1Char('='), 0, 0));
    return names;
}

} // namespace

namespace {

// The tag keys mutagen finds, one a line ("none" without a tag): which
// frames, items or chunks the file holds its values in.
const char* kTagFormsScript = R"(
import sys, mutagen
f = mutagen.File(sys.argv[1])
tags = None if f is None else f.tags
sys.stdout.write('\n'.join(sorted(tags.keys())) if tags is not None else 'none')
)";

// The comment kept as a user text "comment" in an ID3v2.3 tag.
const char* kUserTextCommentScript = R"(
import sys
from mutagen.id3 import ID3, TXXX
tags = ID3(sys.argv[1])
tags.add(TXXX(encoding=1, desc='comment', text='Note'))
tags.save(sys.argv[1], v2_version=3)
)";

QStringList tagForms(const QString& path)
{
    const auto printed = runPython(kTagFormsScript, {path});
    return printed ? QString::fromUtf8(*printed).split(QLatin1Char('\n')) : QStringList{QStringLiteral("unread")};
}

// An INFO list as older tools write it, in Windows-1252 (Latin-1 and its
// quotation marks), after the audio.
const char* kLatin1InfoScript = R"(
import sys, struct
path = sys.argv[1]
info = b'INFO'
for fid, text in [(b'INAM', b'Song'), (b'IART', b'Bj\xf6rn \xc5s'), (b'IPRD', b'Alb\xfcm'),
                  (b'ICMT', b'It\x92s here'), (b'ICOP', b'\xa9 1998')]:
    text += b'\0'
    info += fid + struct.pack('<I', len(text)) + text + (b'\0' if len(text) % 2 else b'')
d = bytearray(open(path, 'rb').read())
d += b'LIST' + struct.pack('<I', len(info)) + info
d[4:8] = struct.pack('<I', len(d) - 8)
open(path, 'wb').write(d)
)";

// A WAVE file's INFO fields as mutagen's RIFF reader finds them, which
// checks every chunk length on the way: "ID=hex bytes" per field, in file
// order ("unread" when mutagen refuses the file).
const char* kRiffInfoScript = R"(
import sys, struct
from mutagen._riff import RiffFile
lines = []
with open(sys.argv[1], 'rb') as f:
    for chunk in RiffFile(f).root.subchunks():
        data = chunk.read() if chunk.id == 'LIST' else b''
        if data[:4] != b'INFO':
            continue
        at = 4
        while at + 8 <= len(data):
            size, = struct.unpack('<I', data[at + 4:at + 8])
            lines.append(data[at:at + 4].decode('ascii') + '=' + data[at + 8:at + 8 + size].rstrip(b'\0').hex())
            at += 8 + size + size % 2
sys.stdout.write('\n'.join(lines))
)";

QList<QPair<QByteArray, QByteArray>> riffInfoFields(const QString& path)
{
    QList<QPair<QByteArray, QByteArray>> fields;
    const auto printed = runPython(kRiffInfoScript, {path});
    if (!printed)
        return {{"unread", {}}};
    for (const QByteArray& line : printed->split('\n'))
        if (!line.isEmpty())
            fields.append({line.left(4), QByteArray::fromHex(line.mid(5))});
    return fields;
}

// An INFO list (in the encoding argv[2] names) and an ID3v2.3 chunk that say
// different things, as two tools leave them: the list's title and artist
// are not the chunk's, its album the chunk lacks. A WAVE file gets its list
// after the audio and a chunk "id3 "; an AIFF file (ffmpeg's, with its text
// chunks) has the frames of its ID3 chunk replaced.
const char* kDisagreeingID3Script = R"(
import sys, struct
from mutagen.id3 import TIT2, TPE1, TYER
path, encoding = sys.argv[1], sys.argv[2]
if path.endswith('.wav'):
    info = b'INFO'
    for fid, text in [(b'INAM', 'INFO T\xedtle'), (b'IART', 'INFO \xc1rtist'), (b'IPRD', 'INFO \xc1lbum')]:
        text = text.encode(encoding) + b'\0'
        info += fid + struct.pack('<I', len(text)) + text + (b'\0' if len(text) % 2 else b'')
    d = bytearray(open(path, 'rb').read())
    d += b'LIST' + struct.pack('<I', len(info)) + info
    d[4:8] = struct.pack('<I', len(d) - 8)
    open(path, 'wb').write(d)
import mutagen
f = mutagen.File(path)
if f.tags is None:
    f.add_tags()
f.tags.clear()
for frame in [TIT2(encoding=1, text='Song'), TPE1(encoding=1, text='Band'), TYER(encoding=0, text='2021')]:
    f.tags.add(frame)
f.save(v2_version=3)
)";

// A WAVE or AIFF file's ID3 chunk as the tag writer's reader finds it.
VeskChunkTags chunkTags(const QString& path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    auto tags = readChunkTags(descriptor, QFileInfo(path).size());
    ::close(descriptor);
    return tags ? *tags : VeskChunkTags{};
}

// `frames` but those `id`, each body without the zero bytes at its end: a
// text's terminator, which TagLib leaves out when it saves a frame.
QList<VeskID3Frame> framesBut(QList<VeskID3Frame> frames, const QByteArray& id)
{
    frames.removeIf([&](const VeskID3Frame& frame) { return frame.id == id; });
    for (VeskID3Frame& frame : frames)
        while (frame.payload.endsWith('\0'))
            frame.payload.chop(1);
    return frames;
}

ino_t inodeOf(const QString& path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

// The tag writer's forms per container. Writing back what was read leaves a
// file untouched in every format: not rewritten, not backed up, its time as
// it was, its ID3 version kept. One edit rewrites it, backed up, and changes
// that value alone, in the forms the file holds: a WAVE file read by its
// INFO list, and an AIFF file by its text chunks, gain no ID3 chunk for a
// value those hold (nor an INFO field they did not have), a comment kept as
// a user text stays one, and a CAF file's entries keep their keys. Only a
// value the file's forms cannot hold brings a new form. Written once more,
// the edit leaves the file untouched too.
TEST(VeskTagPayload, aWriteKeepsToTheFormsTheFileHolds)
{
    const QStringList everything{"-metadata", "title=Song", "-metadata", "artist=Band", "-metadata", "album=Record",
        "-metadata", "genre=Jazz", "-metadata", "date=2021", "-metadata", "track=3/12"};
    const QStringList pcm{"-c:a", "pcm_s16le"};
    const QString newTitle = QString::fromUtf8("Other title \u00E9");
    const auto retitle = [&](LibraryTrackRecord& record) { record.title = newTitle; };
    const Tags retitled{{"title", newTitle}};
    // Files the library reads no tags of hold these values already.
    const auto heldInCAF = [](LibraryTrackRecord& record) {
        record.title = QStringLiteral("Song");
        record.artist = QStringLiteral("Band");
        record.album = QStringLiteral("Record");
        record.year = 2021;
        record.trackNumber = 3;
        record.trackCount = 12;
        record.comment = QStringLiteral("Note");
    };
    const auto heldInAIFFChunks = [](LibraryTrackRecord& record) {
        record.title = QStringLiteral("Song");
        record.artist = QStringLiteral("Band");
        record.comment = QStringLiteral("Note");
    };
    const struct {
        const char* form;
        const char* extension;
        QStringList arguments;        // the tags and the codec
        const char* script;           // run on the file after ffmpeg
        std::function<void(LibraryTrackRecord&)> held; // else the values the library reads
        std::function<void(LibraryTrackRecord&)> edit;
        Tags probedChange;            // ffprobe's tags that read differently after the edit
        Tags readChange;              // the library's items that do
        std::optional<QStringList> formsAfter; // mutagen's tag keys after it, when not as before
        bool coverEmbedded = false;   // then given a cover by the artwork batch's write
        // INFO fields or AIFF text chunks after it, when not as before.
        std::optional<QStringList> chunkFieldsAfter = std::nullopt;
        // The INFO field the edit writes: it holds the new value in UTF-8,
        // and every other field keeps its bytes and place.
        const char* editedInfoField = nullptr;
        Tags readFirst = {}; // values the library reads of the file, besides its title
        QStringList scriptArguments = {};
        // The ID3 frame the edit writes, in an ID3v2.3 chunk: the chunk is
        // then v2.4, the version the library saves, and every other frame
        // keeps its place, its encoding and its text's bytes (a v2.3 year
        // as "TDRC").
        const char* editedID3Frame = nullptr;
    } cases[] = {
        {"mp3", "mp3", everything + QStringList{"-c:a", "libmp3lame"}, nullptr, {}, retitle, retitled, retitled, {}},
        {"mp3 v2.3, comment as user text", "mp3",
            everything + QStringList{"-c:a", "libmp3lame", "-id3v2_version", "3"}, kUserTextCommentScript, {},
            [](LibraryTrackRecord& record) { record.comment = QStringLiteral("Other note"); },
            {{"comment", "Other note"}}, {{"comment", "Other note"}}, {}},
        {"flac", "flac", everything + QStringList{"-c:a", "flac"}, nullptr, {}, retitle, retitled, retitled, {}},
        {"m4a", "m4a", everything + QStringList{"-c:a", "aac", "-b:a", "64k"}, nullptr, {}, retitle, retitled,
            retitled, {}},
        {"wav, INFO only", "wav", everything + pcm, nullptr, {}, retitle, retitled, retitled, {}, false, std::nullopt,
            "INAM", {{"artist", "Band"}, {"album", "Record"}}},
        // Older tools write the list in Windows-1252: it is read as such
        // and kept as such, beside a cover embedded too, and the edit is
        // written in UTF-8, which ffprobe reads as well.
        {"wav, INFO in Windows-1252", "wav", pcm, kLatin1InfoScript, {}, retitle, retitled, retitled, {}, false,
            std::nullopt, "INAM",
            {{"artist", "Bj\u00F6rn \u00C5s"}, {"album", "Alb\u00FCm"}, {"comment", "It\u2019s here"}}},
        {"wav, INFO in Windows-1252 and an ID3 chunk holding a cover", "wav", pcm, kLatin1InfoScript, {}, retitle,
            retitled, retitled, {}, true, std::nullopt, "INAM",
            {{"artist", "Bj\u00F6rn \u00C5s"}, {"album", "Alb\u00FCm"}, {"comment", "It\u2019s here"}}},
        // ffprobe reads the INFO list, the library the ID3 chunk.
        {"wav, ID3 beside a title in INFO", "wav", QStringList{"-metadata", "title=Song"} + pcm, kID3ChunkScript, {},
            retitle, retitled, retitled, {}},
        // The library reads a value where the ID3 chunk holds one, whatever
        // the INFO list (or an AIFF file's text chunk) says of it: that
        // value written back is no edit, and leaves both forms alone; an
        // edit goes into both, and the rest keep their bytes.
        {"wav, INFO and an ID3v2.3 chunk that disagree", "wav", pcm, kDisagreeingID3Script, {}, retitle, retitled,
            retitled, {}, false, std::nullopt, "INAM", {{"artist", "Band"}, {"album", "INFO \u00C1lbum"}},
            {"utf-8"}, "TIT2"},
        {"wav, INFO in Windows-1252 and an ID3v2.3 chunk that disagree", "wav", pcm, kDisagreeingID3Script, {},
            retitle, retitled, retitled, {}, false, std::nullopt, "INAM",
            {{"artist", "Band"}, {"album", "INFO \u00C1lbum"}}, {"cp1252"}, "TIT2"},
        // A composer has no INFO field: the ID3 chunk it needs carries the
        // list's values too, since readers then read that chunk alone, the
        // track's total included, which the library's reader of the list
        // passes over. The list stays as it was.
        {"wav, INFO only, a value INFO cannot hold", "wav", everything + pcm, nullptr, {},
            [](LibraryTrackRecord& record) { record.composer = QStringLiteral("Composer"); },
            {}, {{"composer", "Composer"}, {"trackNumber", "3/12"}},
            QStringList{"TALB", "TCOM", "TCON", "TDRC", "TIT2", "TPE1", "TRCK"}},
        // The artwork batch gives a file read by its INFO list an ID3 chunk
        // that holds the cover alone: the list's values stand where they
        // stood, and are read there; an edit goes where the file keeps that
        // field, the list.
        {"wav, INFO and an ID3 chunk holding a cover", "wav", everything + pcm, nullptr, {}, retitle, retitled,
            retitled, {}, true},
        {"wav, INFO and an ID3 chunk holding a cover, a value INFO cannot hold", "wav", everything + pcm, nullptr,
            {}, [](LibraryTrackRecord& record) { record.composer = QStringLiteral("Composer"); }, {},
            {{"composer", "Composer"}}, QStringList{"APIC:", "TCOM"}, true},
        // A value the file keeps nowhere yet goes where it keeps its others.
        {"wav, INFO and an ID3 chunk holding a cover, a new comment", "wav", everything + pcm, nullptr, {},
            [](LibraryTrackRecord& record) { record.comment = QStringLiteral("Note"); }, {{"comment", "Note"}},
            {{"comment", "Note"}}, {}, true, QStringList{"IART", "ICMT", "ICRD", "IGNR", "INAM", "IPRD", "IPRT"}},
        // Values split between the two: each is read, and written, where
        // the file keeps it.
        {"wav, a title in an ID3 chunk and the rest in INFO", "wav", everything + pcm, kID3TitleScript, {},
            [](LibraryTrackRecord& record) { record.artist = QStringLiteral("Other band"); },
            {{"artist", "Other band"}}, {{"artist", "Other band"}}, {}},
        {"aiff", "aiff", everything + QStringList{"-c:a", "pcm_s16be", "-write_id3v2", "1"}, nullptr, {}, retitle,
            retitled, retitled, {}},
        {"aiff, text chunks only", "aiff",
            QStringList{"-metadata", "title=Song", "-metadata", "author=Band", "-metadata", "comment=Note", "-c:a",
                "pcm_s16be"},
            nullptr, heldInAIFFChunks, retitle, retitled, {}, {}},
        {"aiff, text chunks and an ID3 chunk holding a cover", "aiff",
            QStringList{"-metadata", "title=Song", "-metadata", "author=Band", "-metadata", "comment=Note", "-c:a",
                "pcm_s16be"},
            nullptr, heldInAIFFChunks, retitle, retitled, {}, {}, true},
        {"aiff, text chunks and an ID3v2.3 chunk that disagree", "aiff",
            QStringList{"-metadata", "title=Chunk title", "-metadata", "author=Chunk author", "-c:a", "pcm_s16be",
                "-write_id3v2", "1"},
            kDisagreeingID3Script, {}, retitle, retitled, retitled, {}, false, std::nullopt, nullptr,
            {{"artist", "Band"}}, {"utf-8"}, "TIT2"},
        {"caf", "caf",
            QStringList{"-metadata", "title=Song", "-metadata", "artist=Band", "-metadata", "album=Record", "-metadata",
                "year=2021", "-metadata", "track number=3/12", "-metadata", "comment=Note"}
                + pcm,
            nullptr, heldInCAF, retitle, retitled, {}, {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.form);
        const QString folder = makeScratchFolder(testCase.extension);
        const QString path = folder + "/track." + testCase.extension;
        ASSERT_TRUE(ffmpeg(QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-bitexact"}
            + testCase.arguments + QStringList{path}));
        if (testCase.script) {
            ASSERT_TRUE(runPython(testCase.script, QStringList{path} + testCase.scriptArguments))
                << "python3-mutagen is required";
        }
        LibraryTrackRecord record = notedFromTheQueue(path);
        if (testCase.held) {
            testCase.held(record);
        } else {
            applyEmbeddedMetadataSnapshot(readEmbeddedMetadataSnapshot(path), record);
            ASSERT_EQ(record.title, QStringLiteral("Song"));
        }
        const Tags readFirst = libraryReads(path);
        for (auto it = testCase.readFirst.cbegin(); it != testCase.readFirst.cend(); ++it)
            EXPECT_EQ(readFirst.value(it.key()), it.value()) << it.key().toStdString();
        // The cover comes after the library has read the file, as the batch
        // runs over records the library holds.
        if (testCase.coverEmbedded) {
            const VeskTagWriteResult embedded = VeskMetadataWriter().writeArtwork(record, smallPNG(), false);
            ASSERT_TRUE(embedded.succeeded) << embedded.message.toStdString();
            ASSERT_EQ(tagForms(path), QStringList{"APIC:"});
        }

        auto expectUntouched = [&](const char* step) {
            ASSERT_TRUE(age(path));
            const QByteArray bytes = readWholeFile(path);
            const QDateTime time = modifiedAt(path);
            const ino_t inode = inodeOf(path);
            const VeskTagWriteResult result = VeskMetadataWriter().writeTags(record, std::nullopt, true);
            EXPECT_TRUE(result.succeeded) << step << ": " << result.message.toStdString();
            EXPECT_TRUE(result.upToDate) << step;
            EXPECT_FALSE(result.backupPath.has_value()) << step;
            EXPECT_EQ(readWholeFile(path), bytes) << step;
            EXPECT_EQ(modifiedAt(path), time) << step;
            EXPECT_EQ(inodeOf(path), inode) << step;
        };
        expectUntouched("as read");

        const Tags probed = ffprobeFormatTags(path);
        const Tags read = libraryReads(path);
        const QStringList forms = tagForms(path);
        const QStringList chunkFields = fieldNames(chunkTexts(path));
        const auto infoBefore = testCase.editedInfoField ? riffInfoFields(path) : QList<QPair<QByteArray, QByteArray>>{};
        const VeskChunkTags id3Before = chunkTags(path);
        if (testCase.editedID3Frame) {
            ASSERT_EQ(id3Before.id3Version, 3);
        }
        const QByteArray bytes = readWholeFile(path);
        testCase.edit(record);
        const VeskTagWriteResult result = VeskMetadataWriter().writeTags(record, std::nullopt, true);
        ASSERT_TRUE(result.succeeded) << result.message.toStdString();
        EXPECT_FALSE(result.upToDate);
        ASSERT_TRUE(result.backupPath.has_value());
        EXPECT_EQ(readWholeFile(*result.backupPath), bytes);
        Tags expected = probed;
        for (auto it = testCase.probedChange.cbegin(); it != testCase.probedChange.cend(); ++it)
            expected.insert(it.key(), it.value());
        EXPECT_EQ(ffprobeFormatTags(path), expected);
        Tags expectedRead = read;
        for (auto it = testCase.readChange.cbegin(); it != testCase.readChange.cend(); ++it)
            expectedRead.insert(it.key(), it.value());
        EXPECT_EQ(libraryReads(path), expectedRead);
        EXPECT_EQ(tagForms(path), testCase.formsAfter.value_or(forms));
        EXPECT_EQ(fieldNames(chunkTexts(path)), testCase.chunkFieldsAfter.value_or(chunkFields));
        if (testCase.editedInfoField) {
            auto infoExpected = infoBefore;
            for (auto& [id, value] : infoExpected)
                if (id == testCase.editedInfoField)
                    value = newTitle.toUtf8();
            EXPECT_EQ(riffInfoFields(path), infoExpected);
        }
        if (testCase.editedID3Frame) {
            const VeskChunkTags id3After = chunkTags(path);
            EXPECT_EQ(id3After.id3Version, 4);
            EXPECT_EQ(framesBut(id3After.id3Frames, testCase.editedID3Frame),
                version4Frames(framesBut(id3Before.id3Frames, testCase.editedID3Frame)));
        }

        expectUntouched("edited");
    }
}
