/*
 * Builds small FLAC files byte by byte, runs rewriteFLAC on them with a VeskTagPayload and checks
 * what is on disk afterwards. flacFile joins the parts made by blockHeader and vorbisBody, and
 * readMetadata parses the rewritten file back into blocks for comparison. The expected block
 * numbers follow from flacFile's order: STREAMINFO, seek table, comment if given, padding. The
 * last test takes encoded audio instead and lets ffmpeg, metaflac and flac judge the result, so it
 * depends on those tools.
 */
#include "support/TestFiles.h"

#include "tags/VeskFLACMetadata.h"
#include "tags/VeskFLACRewrite.h"
#include "tags/VeskSourceFile.h"
#include "tags/VeskVorbisComment.h"

#include "support/TestSupport.h"
#include "support/ToolProcess.h"
#include "TagTestImages.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Writes the length as four big-endian bytes and then overwrites the top one, so 24 bits are left
// for the length: blockHeader(0x81, 8) gives 81 00 00 08. The high bit of typeAndFlag marks the
// last metadata block, the low seven bits are the type.
QByteArray blockHeader(quint8 typeAndFlag, qint64 length)
{
    QByteArray header = bigEndian32(static_cast<quint32>(length));
    header[0] = char(typeAndFlag);
    return header;
}

// Uses the project's own serializer, so comparing with its output checks vendor, comments and
// their order, but not the encoding itself.
QByteArray vorbisBody(const QString& vendor, const QStringList& comments)
{
    auto body = VeskVorbisComments::serialize(VeskVorbisComment{vendor, comments});
    return body ? *body : QByteArray();
}

// STREAMINFO, seek table, optional comment, padding (last), then "audio".
QByteArray flacFile(const std::optional<QByteArray>& comment, const QByteArray& audio = "\xFF\xF8" "audio-frames")
{
    // The default audio literal is split after \xF8 because a hex escape runs on through hex
    // digits and would take in the "a" of "audio".
    QByteArray bytes("fLaC");
    bytes += blockHeader(0, 34) + QByteArray(34, '\x11');
    bytes += blockHeader(3, 18) + QByteArray(18, '\x22');
    if (comment)
        bytes += blockHeader(4, comment->size()) + *comment;
    // The last-block flag sits on the padding, so whatever follows counts as audio. A test that
    // inserts another block has to put it before this one.
    bytes += blockHeader(0x81, 8) + QByteArray(8, '\0');
    return bytes + audio;
}

VeskResult<VeskFLACMetadata> readMetadata(const QString& path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    auto metadata = VeskFLACMetadataIO::read(descriptor, QFileInfo(path).size());
    ::close(descriptor);
    return metadata;
}


} // namespace

// The expected list shows three rules: title=New keeps the file's lower-case key and its place,
// Comment=x goes because the payload's comment is blank, and the track count, new to the file, is
// appended as TRACKTOTAL=12.
TEST(VeskFLACRewrite, replacesTheCommentBlockInPlaceAndKeepsUnmanagedComments)
{
    const QString path = makeScratchFolder() + "/song.flac";
    writeWholeFile(path,
        flacFile(vorbisBody("reference libFLAC", {"title=Old", "Replaygain_track_gain=-3 dB", "Comment=x"})));
    VeskTagPayload payload;
    payload.title = QStringLiteral("New");
    payload.trackCount = 12;
    payload.comment = QStringLiteral("   ");
    ASSERT_TRUE(rewriteFLAC(path, payload));

    auto metadata = readMetadata(path);
    ASSERT_TRUE(metadata) << metadata.error().message.toStdString();
    ASSERT_EQ(metadata->blocks.size(), 4);
    EXPECT_EQ(metadata->blocks[0].type, 0);
    EXPECT_EQ(metadata->blocks[1].type, 3);
    EXPECT_EQ(metadata->blocks[2].data,
        vorbisBody("reference libFLAC", {"title=New", "Replaygain_track_gain=-3 dB", "TRACKTOTAL=12"}));
    EXPECT_EQ(metadata->blocks[3], (VeskFLACBlock{1, QByteArray(8, '\0')}));
    EXPECT_TRUE(readWholeFile(path).endsWith("\xFF\xF8" "audio-frames"));
}

