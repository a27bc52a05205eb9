/*
 * Runs the container tag writer on real WAV, AIFF, M4A and CAF files and checks what changed, what
 * stayed and what was refused. A test builds a two-second sine with ffmpeg in a scratch folder,
 * adds tags through mutagen scripts or hand-built chunks, then records packet hashes or the file's
 * whole bytes before the write. Afterwards it reads the tags back with mutagen, ffprobe or the
 * small chunk parsers here, so the writer is not judged by its own reader. The "before" values
 * must be taken ahead of the write, because the writer works on the file in place. Refusals must
 * leave the bytes identical, and several tests also look for leftover staging files.
 */
#include "support/TestFiles.h"

#include "core/VeskMetadataWriterError.h"
#include "tags/VeskChunkTags.h"
#include "tags/VeskContainerTags.h"
#include "tags/VeskMetadataWriter.h"

#include "core/VeskFileSystemFaults.h"
#include "library/LibraryTrackRecord.h"

#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Tags the fixture the way other programs leave files: items this writer
// manages beside ones it must keep (gapless data, ReplayGain, MusicBrainz
// ids, sort names, ratings, freeform text).
const char* kTagScript = R"(
import sys, mutagen, mutagen.mp4 as mp4
from mutagen.id3 import ID3, TIT2, TXXX, COMM, TYER, TSOA, POPM, APIC
path = sys.argv[1]
if path.endswith('.m4a'):
    f = mp4.MP4(path)
    f.tags['\xa9nam'] = ['Old title']
    f.tags['\xa9cmt'] = ['old comment']
    f.tags['\xa9gen'] = ['Rock']
    f.tags['----:com.apple.iTunes:replaygain_track_gain'] = [b'-3.20 dB']
    f.tags['----:com.apple.iTunes:MusicBrainz Track Id'] = [b'4f1b0e2a']
    f.tags['soar'] = ['Sort Artist']
    f.tags['rtng'] = [1]
    f.tags['covr'] = [mp4.MP4Cover(b'\x89PNG old', mp4.MP4Cover.FORMAT_PNG)]
    f.save()
else:
    f = mutagen.File(path)
    f.add_tags()
    f.tags.add(TIT2(encoding=1, text='Old title'))
    f.tags.add(TYER(encoding=0, text='1999'))
    f.tags.add(COMM(encoding=0, lang='eng', desc='iTunSMPB', text=' 00000000 00000210'))
    f.tags.add(COMM(encoding=1, lang='eng', desc='', text='old comment'))
    f.tags.add(TXXX(encoding=1, desc='REPLAYGAIN_TRACK_GAIN', text='-3.20 dB'))
    f.tags.add(TSOA(encoding=3, text='Sort Album'))
    f.tags.add(POPM(email='a@example', rating=196, count=3))
    f.save(v2_version=3)
)";

// Prints what a reader finds: one "key=value" line per item, sorted.
const char* kReadScript = R"(
import sys, mutagen
f = mutagen.File(sys.argv[1])
lines = []
for key, value in (f.tags or {}).items():
    text = repr(value) if not hasattr(value, 'text') else repr(value.text)
    lines.append(key + '=' + text)
open(sys.argv[2], 'w').write('\n'.join(sorted(lines)))
)";

// Runs the read script, which writes its sorted lines to a scratch file, and returns that text.
// Lines are joined with newlines, so the first has none before it; a search for a line start must
// also try the start of the text. An empty result means either a failed script or a file without
// tags.
QByteArray tagsSeen(const QString& path)
{
    const QString out = makeScratchFolder("tags") + "/tags";
    auto printed = runPython(kReadScript, {path, out});
    return printed ? readWholeFile(out) : QByteArray();
}

