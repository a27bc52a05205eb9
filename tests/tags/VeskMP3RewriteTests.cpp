/*
 * Runs rewriteMP3 on files made of an ID3 tag followed by kAudio and compares the frames and bytes
 * found afterwards. v3Tag and v4Tag build the old tag by hand, padding included, and framesOf
 * reads the new one back through VeskID3v2::parse. The tests cover which frames are kept, replaced
 * or converted, when no write happens at all, and that a refused or failed write leaves the song
 * as it was. One test has mutagen and ffmpeg confirm the result independently of the project's own
 * parser.
 */
#include "support/TestFiles.h"

#include "tags/VeskID3v2Tag.h"
#include "tags/VeskMP3Rewrite.h"
#include "tags/VeskSourceFile.h"

#include "core/VeskFileSystemFaults.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

using namespace vesk;
using namespace vesk::test;

namespace {

QByteArray v3Frame(const char* id, const QByteArray& body)
{
    return QByteArray(id, 4) + bigEndian32(static_cast<quint32>(body.size()))
        + QByteArray(2, '\0') + body;
}

QByteArray v3Tag(const QByteArray& frames, int padding)
{
    const QByteArray body = frames + QByteArray(padding, '\0');
    return QByteArray("ID3\x03\x00\x00", 6) + VeskID3v2::syncSafeBytes(static_cast<quint32>(body.size())) + body;
}

// An MPEG frame header, filler, and a 128-byte ID3v1 tag ("TAG" and 125 bytes) at the end. The
// rewrite is expected to treat all of it as audio, so the ID3v1 tag stays as it is too.
const QByteArray kAudio = QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(3000, '\x55') + "TAG" + QByteArray(125, 'x');

VeskTagPayload titleOnly(const QString& title)
{
    VeskTagPayload payload;
    payload.title = title;
    return payload;
}

// A tag that does not parse gives the same empty list as a file without a tag.
QList<VeskID3Frame> framesOf(const QString& path)
{
    auto parsed = VeskID3v2::parse(readWholeFile(path));
    return parsed ? parsed->frames : QList<VeskID3Frame>{};
}

} // namespace

TEST(VeskMP3Rewrite, keepsUnmanagedFramesAndEveryByteAfterTheTag)
{
    const QByteArray gapless = QByteArray("\x00" "eng" "iTunSMPB\x00 00000000 00000210", 30);
    const QByteArray user = QByteArray("\x00" "REPLAYGAIN_TRACK_GAIN\x00-3 dB", 28);
    const QByteArray oldTag = v3Tag(v3Frame("TIT2", "\x00Old") + v3Frame("TYER", "\x00" "1999")
            + v3Frame("TDAT", "\x00" "0101") + v3Frame("COMM", gapless) + v3Frame("TXXX", user)
            + v3Frame("COMM", QByteArray("\x00" "eng\x00old", 8)) + v3Frame("APIC", "\x00image/png\x00\x03\x00png"),
        100);
    const QString path = makeScratchFolder() + "/song.mp3";
    writeWholeFile(path, oldTag + kAudio);

    // A blank comment removes the undescribed one and writes nothing.
    VeskTagPayload payload = titleOnly("New");
    payload.year = 2024;
    payload.trackNumber = 3;
    payload.trackCount = 12;
    payload.comment = QStringLiteral("  ");
    ASSERT_TRUE(rewriteMP3(path, payload));

    const QByteArray written = readWholeFile(path);
    EXPECT_TRUE(written.endsWith(kAudio));
    // Kept frames come first in their old order, then the written ones. TYER and TDAT are gone
    // because TDRC takes over the date, and the text frames written here start with encoding byte
    // 3, UTF-8.
    const QList<VeskID3Frame> expected{
        {"COMM", gapless},
        {"TXXX", user},
        {"APIC", "\x00image/png\x00\x03\x00png"},
        {"TIT2", "\x03New"},
        {"TDRC", "\x03" "2024"},
        {"TRCK", "\x03" "3/12"},
    };
    EXPECT_EQ(framesOf(path), expected);
    // The new tag is exactly as long as its frames need, so none of the old 100 bytes of padding
    // is left.
    EXPECT_EQ(written.size() - kAudio.size(), VeskID3v2::serializeTag(expected)->size());
    EXPECT_TRUE(hiddenStagingNames(QFileInfo(path).path()).isEmpty());

    // Writing the same values again gives the same bytes.
    ASSERT_TRUE(rewriteMP3(path, payload));
    EXPECT_EQ(readWholeFile(path), written);
}

