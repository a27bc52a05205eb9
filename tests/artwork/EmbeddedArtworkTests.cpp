/*
 * Checks how artwork is chosen from a list of metadata items and how it is read out of real audio
 * files. The list test builds its items in memory. The file tests make short tones with ffmpeg,
 * some with a cover attached, and compare the bytes read with those ffmpeg copies out of the same
 * file. They work in scratch folders and need the external tools, so a tool that fails ends the
 * test at an assertion.
 */
#include "ArtworkTestImages.h"

#include "artwork/ArtworkDecodability.h"
#include "artwork/EmbeddedArtwork.h"
#include "core/VeskTaskContext.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"
#include "support/WholeFile.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using vesk::VeskMetadataItem;
using vesk::embeddedArtworkData;
using vesk::firstArtworkData;
using vesk::test::encodedTestImage;
using vesk::test::readWholeFile;
using vesk::test::runTool;
using vesk::test::writeWholeFile;

// Prepending in reverse order puts `-y -loglevel error` before the arguments. `-y` matters because
// pictureCopiedByFfmpeg writes to the same name at each call in a folder, and ffmpeg would not
// replace that file unasked.
int ffmpeg(QStringList arguments)
{
    arguments.prepend(QStringLiteral("error"));
    arguments.prepend(QStringLiteral("-loglevel"));
    arguments.prepend(QStringLiteral("-y"));
    return runTool(QStringLiteral("ffmpeg"), arguments);
}

// The first picture of `path` as the ffmpeg tool copies it out.
QByteArray pictureCopiedByFfmpeg(const QString& path, const QString& folder)
{
    const QString out = folder + QStringLiteral("/copied.jpg");
    if (ffmpeg({QStringLiteral("-i"), path, QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-c"),
            QStringLiteral("copy"), QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
            QStringLiteral("image2"), out})
        != 0)
        return {};
    return readWholeFile(out);
}

// An item marked as artwork by both its common key and its identifier; the tests start from it and
// change what they need.
VeskMetadataItem artworkItem(const QByteArray& data)
{
    VeskMetadataItem item;
    item.key = QStringLiteral("picture");
    item.identifier = QStringLiteral("mp3/picture");
    item.commonKey = QStringLiteral("artwork");
    item.dataValue = data;
    return item;
}

