/*
 * Feeds whole, cut, padded and oversized images to isDecodableArtworkData and checks which it
 * accepts. Most inputs are built in memory; the HEIC one is made by an external encoder, and its
 * expected answer depends on the image readers Qt reports. The pixel bomb test also compares the
 * process's peak memory before and after, since a bare refusal would not show that nothing large
 * was allocated.
 */
#include "ArtworkTestImages.h"

#include "artwork/ArtworkDecodability.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QFile>
#include <QImageReader>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using vesk::isDecodableArtworkData;
using vesk::test::encodedTestImage;
using vesk::test::pngClaimingSize;

// The process's peak resident size in KiB, after resetting it when `reset`.
long peakResidentKiB(bool reset)
{
    // Writing 5 makes Linux lower the recorded peak to the current resident size. The inner scope
    // matters: closing the stream flushes the write before the status is read.
    if (reset) {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Searching backwards from position 0 can match only at the line's start. For "VmHWM:
        // 5120 kB", stol skips the blanks, stops at the unit and gives 5120.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

TEST(ArtworkDecodability, AcceptsEveryInstalledFormatAndRefusesBrokenBytes)
{
    for (const char* format : {"JPEG", "PNG", "TIFF", "WEBP"}) {
        const QByteArray image = encodedTestImage(format);
        ASSERT_FALSE(image.isEmpty()) << format << ": no writer installed";
        EXPECT_TRUE(isDecodableArtworkData(image)) << format;
        // Sixteen bytes still hold a format's signature but no picture: a PNG cut there ends just
        // before its width.
        EXPECT_FALSE(isDecodableArtworkData(image.left(16))) << format << " cut to its first bytes";
    }
    const QByteArray large = encodedTestImage("PNG", 1200, 400);
    EXPECT_TRUE(isDecodableArtworkData(large)) << "a wide image is read at a reduced size";

    EXPECT_FALSE(isDecodableArtworkData({}));
    EXPECT_FALSE(isDecodableArtworkData(QByteArray(1000, 'x')));
    EXPECT_FALSE(isDecodableArtworkData(QByteArray::fromHex("ffd8ffe0") + QByteArray(64, '\0')))
        << "a JPEG signature followed by nothing";
}

// Qt 6 as packaged here has no HEIC reader, and every consumer of the bytes
// decodes them through Qt, so HEIC counts as decodable only where a reader
// is installed; otherwise the source is passed over like any other format
// nothing can show.
TEST(ArtworkDecodability, TakesHeicExactlyWhenAnImageReaderKnowsIt)
{
    const QString folder = vesk::test::makeScratchFolder(QStringLiteral("heic"));
    const QString png = folder + QStringLiteral("/in.png");
    const QString heic = folder + QStringLiteral("/in.heic");
    ASSERT_TRUE(vesk::test::writeTestFile(png, encodedTestImage("PNG", 64, 48)));
    ASSERT_EQ(vesk::test::runTool(QStringLiteral("heif-enc"), {QStringLiteral("-o"), heic, png}), 0);
    QFile file(heic);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), 0);
    // The reader may be registered under either name, and asking at run time lets the expected
    // answer follow the installation.
    const bool hasReader = QImageReader::supportedImageFormats().contains("heic")
        || QImageReader::supportedImageFormats().contains("heif");
    EXPECT_EQ(isDecodableArtworkData(bytes), hasReader);
}

TEST(ArtworkDecodability, RefusesMoreThanFourMillionBytesWhateverTheyHold)
{
    QByteArray padded = encodedTestImage("JPEG");
    // The padding fills the array to exactly the limit: an image of 2,000 bytes gets the limit
    // less 2,000 zeros. That size is still accepted, and one more byte tips it over.
    const qsizetype original = padded.size();
    // Bytes after a JPEG's end marker are ignored by decoders.
    padded.append(QByteArray(vesk::kMaxArtworkBytes - original, '\0'));
    EXPECT_TRUE(isDecodableArtworkData(padded));
    padded.append('\0');
    EXPECT_FALSE(isDecodableArtworkData(padded));
}

TEST(ArtworkDecodability, RefusesPixelBombsFromTheirHeaderWithoutAllocating)
{
    // Even a harmless size is refused for want of pixel data, so the refusals below prove little
    // alone; the memory comparison shows that no large buffer was filled on the way.
    EXPECT_FALSE(isDecodableArtworkData(pngClaimingSize(1, 1))) << "rows missing";
    const long before = peakResidentKiB(true);
    for (const auto& [width, height] : {std::pair{100000u, 100000u}, {30000u, 30000u}, {8000u, 4001u}})
        EXPECT_FALSE(isDecodableArtworkData(pngClaimingSize(width, height))) << width << "x" << height;
    const long after = peakResidentKiB(false);
    // Either reading is -1 where the peak could not be found, and the comparison is then left out.
    if (before > 0 && after > 0) {
        EXPECT_LT(after - before, 64 * 1024) << "peak resident size grew by KiB";
    }
}

} // namespace