TEST(VeskMP3Rewrite, untaggedAndTinyFilesGetATagInFront)
{
    const QString folder = makeScratchFolder();
    // Five bytes are fewer than an ID3 header has, so looking for a tag must cope with a short
    // read.
    for (const QByteArray& content : {kAudio, QByteArray("abcde")}) {
        const QString path = folder + "/plain.mp3";
        writeWholeFile(path, content);
        // Nothing to write adds no empty tag.
        ASSERT_TRUE(rewriteMP3(path, VeskTagPayload{}));
        EXPECT_EQ(readWholeFile(path), content);
        ASSERT_TRUE(rewriteMP3(path, titleOnly("x")));
        EXPECT_EQ(readWholeFile(path), *VeskID3v2::serializeTag({{"TIT2", "\x03x"}}) + content);
    }
    writeWholeFile(folder + "/empty.mp3", {});
    auto empty = rewriteMP3(folder + "/empty.mp3", titleOnly("x"));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "Malformed audio container: empty MP3.");
}

TEST(VeskMP3Rewrite, refusedFilesStayByteIdentical)
{
    const QString folder = makeScratchFolder();
    QByteArray announcedTooLong = v3Tag(v3Frame("TIT2", "\x00x"), 0) + kAudio;
    // Makes the header announce one byte more than the largest tag allowed, while the frame behind
    // it stays intact.
    const QByteArray sizeBytes = VeskID3v2::syncSafeBytes(VeskID3v2::kMaximumTagBytes + 1);
    announcedTooLong.replace(6, 4, sizeBytes);
    QByteArray unsynchronised = v3Tag(v3Frame("TIT2", "\x00x"), 0) + kAudio;
    // Offset 5 is the flag byte of the tag header, and its top bit declares unsynchronisation.
    unsynchronised[5] = char(0x80);
    const std::pair<QByteArray, QString> cases[] = {
        {announcedTooLong, "Malformed audio container: ID3 tag length."},
        {unsynchronised, "This ID3 tag uses tag-level unsynchronization, which Vesk will not rewrite because doing "
                         "so could lose metadata."},
    };
    for (const auto& [content, message] : cases) {
        const QString path = folder + "/refused.mp3";
        writeWholeFile(path, content);
        auto result = rewriteMP3(path, titleOnly("x"));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, message);
        EXPECT_EQ(readWholeFile(path), content);
        EXPECT_TRUE(hiddenStagingNames(folder).isEmpty());
    }
}

TEST(VeskMP3Rewrite, fullDiskLeavesTheOriginalIntact)
{
    const QString folder = makeScratchFolder();
    const QString path = folder + "/song.mp3";
    const QByteArray content = v3Tag(v3Frame("TIT2", "\x00Old"), 10) + kAudio;
    // One failure for each kind of call a replacement makes. The original must survive whichever
    // step fails, and no staging file may be left behind.
    for (const auto& [call, error] : {std::pair{VeskFileSystemFaults::Call::write, ENOSPC},
             std::pair{VeskFileSystemFaults::Call::write, EFBIG}, std::pair{VeskFileSystemFaults::Call::fsync, EIO},
             std::pair{VeskFileSystemFaults::Call::rename, EIO}, std::pair{VeskFileSystemFaults::Call::link, EIO}}) {
        writeWholeFile(path, content);
        VeskFileSystemFaults::failNext(call, error, 1, QStringLiteral(".vesk-"));
        const VeskStatus result = rewriteMP3(path, titleOnly("New"));
        // Has to come before the checks and the next round, so that a failure nothing has used up
        // cannot hit them.
        VeskFileSystemFaults::reset();
        // A failed link may still end in a successful write. If the rewrite does report an error,
        // the checks below apply to it as well.
        if (call == VeskFileSystemFaults::Call::link && result)
            continue; // a refused rollback link falls back to a copy
        EXPECT_FALSE(result) << static_cast<int>(call);
        EXPECT_EQ(readWholeFile(path), content) << static_cast<int>(call);
        EXPECT_TRUE(hiddenStagingNames(folder).isEmpty()) << hiddenStagingNames(folder).join(' ').toStdString();
    }
}