TEST(EmbeddedArtwork, FirstUsableItemOfAList)
{
    const QByteArray valid = encodedTestImage("PNG");
    // The bytes are a sound JPEG, so only the title key and identifier can be the reason for
    // passing this item over.
    VeskMetadataItem titleWithPicture = artworkItem(encodedTestImage("JPEG"));
    titleWithPicture.commonKey = QStringLiteral("title");
    titleWithPicture.identifier = QStringLiteral("mp3/title");
    // With the common key gone, the item has to be recognised by what is left, such as the
    // identifier `mp3/picture`.
    VeskMetadataItem byIdentifier = artworkItem(valid);
    byIdentifier.commonKey.clear();

    struct Case {
        const char* name;
        QList<VeskMetadataItem> items;
        std::optional<QByteArray> expected;
    };
    // In the first three cases the unusable item comes first, so a search that gave up at its
    // first candidate would miss `valid`. The oversized one is a single byte above
    // kMaxArtworkBytes.
    const QList<Case> cases{
        {"oversized first", {artworkItem(QByteArray(vesk::kMaxArtworkBytes + 1, 'x')), artworkItem(valid)}, valid},
        {"undecodable first", {artworkItem(QByteArray(500, 'x')), artworkItem(valid)}, valid},
        {"empty data", {artworkItem({}), artworkItem(valid)}, valid},
        {"non-artwork item", {titleWithPicture}, std::nullopt},
        {"picture identifier", {byIdentifier}, valid},
        {"nothing usable", {artworkItem(QByteArray(10, 'x'))}, std::nullopt},
        {"empty list", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firstArtworkData(c.items), c.expected) << c.name;

    // The same item is found in the cases above, so an empty result here is due to the stop
    // request. The scope stays in force to the end of the test, which is why this part comes last.
    std::stop_source source;
    source.request_stop();
    const vesk::VeskTaskContext::Scope scope(source.get_token());
    EXPECT_FALSE(firstArtworkData({artworkItem(valid)}).has_value()) << "cancelled";
}

TEST(EmbeddedArtwork, ReadsThePictureOfEachTagFormat)
{
    const QString folder = vesk::test::makeScratchFolder(QStringLiteral("embedded"));
    const QString cover = folder + QStringLiteral("/cover.jpg");
    ASSERT_TRUE(writeWholeFile(cover, encodedTestImage("JPEG", 64, 48)));
    struct Format {
        const char* file;
        QStringList codec;
    };
    const QList<Format> formats{
        {"a.flac", {QStringLiteral("-c:a"), QStringLiteral("flac")}},
        {"a.mp3", {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-id3v2_version"),
                      QStringLiteral("3")}},
        {"a.m4a", {QStringLiteral("-c:a"), QStringLiteral("aac")}},
    };
    for (const Format& format : formats) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(format.file);
        // Input 0 is the generated tone and input 1 the cover. Both are mapped explicitly, so the
        // result does not depend on ffmpeg's own choice of streams.
        QStringList arguments{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=duration=0.3"), QStringLiteral("-i"), cover, QStringLiteral("-map"),
            QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1")};
        // Copying the video stream keeps the JPEG from being encoded again, and attached_pic marks
        // it as a cover instead of a video track.
        arguments << format.codec << QStringLiteral("-c:v") << QStringLiteral("copy")
                  << QStringLiteral("-disposition:v") << QStringLiteral("attached_pic") << path;
        ASSERT_EQ(ffmpeg(arguments), 0) << format.file;
        const QByteArray expected = pictureCopiedByFfmpeg(path, folder);
        // A failed copy gives empty bytes, which must stop the test here instead of becoming the
        // expected value.
        ASSERT_FALSE(expected.isEmpty()) << format.file;
        EXPECT_EQ(embeddedArtworkData(path), std::optional<QByteArray>(expected)) << format.file;
    }

    // Ogg Opus keeps its picture in a comment, written here by mutagen.
    const QString opus = folder + QStringLiteral("/a.opus");
    ASSERT_EQ(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=duration=0.3"), QStringLiteral("-c:a"), QStringLiteral("libopus"), opus}),
        0);
    const QString script = QStringLiteral(
        "import sys, base64\n"
        "from mutagen.oggopus import OggOpus\n"
        "from mutagen.flac import Picture\n"
        "p = Picture(); p.type = 3; p.mime = 'image/jpeg'; p.data = open(sys.argv[2], 'rb').read()\n"
        "f = OggOpus(sys.argv[1])\n"
        "f['metadata_block_picture'] = [base64.b64encode(p.write()).decode('ascii')]\n"
        "f.save()\n");
    // With `-c`, sys.argv[0] is the option itself, so the Opus file is argv[1] and the cover
    // argv[2].
    ASSERT_EQ(runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, opus, cover}), 0);
    const QByteArray expected = pictureCopiedByFfmpeg(opus, folder);
    // mutagen stored the cover byte for byte, so ffmpeg's copy can be checked against the original
    // before it serves as the expected value.
    EXPECT_EQ(expected, readWholeFile(cover));
    EXPECT_EQ(embeddedArtworkData(opus), std::optional<QByteArray>(expected));
}

TEST(EmbeddedArtwork, NothingFromFilesWithoutAUsablePicture)
{
    const QString folder = vesk::test::makeScratchFolder(QStringLiteral("nopicture"));
    const QString plain = folder + QStringLiteral("/plain.flac");
    ASSERT_EQ(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=duration=0.2"), QStringLiteral("-c:a"), QStringLiteral("flac"), plain}),
        0);
    ASSERT_TRUE(writeWholeFile(folder + QStringLiteral("/garbage.mp3"), QByteArray(4096, 'z')));
    // Nothing writes to this pipe, so a reader that opened it in blocking mode would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo.mp3")).constData(), 0600), 0);
    // The names stand for audio without a picture, bytes that are no audio, a path that does not
    // exist and a file that is not a regular one.
    for (const char* name : {"plain.flac", "garbage.mp3", "missing.m4a", "fifo.mp3"})
        EXPECT_FALSE(embeddedArtworkData(folder + QLatin1Char('/') + QLatin1String(name)).has_value()) << name;
}

} // namespace
