/*
 * Checks replaceFileHeader, which swaps the first bytes of an opened file for new ones and keeps
 * the rest, and hiddenSiblingName, which derives the name of a hidden file from a song's name.
 * VeskSourceFile::open comes first, and the replacement is refused if the path has since come to
 * hold another file.
 */
#include "support/TestFiles.h"

#include "core/VeskMetadataWriterError.h"
#include "tags/VeskHeaderReplacement.h"
#include "tags/VeskSourceFile.h"

#include "core/VeskText.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vesk;
using namespace vesk::test;

TEST(VeskHeaderReplacement, replacesTheHeadAndKeepsPermissionBits)
{
    const QString folder = makeScratchFolder();
    const QString path = folder + "/song.mp3";
    writeWholeFile(path, "OLDHEADaudio");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    auto source = VeskSourceFile::open(path);
    ASSERT_TRUE(source);
    ASSERT_TRUE(replaceFileHeader(*source, "new", 7));
    EXPECT_EQ(readWholeFile(path), "newaudio");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_TRUE(hiddenStagingNames(folder).isEmpty());
}

TEST(VeskHeaderReplacement, refusesBadOffsetsAndFilesChangedMeanwhile)
{
    const QString folder = makeScratchFolder();
    const QString path = folder + "/song.mp3";
    writeWholeFile(path, "OLDHEADaudio");
    {
        auto source = VeskSourceFile::open(path);
        ASSERT_TRUE(source);
        // The file has 12 bytes, so 13 is the first offset past its end.
        for (const qint64 offset : {qint64(-1), qint64(13)}) {
            auto result = replaceFileHeader(*source, "new", offset);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, "Malformed audio container: source bounds.");
        }
    }
    // Another program saves the file (a new inode) after it was read.
    auto source = VeskSourceFile::open(path);
    ASSERT_TRUE(source);
    // Also 12 bytes long, so the size alone would not give the exchange away.
    writeWholeFile(folder + "/other", "EDITEDaudio!");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(folder + "/other", path));
    EXPECT_FALSE(replaceFileHeader(*source, "new", 7));
    EXPECT_EQ(readWholeFile(path), "EDITEDaudio!");
    EXPECT_TRUE(hiddenStagingNames(folder).isEmpty());
}

TEST(VeskHeaderReplacement, hiddenNamesFitTheFileNameLimit)
{
    // 200 letters of two UTF-8 bytes each make 400 bytes, well over the limit of 255. The
    // shortened name still ends in a whole letter: the cut falls between characters and takes the
    // extension with it.
    const QString longName = QString(200, QChar(0x00E9)) + QStringLiteral(".mp3");
    const QString staged = hiddenSiblingName(QStringLiteral(".vesk-"), longName);
    EXPECT_LE(VeskText::utf8ByteCount(staged), 255);
    EXPECT_TRUE(staged.startsWith(QStringLiteral(".vesk-")));
    EXPECT_TRUE(staged.endsWith(QChar(0x00E9)));
    EXPECT_TRUE(hiddenSiblingName(QStringLiteral(".vesk-"), QStringLiteral("a.mp3")).endsWith("-a.mp3"));
}