TEST(VeskMP3Rewrite, mutagenReadsTheTagsAndTheAudioDecodesTheSame)
{
    const QString folder = makeScratchFolder();
    const QString path = folder + "/sine.mp3";
    if (runTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a",
                    "libmp3lame", "-b:a", "128k", "-write_id3v1", "1", path})
        != 0)
        GTEST_SKIP() << "ffmpeg cannot encode MP3 here";
    // Saves a fresh tag in the ID3v2 version given as the second argument, so each round of the
    // loop starts from the same old values and not from the previous result.
    const QString tagScript = QStringLiteral(R"(
import sys
from mutagen.id3 import ID3, TIT2, TXXX, COMM, APIC, TYER
tags = ID3()
tags.add(TIT2(encoding=1, text='Old'))
tags.add(TYER(encoding=0, text='1999'))
tags.add(TXXX(encoding=1, desc='MusicBrainz Album Id', text='abc'))
tags.add(COMM(encoding=0, lang='eng', desc='iTunSMPB', text=' 00000000 00000210'))
tags.add(APIC(encoding=0, mime='image/png', type=3, desc='', data=b'\x89PNG old'))
tags.save(sys.argv[1], v2_version=int(sys.argv[2]))
)");
    const QString readScript = QStringLiteral(R"(
import sys
from mutagen.id3 import ID3
tags = ID3(sys.argv[1])
print(tags.version[1], str(tags['TIT2']), str(tags['TDRC']), str(tags['TXXX:MusicBrainz Album Id']),
      str(tags['COMM:iTunSMPB:eng']), tags.getall('APIC')[0].data == b'\x89PNG old', 'TYER' in tags)
)");
    // Taken from the untouched encoder output; both rounds must decode to the same audio.
    const QByteArray pcm = decodedAudioMd5(path);
    ASSERT_FALSE(pcm.isEmpty());
    for (const QString& version : {QStringLiteral("3"), QStringLiteral("4")}) {
        ASSERT_TRUE(runPython(tagScript, {path, version})) << "python3-mutagen is required";
        VeskTagPayload payload = titleOnly(QStringLiteral("Neu \u00FC"));
        payload.year = 2024;
        ASSERT_TRUE(rewriteMP3(path, payload));
        const auto read = runPython(readScript, {path});
        ASSERT_TRUE(read);
        // In the order readScript prints them: tag version 4, new title, new year, the kept TXXX
        // and COMM texts, picture bytes unchanged, no TYER. The two spaces after abc are print's
        // separator and the one the iTunSMPB text starts with.
        EXPECT_EQ(read->trimmed(), QStringLiteral("4 Neu \u00FC 2024 abc  00000000 00000210 True False").toUtf8());
        EXPECT_EQ(decodedAudioMd5(path), pcm);
    }
}