TEST(VeskFLACRewrite, addsACommentAfterStreamInfoAndReplacesPicturesOnlyWithArtwork)
{
    const QString folder = makeScratchFolder();
    const QString path = folder + "/song.flac";
    QByteArray withPicture = flacFile(std::nullopt);
    // Offset 42 lies behind the signature (4), the STREAMINFO header (4) and its body (34). The
    // five bytes are no well-formed picture, so finding them unchanged later shows that a write
    // without artwork copies the block as it is.
    withPicture.insert(4 + 4 + 34, blockHeader(6, 5) + "image");
    writeWholeFile(path, withPicture);

    // A write that sets nothing has nothing for a comment block to hold: the
    // file stays as it is.
    ASSERT_TRUE(rewriteFLAC(path, VeskTagPayload{}));
    EXPECT_EQ(readWholeFile(path), withPicture);
    VeskTagPayload titled;
    titled.title = QStringLiteral("Named");
    ASSERT_TRUE(rewriteFLAC(path, titled));
    auto kept = readMetadata(path);
    ASSERT_TRUE(kept);
    // STREAMINFO, new comment, picture, seek table, padding. With no comment block to take a
    // vendor from, the new one names Vesk.
    ASSERT_EQ(kept->blocks.size(), 5);
    EXPECT_EQ(kept->blocks[1], (VeskFLACBlock{4, vorbisBody("Vesk", {"TITLE=Named"})}));
    EXPECT_EQ(kept->blocks[2], (VeskFLACBlock{6, "image"}));

    VeskTagPayload artwork;
    artwork.artworkData = smallPNG();
    ASSERT_TRUE(rewriteFLAC(path, artwork));
    auto replaced = readMetadata(path);
    ASSERT_TRUE(replaced);
    // Still five: the old picture at index 2 is gone, and the new one stands at the end, behind
    // the padding.
    ASSERT_EQ(replaced->blocks.size(), 5);
    EXPECT_EQ(replaced->blocks[3].type, 1);
    const QByteArray picture = replaced->blocks[4].data;
    EXPECT_EQ(qFromBigEndian<quint32>(picture.constData()), 3u);
    EXPECT_EQ(picture.mid(8, 9), "image/png");
    // Steps over the type and MIME length (8), "image/png" (9) and the description length (4) to
    // reach the width at offset 21. This holds while the description is empty; any text there
    // would shift the three values read below.
    const char* size = picture.constData() + 8 + 9 + 4;
    EXPECT_EQ(qFromBigEndian<quint32>(size), 3u);
    EXPECT_EQ(qFromBigEndian<quint32>(size + 4), 2u);
    EXPECT_EQ(qFromBigEndian<quint32>(size + 8), 32u); // bits per pixel, alpha included
    EXPECT_TRUE(picture.endsWith(*artwork.artworkData));

    VeskTagPayload removal;
    // Artwork that is set but empty asks for removal; artwork left unset, as in titled, keeps the
    // pictures.
    removal.artworkData = QByteArray();
    ASSERT_TRUE(rewriteFLAC(path, removal));
    auto removed = readMetadata(path);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->blocks.size(), 4);

    // Pictures alone: the comment block stays as the file had it, and a file
    // without one gains none.
    writeWholeFile(path, flacFile(vorbisBody("lib", {"TITLE=Own"})));
    VeskTagPayload picturesOnly;
    // With textTags off, the title below must not reach the file although it is filled in.
    picturesOnly.textTags = false;
    picturesOnly.title = QStringLiteral("Stale");
    picturesOnly.artworkData = smallPNG();
    ASSERT_TRUE(rewriteFLAC(path, picturesOnly));
    auto pictured = readMetadata(path);
    ASSERT_TRUE(pictured);
    ASSERT_EQ(pictured->blocks.size(), 5);
    EXPECT_EQ(pictured->blocks[2], (VeskFLACBlock{4, vorbisBody("lib", {"TITLE=Own"})}));
    EXPECT_EQ(pictured->blocks[4].type, 6);
    writeWholeFile(path, flacFile(std::nullopt));
    ASSERT_TRUE(rewriteFLAC(path, picturesOnly));
    auto uncommented = readMetadata(path);
    ASSERT_TRUE(uncommented);
    for (const VeskFLACBlock& block : uncommented->blocks)
        EXPECT_NE(block.type, 4);
}