// Fingerprints the stored audio without decoding it: ffmpeg copies the stream and prints one hash
// line per packet. An empty result means ffmpeg failed, since a successful run adds at least the
// newline for the piece after the last line break.
QByteArray packetHashes(const QString& path)
{
    const QString out = makeScratchFolder("framemd5") + "/framemd5";
    // Mapping just the audio leaves out an embedded cover, which ffmpeg presents as a video
    // stream; otherwise a changed picture would look like changed audio.
    if (runTool("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "framemd5", out}) != 0)
        return {};
    QByteArray lines;
    // Lines starting with '#' are the framemd5 header, not packets, and are dropped so that two
    // results differ only when packets do.
    for (const QByteArray& line : readWholeFile(out).split('\n'))
        if (!line.startsWith('#'))
            lines += line + '\n';
    return lines;
}

// A WAVE file with a cue chunk after its audio, as editors leave them.
void appendCueChunk(const QString& path)
{
    // The body is a count of 1 and one 24-byte cue point, 28 bytes together. With the 8-byte
    // header the file grows by 36 bytes, and being even the chunk needs no pad byte.
    QByteArray bytes = readWholeFile(path);
    QByteArray cue("cue ");
    QByteArray body(4, '\0');
    qToLittleEndian<quint32>(1, body.data());
    body += QByteArray(24, '\x01');
    QByteArray length(4, '\0');
    qToLittleEndian<quint32>(quint32(body.size()), length.data());
    bytes += cue + length + body;
    // The RIFF length at offset 4 counts what follows the first 8 bytes, so it has to be set after
    // the chunk is appended.
    qToLittleEndian<quint32>(quint32(bytes.size() - 8), bytes.data() + 4);
    writeWholeFile(path, bytes);
}

// Builds the tagged file in steps: encode, add the cue chunk for WAV, then tag with mutagen. CAF
// skips the script and gets its old tags from ffmpeg's metadata options instead. A failed tool
// gives an empty path, which callers assert on before going further.
QString makeFixture(const QString& folder, const QString& extension)
{
    const QString path = folder + "/song." + extension;
    // Little-endian PCM serves both WAV and CAF; AIFF stores its samples big-endian and needs the
    // other codec.
    QStringList codec{"-c:a", "pcm_s16le"};
    if (extension == "m4a")
        codec = {"-c:a", "aac", "-b:a", "64k"};
    else if (extension == "aiff")
        codec = {"-c:a", "pcm_s16be"};
    QStringList arguments{"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2"};
    if (extension == "caf")
        arguments << "-metadata" << "title=Old title" << "-metadata" << "comment=old" << "-metadata"
                  << "copyright=Kept";
    // ffmpeg applies options to the next file named, so the codec has to stand after the input and
    // before the output path.
    if (runTool("ffmpeg", arguments + codec + QStringList{path}) != 0)
        return {};
    if (extension == "wav")
        appendCueChunk(path);
    if (extension != "caf" && !runPython(kTagScript, {path}))
        return {};
    return path;
}

// The shared set of new values. Comment, lyrics and artwork are left unset on purpose of the tests
// that expect an old comment to survive; setting a comment here would break them. The accented
// title shows up as the UTF-8 bytes C3 A9 in the expectations.
VeskTagPayload payload()
{
    VeskTagPayload p;
    p.title = QString::fromUtf8("New title \u00E9");
    p.artist = "Artist";
    p.albumArtist = "Album Artist";
    p.album = "Album";
    p.genre = "Jazz";
    p.composer = "Composer";
    p.year = 2024;
    p.trackNumber = 3;
    p.trackCount = 12;
    p.bpm = 98;
    return p;
}

} // namespace

TEST(VeskContainerTags, replacesManagedItemsAndLeavesAudioAndOtherItemsAlone)
{
    const struct {
        const char* extension;
        QList<QByteArray> kept;     // items that must still be read
        QList<QByteArray> replaced; // items that must read the new values
        QList<QByteArray> gone;     // items that must no longer be there
    } cases[] = {
        // The payload sets no comment: the file's own stays.
        {"m4a",
            {"----:com.apple.iTunes:replaygain_track_gain=", "----:com.apple.iTunes:MusicBrainz Track Id=", "soar=",
                "rtng=", "covr=", "\xC2\xA9" "cmt=['old comment']"},
            {"\xC2\xA9nam=['New title \xC3\xA9']", "trkn=[(3, 12)]", "aART=['Album Artist']", "tmpo=[98]",
                "\xC2\xA9gen=['Jazz']"},
            {}},
        {"wav",
            {"COMM:iTunSMPB:eng=", "TXXX:REPLAYGAIN_TRACK_GAIN=", "TSOA=", "POPM:a@example=",
                "COMM::eng=['old comment']"},
            {"TIT2=['New title \xC3\xA9']", "TRCK=['3/12']", "TPE2=['Album Artist']"}, {"TYER="}},
        {"aiff",
            {"COMM:iTunSMPB:eng=", "TXXX:REPLAYGAIN_TRACK_GAIN=", "TSOA=", "POPM:a@example=",
                "COMM::eng=['old comment']"},
            {"TIT2=['New title \xC3\xA9']", "TDRC=['2024']"}, {}},
    };
    for (const auto& testCase : cases) {
        const QString folder = makeScratchFolder(testCase.extension);
        const QString path = makeFixture(folder, testCase.extension);
        ASSERT_FALSE(path.isEmpty()) << testCase.extension;
        const QByteArray packets = packetHashes(path);
        const QByteArray pcm = decodedAudioMd5(path);
        // Two failed hash runs would both be empty and compare equal, so the later comparison
        // proves something only if this one succeeded.
        ASSERT_FALSE(packets.isEmpty());

        auto written = writeContainerTags(path, payload());
        ASSERT_TRUE(written.ok()) << testCase.extension << ": " << written.error().message.toStdString();
        // A successful write returns the names of the fields the container could not hold; these
        // three formats take the whole payload.
        EXPECT_TRUE(written->isEmpty());
        EXPECT_EQ(packetHashes(path), packets) << testCase.extension;
        EXPECT_EQ(decodedAudioMd5(path), pcm) << testCase.extension;
        EXPECT_TRUE(hiddenStagingNames(folder).isEmpty());

        const QByteArray seen = tagsSeen(path);
        // The item has to begin a line, so text inside another item's value cannot stand in for
        // it. The second test covers the first line, which has no newline before it.
        for (const QByteArray& item : testCase.kept)
            EXPECT_TRUE(seen.contains("\n" + item) || seen.startsWith(item)) << testCase.extension << " lost " << item.constData() << "\n" << seen.constData();
        for (const QByteArray& item : testCase.replaced)
            EXPECT_TRUE(seen.contains(item)) << testCase.extension << " lacks " << item.constData() << "\n" << seen.constData();
        for (const QByteArray& item : testCase.gone)
            EXPECT_FALSE(seen.contains("\n" + item) || seen.startsWith(item)) << testCase.extension << " kept " << item.constData();
        // An ID3 title must appear once, not as an old and a new frame side by side. M4A has no
        // TIT2, and there the expected count is 0.
        EXPECT_EQ(seen.count("TIT2="), seen.contains("TIT2=") ? 1 : 0);

        // Writing the same payload again must give the same bytes, which rules out padding that
        // grows or items that pile up with each write.
        const QByteArray once = readWholeFile(path);
        ASSERT_TRUE(writeContainerTags(path, payload()).ok());
        EXPECT_EQ(readWholeFile(path), once) << testCase.extension << ": a second write changed the file";
    }
}

TEST(VeskContainerTags, cafInfoIsRewrittenAndWhatItCannotHoldIsNamed)
{
    const QString folder = makeScratchFolder();
    const QString path = makeFixture(folder, "caf");
    ASSERT_FALSE(path.isEmpty());
    const QByteArray packets = packetHashes(path);
    // Artwork and lyrics are added to the common payload, which already carries an album artist.
    // CAF reports these three as not written, and the order of the returned list is part of what
    // is checked.
    VeskTagPayload p = payload();
    p.artworkData = QByteArray("\x89PNG image");
    p.lyrics = "la la";
    auto written = writeContainerTags(path, p);
    ASSERT_TRUE(written.ok()) << written.error().message.toStdString();
    EXPECT_EQ(*written, (QStringList{"album artist", "lyrics", "artwork"}));
    EXPECT_EQ(packetHashes(path), packets);
    const QByteArray bytes = readWholeFile(path);
    // Builds an info entry as it lies in the file, key and value each closed by a zero byte.
    // Matching both zeros fixes the whole value: "3/12" would not match a longer text that merely
    // starts with it.
    auto entry = [](const QByteArray& key, const QByteArray& value) { return key + '\0' + value + '\0'; };
    EXPECT_TRUE(bytes.contains(entry("title", "New title \xC3\xA9")));
    EXPECT_TRUE(bytes.contains(entry("copyright", "Kept")));
    EXPECT_TRUE(bytes.contains(entry("track number", "3/12")));
    // Searches the whole file, so an old title left behind in unused space would fail as well.
    EXPECT_FALSE(bytes.contains("Old title"));
    EXPECT_TRUE(bytes.contains(entry("comment", "old"))); // the payload sets no comment

    // Pictures alone cannot go into CAF: refused, not reported as embedded.
    VeskTagPayload picturesOnly;
    // With text tags off, the picture is the one thing requested. In the write above it was
    // dropped and named in the result; here nothing would remain to write, so the call must fail.
    picturesOnly.textTags = false;
    picturesOnly.artworkData = QByteArray("\x89PNG image");
    auto refused = writeContainerTags(path, picturesOnly);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "Metadata writing is unavailable for artwork in CAF files.");
    // Compared with the bytes after the first write, not with the fixture, since that write had
    // already changed the file.
    EXPECT_EQ(readWholeFile(path), bytes);
}

