#include "ArtworkTestImages.h"

#include "artwork/ArtworkDecodability.h"

#include <QFile>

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
    if (reset) {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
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
        EXPECT_FALSE(isDecodableArtworkData(image.left(16))) << format << " cut to its first bytes";
    }
    const QByteArray large = encodedTestImage("PNG", 1200, 400);
    EXPECT_TRUE(isDecodableArtworkData(large)) << "a wide image is read at a reduced size";

    EXPECT_FALSE(isDecodableArtworkData({}));
    EXPECT_FALSE(isDecodableArtworkData(QByteArray(1000, 'x')));
    EXPECT_FALSE(isDecodableArtworkData(QByteArray::fromHex("ffd8ffe0") + QByteArray(64, '\0')))
        << "a JPEG signature followed by nothing";
}

TEST(ArtworkDecodability, RefusesMoreThanFourMillionBytesWhateverTheyHold)
{
    QByteArray padded = encodedTestImage("JPEG");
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
    const long before = peakResidentKiB(true);
    for (const auto& [width, height] : {std::pair{100000u, 100000u}, {30000u, 30000u}, {8000u, 4001u}})
        EXPECT_FALSE(isDecodableArtworkData(pngClaimingSize(width, height))) << width << "x" << height;
    const long after = peakResidentKiB(false);
    if (before > 0 && after > 0)
        EXPECT_LT(after - before, 64 * 1024) << "peak resident size grew by KiB";
}

} // namespace