// Values the file holds already stay as they are: a full date with the
// record's year, the record's comment, the record's picture under its own
// description; metadata that then would not change is not rewritten.
TEST(VeskFLACRewrite, valuesTheFileHoldsAlreadyStayAsTheyAre)
{
    const QByteArray image = smallPNG();
    // Differs from what a fresh write would hold: the description is "front", and 16 zero bytes
    // stand where width, height, depth and colour count belong. Finding the block unchanged means
    // the image data alone was enough to recognise the picture.
    QByteArray front = bigEndian32(3) + bigEndian32(9) + "image/png" + bigEndian32(5) + "front" + QByteArray(16, '\0')
        + bigEndian32(quint32(image.size())) + image;
    const QStringList comments{"DATE=2022-07-14", "Comment=Bonjour", "TITLE=Song"};
    QByteArray original = flacFile(vorbisBody("lib", comments));
    original.insert(4 + 4 + 34, blockHeader(6, front.size()) + front);
    const QString path = makeScratchFolder() + "/song.flac";

    const struct {
        const char* name;
        std::optional<int> year;
        QStringList expected; // empty: the file stays byte for byte
    } cases[] = {
        {"the same values", 2022, {}},
        {"another year", 2023, {"DATE=2023", "Comment=Bonjour", "TITLE=Song"}},
    };
    for (const auto& testCase : cases) {
        writeWholeFile(path, original);
        VeskTagPayload payload;
        payload.title = QStringLiteral("Song");
        payload.year = testCase.year;
        payload.comment = QStringLiteral("Bonjour");
        payload.artworkData = image;
        bool replaced = false;
        // The flag tells a skipped write from one that happened to produce the same bytes, which
        // comparing the file could not.
        ASSERT_TRUE(rewriteFLAC(path, payload, [&replaced](const VeskSourceFile&) {
            replaced = true;
            return VeskStatus{};
        })) << testCase.name;
        EXPECT_EQ(replaced, !testCase.expected.isEmpty()) << testCase.name;
        if (testCase.expected.isEmpty()) {
            EXPECT_EQ(readWholeFile(path), original) << testCase.name;
            continue;
        }
        auto written = readMetadata(path);
        ASSERT_TRUE(written);
        ASSERT_EQ(written->blocks.size(), 5);
        EXPECT_EQ(written->blocks[1], (VeskFLACBlock{6, front}));
        EXPECT_EQ(written->blocks[3], (VeskFLACBlock{4, vorbisBody("lib", testCase.expected)}));
    }
}

TEST(VeskFLACRewrite, refusesDamagedMetadataBeforeWriting)
{
    const QByteArray streamInfo = blockHeader(0, 34) + QByteArray(34, '\x11');
    const QByteArray audio(64, '\x7F');
    // Takes 40 bytes: 5 for the vendor, 4 for the count, 13 and 18 for the entries. When the
    // header announces 34, the last entry claims 14 bytes and finds 8.
    const QByteArray shortComment = vorbisBody("v", {"TITLE=Old", "ARTIST=Someone"});
    // Each file comes with the detail that must appear in its error message. The appended "x" is
    // counted into the block length, so it is left over after the last entry. Of the two comment
    // bodies written out as bytes, the first announces one entry of 0x00FFFFFF bytes, the second
    // 100000 entries with nothing behind them.
    const std::pair<QByteArray, const char*> cases[] = {
        {"ID3\x04" + QByteArray(60, '\0'), "FLAC signature"},
        {"fLaC" + blockHeader(0, 33) + QByteArray(33, '\x11') + audio, "STREAMINFO"},
        {"fLaC" + streamInfo + blockHeader(0x80, 34) + QByteArray(34, '\x11') + audio, "multiple STREAMINFO blocks"},
        {"fLaC" + streamInfo + blockHeader(0xFF, 0) + audio, "reserved FLAC metadata block type"},
        {"fLaC" + streamInfo + QByteArray(2, '\x01'), "truncated metadata"},
        {"fLaC" + streamInfo + blockHeader(0x81, 0xFFFFFF) + audio, "metadata length"},
        {"fLaC" + streamInfo + blockHeader(4, 8) + QByteArray(8, '\0') + blockHeader(0x84, 8) + QByteArray(8, '\0'),
            "multiple Vorbis comment blocks"},
        {flacFile(vorbisBody("v", {"a=b"}) + "x"), "trailing Vorbis comment bytes"},
        {flacFile(vorbisBody("v", {"a=b"}).replace("a=b", "=ab")), "invalid Vorbis comment field"},
        {flacFile(vorbisBody("v", {"a=b"}).replace("a=b", "\x7E=b")), "invalid Vorbis comment field"},
        {flacFile(QByteArray("\x01\x00\x00\x00v\x01\x00\x00\x00\xFF\xFF\xFF\x00", 13)),
            "Vorbis comment limit exceeded"},
        {flacFile(QByteArray("\x01\x00\x00\x00v\xA0\x86\x01\x00", 9)), "truncated Vorbis comment length"},
        // The last block's header says 6 bytes fewer than its comments take;
        // the rest of them would be read as audio.
        {"fLaC" + streamInfo + blockHeader(0x84, shortComment.size() - 6) + shortComment + audio,
            "invalid Vorbis comment field"},
    };
    // A write of pictures alone keeps the comment block as it is, and checks
    // it all the same.
    VeskTagPayload tags;
    tags.title = QStringLiteral("x");
    VeskTagPayload picture;
    picture.textTags = false;
    picture.artworkData = smallPNG();
    const QString folder = makeScratchFolder();
    for (const auto& [content, detail] : cases) {
        for (const VeskTagPayload& payload : {tags, picture}) {
            const QString path = folder + "/refused.flac";
            writeWholeFile(path, content);
            auto result = rewriteFLAC(path, payload);
            ASSERT_FALSE(result) << detail << (payload.textTags ? " (tags)" : " (picture)");
            EXPECT_EQ(result.error().message, QStringLiteral("Malformed audio container: %1.").arg(detail));
            EXPECT_EQ(readWholeFile(path), content) << detail;
            EXPECT_TRUE(hiddenStagingNames(folder).isEmpty());
        }
    }
}

