/*
 * Checks which image file beside a track is taken as its cover. The main test fills a scratch
 * folder for each row of a table, asks for the artwork of a track in it and compares the bytes
 * found with those written under the expected name. Two further tests cover the size limit and a
 * task that is already cancelled. HEIC images need heif-enc, and the others need Qt's writers for
 * their formats.
 */
#include "ArtworkTestImages.h"

#include "artwork/ArtworkDecodability.h"
#include "artwork/LocalCoverArtwork.h"
#include "core/VeskTaskContext.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <vector>

namespace {

using vesk::localCoverArtworkData;
using vesk::test::encodedTestImage;
using vesk::test::writeWholeFile;

// What to put at a path. Empty becomes a file of no bytes and Garbage one that is no image, while
// Folder and LinkToValid are not regular files at all.
enum class Entry { ValidJpeg, ValidPng, ValidTiff, ValidHeic, Empty, Garbage, Folder, LinkToValid };

struct CoverCase {
    const char* name;
    std::vector<std::pair<const char*, Entry>> entries;
    const char* expected;  // the entry whose bytes are found; nullptr for none
};

// Each image differs in size, so the bytes tell which file was taken.
QByteArray bytesFor(Entry entry, int variant)
{
    switch (entry) {
    case Entry::ValidJpeg: return encodedTestImage("JPEG", 20 + variant, 20);
    case Entry::ValidPng: return encodedTestImage("PNG", 20 + variant, 20);
    case Entry::ValidTiff: return encodedTestImage("TIFF", 20 + variant, 20);
    case Entry::ValidHeic: return vesk::test::encodedHeicTestImage(20 + variant, 20);
    case Entry::Garbage: return QByteArray(300, 'g');
    // Reached for Empty; the test loop deals with Folder and LinkToValid before it asks for bytes.
    default: return {};
    }
}

TEST(LocalCoverArtwork, PicksTheFirstUsableCandidateInNameThenExtensionOrder)
{
    // Entries are listed in the order they are created, not in order of preference. In the second
    // case a search by extension first would take front.jpg; cover.tiff is expected because the
    // base name counts before the extension.
    const std::vector<CoverCase> cases{
        {"empty jpg passed over", {{"cover.jpg", Entry::Empty}, {"cover.png", Entry::ValidPng}}, "cover.png"},
        {"base names before extensions", {{"front.jpg", Entry::ValidJpeg}, {"cover.tiff", Entry::ValidTiff}},
            "cover.tiff"},
        {"letter case ignored", {{"Cover.JPG", Entry::ValidJpeg}}, "Cover.JPG"},
        {"HEIC taken like any other format", {{"cover.heic", Entry::ValidHeic}, {"folder.jpg", Entry::ValidJpeg}},
            "cover.heic"},
        {"undecodable passed over", {{"cover.jpg", Entry::Garbage}, {"albumart.tif", Entry::ValidTiff}},
            "albumart.tif"},
        {"folder named cover.jpg", {{"cover.jpg", Entry::Folder}, {"folder.png", Entry::ValidPng}}, "folder.png"},
        {"link named cover.jpg", {{"real.png", Entry::ValidPng}, {"cover.jpg", Entry::LinkToValid}}, nullptr},
        {"other names ignored", {{"scan.jpg", Entry::ValidJpeg}, {"cover.gif", Entry::ValidPng}}, nullptr},
        {"empty folder", {}, nullptr},
    };
    for (const CoverCase& c : cases) {
        const QString folder = vesk::test::makeScratchFolder(QStringLiteral("covers"));
        QHash<QString, QByteArray> written;
        int variant = 0;
        for (const auto& [name, entry] : c.entries) {
            const QString path = folder + QLatin1Char('/') + QLatin1String(name);
            if (entry == Entry::Folder) {
                ASSERT_TRUE(QDir().mkpath(path));
            } else if (entry == Entry::LinkToValid) {
                // The target is a sound image whose own name is no candidate, so a result here
                // could only come from following the link.
                ASSERT_TRUE(QFile::link(folder + QStringLiteral("/real.png"), path));
            } else {
                // Counting up before the call makes the first image 21 pixels wide and the second
                // 22.
                const QByteArray bytes = bytesFor(entry, ++variant);
                ASSERT_TRUE(writeWholeFile(path, bytes));
                written.insert(QLatin1String(name), bytes);
            }
        }
        // track.flac is never created: the search has to work from the folder in its path.
        const auto found = localCoverArtworkData(folder + QStringLiteral("/track.flac"));
        if (c.expected) {
            // Reading an empty optional is undefined, so a missing result has to end the test
            // before the comparison.
            ASSERT_TRUE(found.has_value()) << c.name;
            EXPECT_EQ(*found, written.value(QLatin1String(c.expected))) << c.name;
        } else {
            EXPECT_FALSE(found.has_value()) << c.name;
        }
    }
}

TEST(LocalCoverArtwork, ReadsFourMillionBytesButNeverOneMore)
{
    const QString folder = vesk::test::makeScratchFolder(QStringLiteral("limit"));
    QByteArray padded = encodedTestImage("JPEG");
    // Zeros after the JPEG's end marker leave it decodable and bring the file to exactly
    // kMaxArtworkBytes.
    padded.append(QByteArray(vesk::kMaxArtworkBytes - padded.size(), '\0'));
    ASSERT_TRUE(writeWholeFile(folder + QStringLiteral("/folder.jpg"), padded));
    EXPECT_EQ(localCoverArtworkData(folder + QStringLiteral("/a.mp3")), padded);

    // cover.jpg ranks above folder.jpg, so the search meets the oversized file first and has to go
    // on to the next candidate.
    ASSERT_TRUE(writeWholeFile(folder + QStringLiteral("/cover.jpg"), padded + QByteArray(1, '\0')));
    EXPECT_EQ(localCoverArtworkData(folder + QStringLiteral("/a.mp3")), padded)
        << "the larger cover.jpg is passed over";
}

TEST(LocalCoverArtwork, CancelledTaskFindsNothing)
{
    const QString folder = vesk::test::makeScratchFolder(QStringLiteral("cancel"));
    ASSERT_TRUE(writeWholeFile(folder + QStringLiteral("/cover.png"), encodedTestImage("PNG")));
    std::stop_source source;
    // A sound cover is in place, so the empty result comes from this request, made before the
    // search starts.
    source.request_stop();
    const vesk::VeskTaskContext::Scope scope(source.get_token());
    EXPECT_FALSE(localCoverArtworkData(folder + QStringLiteral("/a.flac")).has_value());
}

} // namespace