TEST(VeskContainerTags, refusesDamagedContainersBeforeWritingAnything)
{
    const QString folder = makeScratchFolder();
    const QString caf = makeFixture(folder, "caf");
    ASSERT_FALSE(caf.isEmpty());
    // A CAF file starts with an 8-byte header, then the first chunk's 4-byte type and 8-byte
    // length. The length therefore sits at offset 12 and is overwritten with 2^40 bytes.
    QByteArray forged = readWholeFile(caf);
    // The "desc" chunk claims more bytes than the file holds.
    qToBigEndian<quint64>(quint64(1) << 40, forged.data() + 12);
    const QString cafPath = folder + "/forged.caf";
    writeWholeFile(cafPath, forged);

    QByteArray count = readWholeFile(caf);
    const qsizetype info = count.indexOf("info");
    // A missing chunk gives -1, and the patch below would then land at offset 11, inside the first
    // chunk's header, and damage something else than intended.
    ASSERT_GT(info, 0);
    // The entry count follows the chunk's 4-byte type and 8-byte length, hence 12. It now claims
    // 2147483647 entries, far more than the chunk has room for, so the count must be checked
    // against the chunk before it is used.
    qToBigEndian<quint32>(0x7FFFFFFF, count.data() + info + 12);
    const QString countPath = folder + "/count.caf";
    writeWholeFile(countPath, count);

    const QString notMP4 = folder + "/fake.m4a";
    // An empty "ftyp" atom of 8 bytes followed by 7 stray bytes, one short of another atom header.
    // The length 15 is given because the literal starts with zero bytes, which would otherwise end
    // it at once.
    writeWholeFile(notMP4, QByteArray("\x00\x00\x00\x08" "ftyp" "garbage", 15));
    for (const QString& path : {cafPath, countPath, notMP4}) {
        const QByteArray before = readWholeFile(path);
        auto written = writeContainerTags(path, payload());
        ASSERT_FALSE(written.ok()) << path.toStdString();
        // The failure must come from the metadata writer's own error domain, not from a file
        // system or other layer that happened to fail on the damaged input.
        EXPECT_EQ(written.error().domain, VeskError::Domain::MetadataWriter) << written.error().message.toStdString();
        EXPECT_EQ(readWholeFile(path), before);
    }
    EXPECT_TRUE(hiddenStagingNames(folder).isEmpty());
}