namespace {

// Uses the project's own frame serializer, so a frame kept by a rewrite can be compared by
// identifier and body alone.
QByteArray v4Frame(const char* id, const QByteArray& body)
{
    return VeskID3v2::serializeFrame(VeskID3Frame{QByteArray(id, 4), body});
}

// The header is written by hand because serializeTag adds no padding. The padding matters here: a
// file that was rewritten would have lost it, so comparing bytes reveals a needless write.
QByteArray v4Tag(const QByteArray& frames, int padding)
{
    const QByteArray body = frames + QByteArray(padding, '\0');
    return QByteArray("ID3\x04\x00\x00", 6) + VeskID3v2::syncSafeBytes(static_cast<quint32>(body.size())) + body;
}

// Encoding byte 0, the MIME type with its zero byte, the picture type, the description with its
// zero byte, then the image.
QByteArray apicBody(quint8 type, const QByteArray& description, const QByteArray& image)
{
    return QByteArray("\x00image/png\x00", 11) + char(type) + description + '\0' + image;
}

} // namespace

// Values the file holds already, as a reader reads them back, are left as
// they are: a full date with the record's year, a comment in another
// language with the record's text, the record's picture under its own
// description. A tag that then would not change is not rewritten at all.
TEST(VeskMP3Rewrite, valuesTheFileHoldsAlreadyStayAsTheyAre)
{
    const QByteArray image = "\x89PNG same";
    // Ends in a space that the record's "Bonjour" lacks, and is marked as French. Neither
    // difference may cause a new comment to be written.
    const QByteArray french = QByteArray("\x03" "fra\x00" "Bonjour ", 13);
    const QByteArray described = QByteArray("\x00" "eng" "iTunSMPB\x00 0000", 18);
    const QByteArray front = apicBody(3, "front", image);
    const QByteArray tag = v4Tag(v4Frame("TIT2", "\x03Song") + v4Frame("TDRC", "\x03" "2022-07-14")
            + v4Frame("COMM", french) + v4Frame("COMM", described) + v4Frame("APIC", front),
        64);
    const struct {
        const char* name;
        std::function<void(VeskTagPayload&)> set;
        QList<VeskID3Frame> expected; // empty: the file stays byte for byte
    } cases[] = {
        {"the same values",
            [&](VeskTagPayload& p) {
                p.title = QStringLiteral("Song");
                p.year = 2022;
                p.comment = QStringLiteral("Bonjour");
                p.artworkData = image;
            },
            {}},
        {"the same picture alone",
            [&](VeskTagPayload& p) {
                p.textTags = false;
                p.artworkData = image;
            },
            {}},
        {"another year and comment",
            [](VeskTagPayload& p) {
                // Replaces TDRC and the French comment; the new frames go to the end, the comment
                // with language eng. The iTunSMPB comment has a description and stays, and so does
                // the title, which this payload leaves unset.
                p.year = 2023;
                p.comment = QStringLiteral("Salut");
            },
            {{"TIT2", "\x03Song"}, {"COMM", described}, {"APIC", front}, {"TDRC", "\x03" "2023"},
                {"COMM", QByteArray("\x03" "eng\x00Salut", 10)}}},
        {"the same year, another title",
            [](VeskTagPayload& p) {
                p.title = QStringLiteral("New");
                // Equal to the year of 2022-07-14, so the full date survives although the new
                // title forces a write.
                p.year = 2022;
            },
            {{"TDRC", "\x03" "2022-07-14"}, {"COMM", french}, {"COMM", described}, {"APIC", front},
                {"TIT2", "\x03New"}}},
        {"another picture",
            [&](VeskTagPayload& p) {
                // With textTags off the text frames pass through in order, and the new picture
                // frame goes to the end in place of the old one.
                p.textTags = false;
                p.artworkData = "\x89PNG other";
            },
            {{"TIT2", "\x03Song"}, {"TDRC", "\x03" "2022-07-14"}, {"COMM", french}, {"COMM", described},
                VeskID3v2::makePictureFrame("\x89PNG other")}},
    };
    const QString folder = makeScratchFolder();
    for (const auto& testCase : cases) {
        const QString path = folder + "/song.mp3";
        writeWholeFile(path, tag + kAudio);
        VeskTagPayload payload;
        testCase.set(payload);
        bool replaced = false;
        ASSERT_TRUE(rewriteMP3(path, payload, [&replaced](const VeskSourceFile&) {
            replaced = true;
            return VeskStatus{};
        })) << testCase.name;
        // The callback must run exactly when a change is expected; an empty list stands for no
        // replacement.
        EXPECT_EQ(replaced, !testCase.expected.isEmpty()) << testCase.name;
        if (testCase.expected.isEmpty()) {
            EXPECT_EQ(readWholeFile(path), tag + kAudio) << testCase.name;
        } else {
            EXPECT_EQ(framesOf(path), testCase.expected) << testCase.name;
        }
    }

    // A picture the file holds as its back cover is no front cover.
    const QString path = folder + "/back.mp3";
    // Type 4 is the back cover. Its image data equals the record's, yet the picture is written
    // anew, and the back cover does not stay beside it.
    writeWholeFile(path, v4Tag(v4Frame("APIC", apicBody(4, "back", image)), 0) + kAudio);
    VeskTagPayload picture;
    picture.artworkData = image;
    ASSERT_TRUE(rewriteMP3(path, picture));
    EXPECT_EQ(framesOf(path), QList<VeskID3Frame>{VeskID3v2::makePictureFrame(image)});
}

