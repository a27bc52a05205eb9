/*
 * Pins the exact strings that the pieces of a download's file name come out as: an extension taken
 * from an address or a media type, a cleaned and shortened base name, and a hash in hex.
 */
#include <podcasts/PodcastDownloadFileNames.h>

#include <core/VeskText.h>

#include "support/QtTestPrinters.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::PodcastDownloadFileNames;

TEST(PodcastDownloadFileNames, ExtensionsComeFromTheAddressElseTheType)
{
    EXPECT_EQ(sanitizedPathExtension(QStringLiteral("MP3")), QStringLiteral("mp3"));
    EXPECT_EQ(sanitizedPathExtension(QStringLiteral("\u00E9t\u00E9")), QStringLiteral("\u00E9t\u00E9"));
    // Thirteen letters are too many, and one character that is neither letter nor digit refuses
    // the whole extension instead of being dropped from it.
    for (const char* refused : {"", "abcdefghijklm", "m-p3", "m_p3", "m p3"})
        EXPECT_EQ(sanitizedPathExtension(QString::fromUtf8(refused)), QString()) << refused;

    EXPECT_EQ(fileExtension(std::nullopt), QStringLiteral("audio"));
    // The type is matched whole, ignoring case, so a parameter after it is enough to fall back to
    // "audio".
    const std::pair<const char*, const char*> types[] = {
        {"audio/mpeg", "mp3"}, {"AUDIO/MPEG", "mp3"}, {"audio/mpeg; charset=x", "audio"}, {"audio/x-m4a", "m4a"},
        {"application/ogg", "ogg"}, {"audio/x-flac", "flac"}, {"audio/wav", "wav"}, {"video/mp4", "audio"},
    };
    for (const auto& [type, extension] : types)
        EXPECT_EQ(fileExtension(QString::fromUtf8(type)), QString::fromUtf8(extension)) << type;
}

TEST(PodcastDownloadFileNames, BaseNamesAreSafeAndBounded)
{
    EXPECT_EQ(downloadFileBaseName(QStringLiteral("News/Part:2")), QStringLiteral("News Part 2"));
    // The colon turns into a space beside the one already there; runs of spaces are not collapsed.
    EXPECT_EQ(downloadFileBaseName(QStringLiteral("News: Part")), QStringLiteral("News  Part"));
    EXPECT_EQ(downloadFileBaseName(QStringLiteral("a\\b\nc\u200Bd\u0007e")), QStringLiteral("a b c d e"));
    // Nothing is left after replacing and trimming, so the fixed name stands in.
    EXPECT_EQ(downloadFileBaseName(QStringLiteral(" /:\n ")), QStringLiteral("Podcast Episode"));
    EXPECT_EQ(downloadFileBaseName(QString(200, QLatin1Char('x'))), QString(96, QLatin1Char('x')));

    // 96 CJK characters are 288 bytes: the name stops at 200 bytes, between
    // characters.
    const QString cjk = QString(120, QChar(0x8A9E));
    const QString cut = downloadFileBaseName(cjk);
    // 66 characters take 198 bytes; a 67th would make 201.
    EXPECT_EQ(cut, QString(66, QChar(0x8A9E)));
    EXPECT_LE(VeskText::utf8ByteCount(cut), 200);
    // A character of several code points is never split.
    QString flags;
    for (int i = 0; i < 40; ++i)
        flags += QStringLiteral("\U0001F1E9\U0001F1EA"); // 8 bytes each
    // 25 flags fill the 200 bytes exactly. Each is four UTF-16 units, so the result has 100, which
    // shows that the limit of 96 does not count those units.
    EXPECT_EQ(downloadFileBaseName(flags).size(), 25 * 4);
}

TEST(PodcastDownloadFileNames, HashIsFnv1a64)
{
    // With no bytes to mix in, the hash stays at the FNV-1a 64-bit offset basis.
    EXPECT_EQ(fnv1a64Hex(QString()), QStringLiteral("cbf29ce484222325"));
    EXPECT_EQ(fnv1a64Hex(QStringLiteral("a")), QStringLiteral("af63dc4c8601ec8c"));
    EXPECT_NE(fnv1a64Hex(QStringLiteral("episode-1")), fnv1a64Hex(QStringLiteral("episode-2")));
}