TEST(VeskContainerTags, aFailingDiskLeavesTheFileAndItsBackupsWhole)
{
    using Call = VeskFileSystemFaults::Call;
    // Each pair is a system call and the errno it fails with. Write appears twice, for a full disk
    // and for a file size limit; the other calls are those that flush a file or put it under its
    // name.
    const std::pair<Call, int> faults[] = {{Call::write, ENOSPC}, {Call::write, EFBIG}, {Call::fsync, EIO},
        {Call::rename, EIO}, {Call::renameNoReplace, EIO}, {Call::link, EIO}};
    for (const char* extension : {"wav", "caf"}) {
        const QString folder = makeScratchFolder(extension);
        // Wrapping the literal in a QByteArray compares the text; two plain char pointers would be
        // compared by address.
        const QString path = makeFixture(folder, extension == QByteArray("wav") ? "wav" : "caf");
        ASSERT_FALSE(path.isEmpty());
        const QByteArray original = readWholeFile(path);
        LibraryTrackRecord record;
        record.path = path;
        record.title = "New";
        for (const auto& [call, error] : faults) {
            // A round may end in success despite its fault and leave the new title in place, so
            // the original is put back before the next one.
            writeWholeFile(path, original);
            VeskFileSystemFaults::failNext(call, error, 1, QStringLiteral(".vesk-"));
            const VeskTagWriteResult result = VeskMetadataWriter().writeTags(record, std::nullopt, true);
            // Disarms the fault before the checks and the next restore. If the chosen call was not
            // made in this round, the fault could otherwise strike there.
            VeskFileSystemFaults::reset();
            const QString context = QStringLiteral("%1 call %2").arg(extension).arg(int(call));
            // Success is not ruled out, because the writer may have another way around a failed
            // call. What is required is that a reported failure left the original bytes.
            if (!result.succeeded) {
                EXPECT_EQ(readWholeFile(path), original) << context.toStdString();
            }
            // Checked whether or not the write succeeded: a backup that is named in the result
            // must be a full copy of the original.
            if (result.backupPath) {
                EXPECT_EQ(readWholeFile(*result.backupPath), original) << context.toStdString();
            }
            EXPECT_TRUE(hiddenStagingNames(folder).isEmpty()) << context.toStdString();
            // Backups are staged in their own folder, so leftovers have to be looked for there
            // too.
            EXPECT_TRUE(hiddenStagingNames(folder + "/.Vesk Tag Backups").isEmpty()) << context.toStdString();
        }
    }
}

namespace {

// Appends a chunk to a WAVE (little-endian lengths) or AIFF (big-endian)
// file and updates the container's length.
void appendChunk(const QString& path, const QByteArray& id, const QByteArray& body)
{
    QByteArray bytes = readWholeFile(path);
    // The first four bytes decide the byte order for both lengths, the chunk's and the
    // container's; anything but "RIFF" is treated as big-endian AIFF.
    const bool riff = bytes.startsWith("RIFF");
    auto length = [riff](qsizetype value) {
        QByteArray field(4, '\0');
        if (riff)
            qToLittleEndian<quint32>(quint32(value), field.data());
        else
            qToBigEndian<quint32>(quint32(value), field.data());
        return field;
    };
    bytes += id + length(body.size()) + body;
    // Chunks start at even offsets. An odd body gets a pad byte that its own length leaves out but
    // the container's length includes: a 9-byte body is recorded as 9 and adds 8 + 9 + 1 = 18
    // bytes to the file.
    if (body.size() & 1)
        bytes += '\0';
    bytes.replace(4, 4, length(bytes.size() - 8));
    writeWholeFile(path, bytes);
}

// An ID3v2.4 tag holding `frames` (identifier, body).
QByteArray id3Tag(const QList<QPair<QByteArray, QByteArray>>& frames)
{
    // ID3v2.4 sizes use 7 bits of each byte, keeping the top bit clear. A size of 200 is 1 * 128 +
    // 72 and becomes 00 00 01 48.
    auto syncSafe = [](qsizetype value) {
        const char bytes[4] = {char((value >> 21) & 0x7F), char((value >> 14) & 0x7F), char((value >> 7) & 0x7F),
            char(value & 0x7F)};
        return QByteArray(bytes, 4);
    };
    // A frame is its identifier, size, two zero flag bytes and body. The tag's size leaves out its
    // own 10-byte header: a TIT2 frame with a 6-byte body takes 16 bytes, so the header says 16
    // and the whole tag is 26.
    QByteArray body;
    for (const auto& [id, frame] : frames)
        body += id + syncSafe(frame.size()) + QByteArray(2, '\0') + frame;
    return QByteArray("ID3\x04\x00\x00", 6) + syncSafe(body.size()) + body;
}

// A LIST chunk body of type INFO holding `fields`.
QByteArray infoList(const QList<QPair<QByteArray, QByteArray>>& fields)
{
    QByteArray body("INFO");
    for (const auto& [id, value] : fields) {
        // The recorded length includes the closing zero but not the pad. "Old" is 4 bytes and
        // needs none; "Second" is recorded as 7 and followed by one pad byte.
        const QByteArray text = value + '\0';
        QByteArray length(4, '\0');
        qToLittleEndian<quint32>(quint32(text.size()), length.data());
        body += id + length + text;
        if (text.size() & 1)
            body += '\0';
    }
    return body;
}

// Two seconds of sine without any tag.
QString untaggedFixture(const QString& folder, const QString& extension)
{
    const QString path = folder + "/plain." + extension;
    const QString codec = extension == "wav" ? "pcm_s16le" : extension == "aiff" ? "pcm_s16be" : "aac";
    // Dropping the metadata is not enough, since ffmpeg would still write its own encoder text;
    // the bitexact flag suppresses that. Tests that append the first tag chunk themselves rely on
    // this.
    if (runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", codec,
                              "-bitexact", "-map_metadata", "-1", path})
        != 0)
        return {};
    return path;
}