TEST(VeskFLACRewrite, metaflacAndTheDecoderAgreeAfterTheWrite)
{
    const QString folder = makeScratchFolder();
    const QString path = folder + "/sine.flac";
    const QString cover = folder + "/cover.png";
    writeWholeFile(cover, smallPNG());
    if (runTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "flac", path})
        != 0)
        GTEST_SKIP() << "ffmpeg cannot encode FLAC here";
    ASSERT_EQ(runTool("metaflac", {"--add-seekpoint=1s", "--set-tag=REPLAYGAIN_TRACK_GAIN=-3 dB",
                                      "--set-tag=TITLE=Old", "--import-picture-from=" + cover,
                                      "--add-padding=4096", "--add-replay-gain", path}),
        0);
    // Hashed after metaflac has finished and before the rewrite, so the comparison below covers
    // rewriteFLAC alone.
    const QByteArray pcm = decodedAudioMd5(path);
    const QString listing = folder + "/listing";
    VeskTagPayload payload;
    payload.title = QStringLiteral("New");
    payload.artist = QStringLiteral("Someone");
    payload.artworkData = smallPNG();
    ASSERT_TRUE(rewriteFLAC(path, payload));
    EXPECT_EQ(decodedAudioMd5(path), pcm);
    // flac -t decodes the whole stream and checks it against the MD5 in STREAMINFO, so it also
    // relies on that block having been carried over.
    EXPECT_EQ(runTool("flac", {"-t", "-s", path}), 0);
    ASSERT_EQ(runTool("metaflac", {"--export-tags-to=-", path}, listing), 0);
    const QByteArray tags = readWholeFile(listing);
    EXPECT_TRUE(tags.contains("TITLE=New\n"));
    EXPECT_TRUE(tags.contains("ARTIST=Someone\n"));
    EXPECT_FALSE(tags.contains("TITLE=Old"));
    // metaflac's ReplayGain run added this tag and the payload does not set it, so it must have
    // been carried over.
    EXPECT_TRUE(tags.contains("REPLAYGAIN_TRACK_PEAK="));
    ASSERT_EQ(runTool("metaflac", {"--list", "--block-type=PICTURE,SEEKTABLE,PADDING", path}, listing), 0);
    const QByteArray blocks = readWholeFile(listing);
    // The payload holds the same image as the imported cover; a count of one shows it was not
    // added a second time.
    EXPECT_EQ(blocks.count("type: 6 (PICTURE)"), 1);
    EXPECT_EQ(blocks.count("type: 3 (SEEKTABLE)"), 1);
    EXPECT_EQ(blocks.count("type: 1 (PADDING)"), 1);
}