// An ID3v2.3 tag's year, day and time go into the v2.4 recording time only
// when they make a valid date; what v2.4 has no frame for is dropped.
TEST(VeskMP3Rewrite, versionThreeDatesBecomeOneRecordingTime)
{
    const QByteArray user("\x00k\x00v", 4);
    // Puts the zero encoding byte in front as a counted byte, since a literal starting with zero
    // would end right there.
    const auto text = [](const char* id, const char* value) { return v3Frame(id, QByteArray(1, '\0') + value); };
    // TDAT is day then month and TIME is hour then minute, so 2021, 0503 and 1230 become
    // 2021-03-05T12:30. An impossible time such as 2460 costs just the time. An impossible date,
    // 31 February or "May5", leaves the year alone with its old encoding byte 0, while a combined
    // date is written with 3. Without TYER there is nothing to build on, so TIME and TDAT are
    // dropped, along with TSIZ.
    const struct {
        QByteArray frames;
        QByteArray recorded; // the TDRC body afterwards; empty: none
        std::optional<int> year;
    } cases[] = {
        {text("TYER", "2021") + text("TDAT", "0503") + text("TIME", "1230"), "\x03" "2021-03-05T12:30", {}},
        {text("TYER", "2021") + text("TDAT", "0503") + text("TIME", "2460"), "\x03" "2021-03-05", {}},
        {text("TYER", "2021") + text("TDAT", "3102"), QByteArray(1, '\0') + "2021", {}},
        {text("TYER", "2021") + text("TDAT", "May5"), QByteArray(1, '\0') + "2021", {}},
        {text("TIME", "1230") + text("TDAT", "0503") + text("TSIZ", "1234"), {}, {}},
        // The record's year is the file's: its date stays whole.
        {text("TYER", "2021") + text("TDAT", "0503"), "\x03" "2021-03-05", 2021},
    };
    const QString path = makeScratchFolder() + "/song.mp3";
    for (const auto& testCase : cases) {
        writeWholeFile(path, v3Tag(v3Frame("TXXX", user) + testCase.frames, 10) + kAudio);
        // The files have no title, so setting one makes sure that the tag changes and is written
        // as version 4.
        VeskTagPayload payload = titleOnly("New");
        payload.year = testCase.year;
        ASSERT_TRUE(rewriteMP3(path, payload)) << testCase.frames.toHex().toStdString();
        // The kept TXXX comes first, then the converted date if there is one, and the new title
        // last.
        QList<VeskID3Frame> expected{{"TXXX", user}};
        if (!testCase.recorded.isEmpty())
            expected.append(VeskID3Frame{"TDRC", testCase.recorded});
        expected.append(VeskID3Frame{"TIT2", "\x03New"});
        EXPECT_EQ(framesOf(path), expected) << testCase.frames.toHex().toStdString();
    }
}