// Asks for a write that must leave text tags as they are. The data is a PNG signature followed by
// plain text, enough to be recognised by its first bytes but not a picture that decodes.
VeskTagPayload pictureOnly()
{
    VeskTagPayload p;
    p.textTags = false;
    p.artworkData = QByteArray("\x89PNG\r\n\x1A\n new picture");
    return p;
}

// The fields of the INFO lists of a WAVE file, each value without its
// terminating zero bytes.
QList<QPair<QByteArray, QByteArray>> infoFieldsOf(const QString& path)
{
    // Walks the chunks from offset 12, behind "RIFF", the length and "WAVE". Each round advances
    // at least 8 bytes, so even zero lengths cannot keep it from ending. Fields from several INFO
    // lists would come back in one list, in file order.
    const QByteArray bytes = readWholeFile(path);
    QList<QPair<QByteArray, QByteArray>> fields;
    for (qsizetype chunk = 12; chunk + 8 <= bytes.size();) {
        const qsizetype length = qFromLittleEndian<quint32>(bytes.constData() + chunk + 4);
        if (bytes.mid(chunk, 4) == "LIST" && bytes.mid(chunk + 8, 4) == "INFO") {
            // Fields begin after the list's 8-byte header and its "INFO" type, hence 12, and end
            // where the list's recorded length ends, hence 8 plus that length.
            for (qsizetype field = chunk + 12; field + 8 <= chunk + 8 + length;) {
                const qsizetype size = qFromLittleEndian<quint32>(bytes.constData() + field + 4);
                QByteArray value = bytes.mid(field + 8, size);
                while (value.endsWith('\0'))
                    value.chop(1);
                fields.append({bytes.mid(field, 4), value});
                // An odd size is followed by a pad byte outside the count: a field of size 7 moves
                // the position by 8 + 7 + 1 = 16.
                field += 8 + size + (size & 1);
            }
        }
        chunk += 8 + length + (length & 1);
    }
    return fields;
}

// The chunks of an AIFF file with their bodies, in file order.
QList<QPair<QByteArray, QByteArray>> aiffChunksOf(const QString& path)
{
    // The same walk as for WAVE but with big-endian lengths, again from offset 12 behind "FORM",
    // the length and the form type. Pad bytes are stepped over and are not part of the returned
    // bodies.
    const QByteArray bytes = readWholeFile(path);
    QList<QPair<QByteArray, QByteArray>> chunks;
    for (qsizetype chunk = 12; chunk + 8 <= bytes.size();) {
        const qsizetype length = qFromBigEndian<quint32>(bytes.constData() + chunk + 4);
        chunks.append({bytes.mid(chunk, 4), bytes.mid(chunk + 8, length)});
        chunk += 8 + length + (length & 1);
    }
    return chunks;
}

// Returns ffprobe's view of the file's tags, one "TAG:key=value" line each, with the tool's output
// collected in a scratch file. Because of that prefix the tests search for "key=" without a line
// start. Empty means the tool failed or found no tags.
QByteArray ffprobeTags(const QString& path)
{
    const QString out = makeScratchFolder("ffprobe") + "/tags";
    if (runTool("ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", path}, out) != 0)
        return {};
    return readWholeFile(out);
}

// Files as other programs leave them, for the writes that must keep them:
// an ID3v2.3 tag with its date split over TYER, TDAT and TIME, a numbered
// genre and frames that v2.4 renamed (optionally one v2.4 has no form for);
// an MP4 file with a numbered genre ("gnre"), a cover atom holding a "name"
// atom beside its data, or a "meta" atom without version and flags.
const char* kOtherWritersScript = R"(
import sys, struct, mutagen, mutagen.mp4 as mp4
from mutagen.id3 import TIT2, TYER, TDAT, TIME, TORY, TCON, TSIZ, IPLS, TXXX, COMM, TRDA
path, form = sys.argv[1], sys.argv[2]
if form.startswith('v23'):
    f = mutagen.File(path)
    f.add_tags()
    for frame in [TIT2(encoding=1, text='Old title'), TYER(encoding=0, text='1999'), TDAT(encoding=0, text='0102'),
                  TIME(encoding=0, text='1230'), TORY(encoding=0, text='1980'), TCON(encoding=0, text='(17)'),
                  TSIZ(encoding=0, text='1234'), IPLS(encoding=0, people=[['producer', 'X']]),
                  TXXX(encoding=1, desc='REPLAYGAIN_TRACK_GAIN', text='-3.20 dB'),
                  COMM(encoding=0, lang='eng', desc='iTunSMPB', text=' 00000000')]:
        f.tags.add(frame)
    if form == 'v23-recording-dates':
        f.tags.add(TRDA(encoding=0, text='June 1999'))
    f.save(v2_version=3)
    sys.exit(0)
