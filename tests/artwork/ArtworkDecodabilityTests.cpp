/*
 * Checks isDecodableArtworkData on whole, cut, padded and oversized images, and the HEIC decoder
 * behind the same limits directly. The HEIC test compares decoded pixels with a PNG of the same
 * size, then passes on altered copies claiming huge dimensions. Both bomb tests reset the peak
 * memory first and read it again after the refusals, so the order of those calls matters.
 */
#include "ArtworkTestImages.h"

#include "artwork/ArtworkDecodability.h"
#include "platform/heif/HeifImage.h"
#include "support/QtTestPrinters.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QFile>
#include <QImageReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using vesk::isDecodableArtworkData;
using vesk::test::encodedTestImage;
using vesk::test::pngClaimingSize;

// The process's peak resident size in KiB, after resetting it when `reset`.
long peakResidentKiB(bool reset)
{
    // Writing 5 resets the recorded peak to what is resident now; without it, an earlier test's
    // higher peak could hide growth in this one. The stream closes, and so flushes, before the
    // status is opened.
    if (reset) {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // A match at position 0 means the line starts with the label; substr(6) drops the label
        // and stol ignores the unit after the number.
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
        // The signature survives the cut but the picture does not, so recognising the format is
        // not enough to be accepted.
        EXPECT_FALSE(isDecodableArtworkData(image.left(16))) << format << " cut to its first bytes";
    }
    const QByteArray large = encodedTestImage("PNG", 1200, 400);
    EXPECT_TRUE(isDecodableArtworkData(large)) << "a wide image is read at a reduced size";

    EXPECT_FALSE(isDecodableArtworkData({}));
    EXPECT_FALSE(isDecodableArtworkData(QByteArray(1000, 'x')));
    EXPECT_FALSE(isDecodableArtworkData(QByteArray::fromHex("ffd8ffe0") + QByteArray(64, '\0')))
        << "a JPEG signature followed by nothing";
}

// Qt 6 as packaged here has no HEIC reader: HEIC is decoded by libheif into
// the picture it holds, in the form the other formats give, and refused from
// its header alone when it claims more pixels than any picture may have.
TEST(ArtworkDecodability, DecodesHeicIntoThePictureItHoldsWithinThePixelLimit)
{
    const QByteArray heic = vesk::test::encodedHeicTestImage(64, 48);
    ASSERT_FALSE(heic.isEmpty()) << "heif-enc failed";
    EXPECT_TRUE(isDecodableArtworkData(heic));
    EXPECT_FALSE(isDecodableArtworkData(heic.left(heic.size() / 2))) << "cut in half";

    const vesk::VeskResult<QImage> decoded = vesk::heif::decodeHeicImage(heic, vesk::kMaxArtworkPixels);
    ASSERT_TRUE(decoded) << decoded.error().message.toStdString();
    const QImage original = QImage::fromData(encodedTestImage("PNG", 64, 48));
    // The sizes must agree before the loop, which reads the decoded picture at the original's
    // coordinates.
    ASSERT_EQ(decoded->size(), original.size());
    EXPECT_EQ(decoded->format(), QImage::Format_RGB32);
    int largestDifference = 0;
    for (int y = 0; y < original.height(); ++y) {
        for (int x = 0; x < original.width(); ++x) {
            const QRgb a = decoded->pixel(x, y);
            const QRgb b = original.pixel(x, y);
            // Keeps the worst single channel over the whole picture: (200, 100, 50) against (190,
            // 104, 50) raises it to at least 10. One badly wrong pixel therefore fails the test,
            // where an average would hide it.
            largestDifference = std::max({largestDifference, std::abs(qRed(a) - qRed(b)),
                std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    }
    EXPECT_LE(largestDifference, 24) << "HEIC is lossy, but the picture is the same";

    // The peak is reset only after the ordinary decoding above, so that memory already given back
    // does not count as the starting peak.
    const long before = peakResidentKiB(true);
    // libheif refuses the first itself; the second passes its own limits.
    for (const auto& [width, height] : {std::pair{100000u, 100000u}, {8000u, 4001u}}) {
        const QByteArray bomb = vesk::test::heicClaimingSize(heic, width, height);
        EXPECT_FALSE(isDecodableArtworkData(bomb)) << width << "x" << height;
        EXPECT_FALSE(vesk::heif::decodeHeicImage(bomb, vesk::kMaxArtworkPixels)) << width << "x" << height;
    }
    // The wording is checked for this size alone, because the larger one is turned down by libheif
    // before our own limit is reached. 8000 x 4001 is 32,008,000 pixels, just past 32 million.
    const auto refused = vesk::heif::decodeHeicImage(vesk::test::heicClaimingSize(heic, 8000, 4001), vesk::kMaxArtworkPixels);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, QStringLiteral("The HEIC picture is larger than 32 megapixels."));
    const long after = peakResidentKiB(false);
    if (before > 0 && after > 0) {
        EXPECT_LT(after - before, 64 * 1024) << "peak resident size grew by KiB";
    }
}

TEST(ArtworkDecodability, RefusesMoreThanFourMillionBytesWhateverTheyHold)
{
    QByteArray padded = encodedTestImage("JPEG");
    // The original length is taken before padding, so the array ends at exactly the limit and is
    // accepted; the single byte added afterwards makes the difference.
    const qsizetype original = padded.size();
    // Bytes after a JPEG's end marker are ignored by decoders.
    padded.append(QByteArray(vesk::kMaxArtworkBytes - original, '\0'));
    EXPECT_TRUE(isDecodableArtworkData(padded));
    padded.append('\0');
    EXPECT_FALSE(isDecodableArtworkData(padded));
}

TEST(ArtworkDecodability, RefusesPixelBombsFromTheirHeaderWithoutAllocating)
{
    EXPECT_FALSE(isDecodableArtworkData(pngClaimingSize(1, 1))) << "rows missing";
    // At four bytes a pixel, even 8000 x 4001 would fill about 125,000 KiB, nearly twice the
    // 65,536 KiB allowed below, so decoding any of these sizes in full would show.
    const long before = peakResidentKiB(true);
    for (const auto& [width, height] : {std::pair{100000u, 100000u}, {30000u, 30000u}, {8000u, 4001u}})
        EXPECT_FALSE(isDecodableArtworkData(pngClaimingSize(width, height))) << width << "x" << height;
    const long after = peakResidentKiB(false);
    if (before > 0 && after > 0) {
        EXPECT_LT(after - before, 64 * 1024) << "peak resident size grew by KiB";
    }
}

} // namespace