f = mp4.MP4(path)
if f.tags is None:
    f.add_tags()
f.tags['\xa9nam'] = ['Old']
f.tags['covr'] = [mp4.MP4Cover(b'\x89PNG old', mp4.MP4Cover.FORMAT_PNG)]
f.tags['tmpo'] = [120]
f.tags['----:com.apple.iTunes:iTunNORM'] = [b' 0000']
f.save()
d = bytearray(open(path, 'rb').read())
def chain(start, end, names):
    pos = start
    while pos + 8 <= end:
        size, = struct.unpack('>I', d[pos:pos + 4])
        if d[pos + 4:pos + 8] == names[0]:
            if len(names) == 1:
                return [pos]
            rest = chain(pos + 8 + (4 if names[0] == b'meta' else 0), pos + size, names[1:])
            return [pos] + rest if rest else None
        pos += size
def grow(atoms, at, data):
    for p in atoms:
        size, = struct.unpack('>I', d[p:p + 4])
        d[p:p + 4] = struct.pack('>I', size + len(data))
    d[at:at] = data
if form == 'gnre':
    atoms = chain(0, len(d), [b'moov', b'udta', b'meta', b'ilst'])
    rock = struct.pack('>I', 18) + b'data' + bytes(8) + struct.pack('>H', 18)
    grow(atoms, atoms[-1] + 8, struct.pack('>I', 26) + b'gnre' + rock)
elif form == 'cover-name':
    atoms = chain(0, len(d), [b'moov', b'udta', b'meta', b'ilst', b'covr'])
    size, = struct.unpack('>I', d[atoms[-1]:atoms[-1] + 4])
    grow(atoms, atoms[-1] + size, struct.pack('>I', 12) + b'name' + bytes(4))
elif form == 'non-full-meta':
    atoms = chain(0, len(d), [b'moov', b'udta', b'meta'])
    del d[atoms[-1] + 8:atoms[-1] + 12]
    for p in atoms:
        size, = struct.unpack('>I', d[p:p + 4])
        d[p:p + 4] = struct.pack('>I', size - 4)
open(path, 'wb').write(d)
)";

} // namespace

TEST(VeskContainerTags, aSecondID3ChunkOrInfoListIsRefusedRatherThanLost)
{
    // Text frames open with an encoding byte, 3 for UTF-8. It is split from "First" because 'F' is
    // a hex digit. The TXXX body holds description and value around a zero byte, so its length is
    // given: 1 + 6 + 1 + 4 = 12.
    const QByteArray first = id3Tag({{"TIT2", "\x03" "First"}});
    const QByteArray second = id3Tag({{"TXXX", QByteArray("\x03" "second\0kept", 12)}});
    const struct {
        const char* extension;
        const char* chunk;
        QByteArray firstBody;
        QByteArray secondBody;
        const char* detail;
    } cases[] = {
        {"wav", "ID3 ", first, second, "multiple ID3 chunks"},
        {"aiff", "ID3 ", first, second, "multiple ID3 chunks"},
        {"wav", "LIST", infoList({{"INAM", "First"}}), infoList({{"ICOP", "Second"}}), "multiple INFO lists"},
    };
    for (const auto& testCase : cases) {
        const QString folder = makeScratchFolder(testCase.extension);
        const QString path = untaggedFixture(folder, testCase.extension);
        ASSERT_FALSE(path.isEmpty());
        appendChunk(path, testCase.chunk, testCase.firstBody);
        appendChunk(path, testCase.chunk, testCase.secondBody);
        const QByteArray before = readWholeFile(path);
        // Both kinds of write must refuse. A picture alone touches no text field, yet rewriting
        // the tag would still have to choose between the two chunks. Since a refusal leaves the
        // file unchanged, the second round starts from the same bytes.
        for (const VeskTagPayload& p : {pictureOnly(), payload()}) {
            auto written = writeContainerTags(path, p);
            ASSERT_FALSE(written.ok()) << testCase.extension << " " << testCase.detail;
            EXPECT_EQ(written.error().message, QStringLiteral("Malformed audio container: %1.").arg(testCase.detail));
            EXPECT_EQ(readWholeFile(path), before);
            EXPECT_TRUE(hiddenStagingNames(folder).isEmpty());
        }
    }
}

// A field set anew goes where the first of its id stood, in UTF-8; every
// other field keeps its bytes, the encoding its tool wrote included.
TEST(VeskContainerTags, anInfoFieldSetAnewLeavesTheOtherFieldsBytesAlone)
{
    const QByteArray latin1("Bj\xF6rn \x92s"); // odd with its zero byte: padded
    // A last field of odd length without its pad byte, as some tools end the list.
    const QByteArray unpadded = infoList({{"INAM", "Old"}}) + QByteArray("ICOP\x01\0\0\0" "C", 9);
    // The unpadded list is 16 bytes for "INFO" and the first field plus 9 for the last, 25 in all.
    // The expected result first supplies the missing pad, so the new field starts at 26, and skips
    // 4 bytes to leave out the second "INFO".
    const struct {
        const char* name;
        QByteArray body;
        const char* id;
        QString text;
        QByteArray expected;
    } cases[] = {
        {"replaced in place", infoList({{"IART", latin1}, {"INAM", "Old"}, {"ICMT", "x"}}), "INAM",
            QStringLiteral("New \u00E9"), infoList({{"IART", latin1}, {"INAM", "New \xC3\xA9"}, {"ICMT", "x"}})},
        {"a second of its id dropped", infoList({{"INAM", "One"}, {"IART", latin1}, {"INAM", "Two"}}), "INAM",
            QStringLiteral("New"), infoList({{"INAM", "New"}, {"IART", latin1}})},
        {"added at the end", infoList({{"IART", latin1}}), "INAM", QStringLiteral("New"),
            infoList({{"IART", latin1}, {"INAM", "New"}})},
        {"removed by an empty text", infoList({{"INAM", "Old"}, {"IART", latin1}}), "INAM", QString(),
            infoList({{"IART", latin1}})},
        {"added after an unpadded last field", unpadded, "IART", QStringLiteral("T"),
            unpadded + '\0' + infoList({{"IART", "T"}}).mid(4)},
    };
    // Compared as hex so that zero bytes and bytes that are not valid UTF-8 stay visible in a
    // failure message.
    for (const auto& testCase : cases)
        EXPECT_EQ(infoListWithField(testCase.body, testCase.id, testCase.text).toHex().toStdString(),
            testCase.expected.toHex().toStdString())
            << testCase.name;
    // The bytes are not valid UTF-8, so they are read as Windows-1252: F6 is the o with diaeresis,
    // and 92 is the curly apostrophe, which strict Latin-1 would turn into a control character.
    EXPECT_EQ(infoFieldText(latin1), QStringLiteral("Bj\u00F6rn \u2019s"));
}

TEST(VeskContainerTags, aTrackNumberIsWrittenInEveryInfoFieldThatHoldsOne)
{
    // Without a track number (the payload sets only the count) the file's
    // own number stays.
    const struct {
        std::optional<int> track;
        QByteArray itrk; // the INFO list's ITRK afterwards
        QByteArray probed;
    } cases[] = {
        {3, "3", "track=3"},
        {std::nullopt, "02", "track=02"},
    };
    for (const auto& testCase : cases) {
        const QString folder = makeScratchFolder();
        const QString path = untaggedFixture(folder, "wav");
        ASSERT_FALSE(path.isEmpty());
        // The leading zero tells a kept field from a rewritten one: a number that was parsed and
        // written again would read "2".
        appendChunk(path, "LIST", infoList({{"INAM", "Old"}, {"ITRK", "02"}, {"ICOP", "Kept"}}));
        VeskTagPayload p = payload();
        p.trackNumber = testCase.track;
        ASSERT_TRUE(writeContainerTags(path, p).ok());

        const auto fields = infoFieldsOf(path);
        EXPECT_TRUE(fields.contains(qMakePair(QByteArray("ICOP"), QByteArray("Kept"))));
        QByteArray itrk;
        for (const auto& [id, value] : fields)
            if (id == "ITRK")
                itrk = value;
        EXPECT_EQ(itrk, testCase.itrk);
        const QByteArray probed = ffprobeTags(path);
        // The newline ends the value, so "track=3" does not match a line "track=3/12".
        EXPECT_TRUE(probed.contains(testCase.probed + '\n')) << probed.constData();
        // One line exactly: the number must not be reported a second time from another place in
        // the file.
        EXPECT_EQ(probed.count("track="), 1) << probed.constData();
    }
}

TEST(VeskContainerTags, aHarmlessRewriteByTheLibraryIsNoLossButARealLossRefuses)
{
    // In the "v23" cases the old frames come back in their v2.4 form: year 1999, day and month
    // 0102 and time 1230 join as 1999-02-01 12:30, TORY becomes TDOR, IPLS becomes TIPL, and genre
    // (17) reads as Rock. TRDA has no such form, so adding it turns the write into a refusal. TSIZ
    // is also in the tag but is not looked for afterwards.
    const struct {
        const char* extension;
        const char* form;
        bool picture; // a write of the picture alone, else of the tags alone
        QList<QByteArray> seen; // what a reader finds afterwards
        const char* refusal;    // or the refusal
    } cases[] = {
        {"wav", "v23", true,
            {"TCON=['Rock']", "TDOR=", "TIPL=", "TDRC=['1999-02-01 12:30']", "TXXX:REPLAYGAIN_TRACK_GAIN=", "APIC:"},
            nullptr},
        {"aiff", "v23", true, {"TCON=['Rock']", "TDRC=['1999-02-01 12:30']", "COMM:iTunSMPB:eng=", "APIC:"}, nullptr},
        {"wav", "v23-recording-dates", true, {},
            "Metadata export failed: items the write does not manage were not kept."},
        {"m4a", "gnre", true, {"\xC2\xA9gen=['Rock']", "tmpo=[120]", "covr="}, nullptr},
        {"m4a", "cover-name", false, {"covr=", "\xC2\xA9nam=['New title \xC3\xA9']"}, nullptr},
    };
    for (const auto& testCase : cases) {
        const QString context = QStringLiteral("%1 %2").arg(testCase.extension, testCase.form);
        const QString folder = makeScratchFolder(testCase.extension);
        const QString path = untaggedFixture(folder, testCase.extension);
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(runPython(kOtherWritersScript, {path, testCase.form})) << context.toStdString();
        const QByteArray before = readWholeFile(path);
        const QByteArray packets = packetHashes(path);

        auto written = writeContainerTags(path, testCase.picture ? pictureOnly() : payload());
        // A refusal is checked by its exact message and the unchanged bytes; the checks below
        // apply to successful writes alone.
        if (testCase.refusal) {
            ASSERT_FALSE(written.ok()) << context.toStdString();
            EXPECT_EQ(written.error().message, QString::fromUtf8(testCase.refusal));
            EXPECT_EQ(readWholeFile(path), before);
            continue;
        }
        ASSERT_TRUE(written.ok()) << context.toStdString() << ": " << written.error().message.toStdString();
        EXPECT_EQ(packetHashes(path), packets) << context.toStdString();
        const QByteArray seen = tagsSeen(path);
        for (const QByteArray& item : testCase.seen)
            EXPECT_TRUE(seen.contains(item)) << context.toStdString() << " lacks " << item.constData() << "\n"
                                             << seen.constData();
    }
}

TEST(VeskContainerTags, anMP4MetaAtomWithoutVersionAndFlagsIsRead)
{
    const QString folder = makeScratchFolder();
    const QString path = untaggedFixture(folder, "m4a");
    ASSERT_FALSE(path.isEmpty());
    // The script tags the file, then cuts the 4 bytes of version and flags out of "meta" and
    // lowers the sizes of "moov", "udta" and "meta" by 4. A reader that skips those bytes
    // regardless would start 4 bytes too far into the children and miss "ilst".
    ASSERT_TRUE(runPython(kOtherWritersScript, {path, "non-full-meta"}));
    const QByteArray packets = packetHashes(path);

    auto written = writeContainerTags(path, payload());
    ASSERT_TRUE(written.ok()) << written.error().message.toStdString();
    EXPECT_EQ(packetHashes(path), packets);
    const QByteArray probed = ffprobeTags(path);
    EXPECT_TRUE(probed.contains("title=New title \xC3\xA9")) << probed.constData();
    // The leading space belongs to the stored value. Finding it shows that the old item list was
    // really read and carried over, not replaced by a fresh one.
    EXPECT_TRUE(probed.contains("iTunNORM= 0000")) << probed.constData();
    EXPECT_FALSE(probed.contains("title=Old")) << probed.constData();
}

TEST(VeskContainerTags, anAIFFFileTextChunksAreRewrittenWithTheTagsAndKeptOtherwise)
{
    const QString folder = makeScratchFolder();
    const QString path = untaggedFixture(folder, "aiff");
    ASSERT_FALSE(path.isEmpty());
    const QList<QPair<QByteArray, QByteArray>> texts{
        {"NAME", "Old title"}, {"AUTH", "Old author"}, {"ANNO", "old note"}, {"ANNO", "second note"}, {"(c) ", "Kept"}};
    for (const auto& [id, text] : texts)
        appendChunk(path, id, text);
    // Reads the file anew at each call and keeps just the four text chunk types, bodies included.
    // Sorting means the tests fix which chunks exist, with repeats, but not their order in the
    // file.
    auto textChunks = [&] {
        auto chunks = aiffChunksOf(path);
        const QByteArrayList ids{"NAME", "AUTH", "ANNO", "(c) "};
        chunks.removeIf([&](const auto& chunk) { return !ids.contains(chunk.first); });
        std::sort(chunks.begin(), chunks.end());
        return chunks;
    };
    auto sorted = texts;
    std::sort(sorted.begin(), sorted.end());

    // A picture write must not touch the text chunks, although it changes the same file.
    ASSERT_TRUE(writeContainerTags(path, pictureOnly()).ok());
    EXPECT_EQ(textChunks(), sorted);

    // No comment in the payload: the notes stay as they are.
    ASSERT_TRUE(writeContainerTags(path, payload()).ok());
    QList<QPair<QByteArray, QByteArray>> written{{"(c) ", "Kept"}, {"ANNO", "old note"},
        {"ANNO", "second note"}, {"AUTH", "Artist"}, {"NAME", "New title \xC3\xA9"}};
    EXPECT_EQ(textChunks(), written);
    const QByteArray once = readWholeFile(path);
    ASSERT_TRUE(writeContainerTags(path, payload()).ok());
    EXPECT_EQ(readWholeFile(path), once) << "a second write changed the file";
    const QByteArray probed = ffprobeTags(path);
    // The search is case-sensitive: the remaining "old note" is allowed, while "Old title" and
    // "Old author" must be gone.
    EXPECT_FALSE(probed.contains("Old")) << probed.constData();
    EXPECT_TRUE(probed.contains("title=New title \xC3\xA9")) << probed.constData();

    // A blank comment removes them.
    VeskTagPayload uncommented = payload();
    // A comment of spaces differs from an unset one: unset keeps the notes, as the writes above
    // show, while blank removes both ANNO chunks and leaves the other text chunks as they were.
    uncommented.comment = QStringLiteral(" ");
    ASSERT_TRUE(writeContainerTags(path, uncommented).ok());
    written.removeIf([](const auto& chunk) { return chunk.first == "ANNO"; });
    EXPECT_EQ(textChunks(), written);
}
