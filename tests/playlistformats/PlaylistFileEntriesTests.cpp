/*
 * Checks how a playlist file on disk becomes a list of absolute paths: its text encoding, the
 * choice between PLS and M3U, and the files that must give nothing. Each test writes raw bytes
 * into the fixture's scratch folder, reads them back through playlistFileEntries and compares the
 * result. Relative entries resolve against the folder that holds the playlist, so the expected
 * paths start with that same folder.
 */
#include "playlistformats/PlaylistFileEntries.h"

#include "core/VeskPaths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <random>
#include <unistd.h>

using namespace vesk;

namespace {

class PlaylistFileEntries : public testing::Test {
protected:
    QString folder = test::makeScratchFolder(QStringLiteral("playlists"));

    // Returns the path even if the open fails, since EXPECT_TRUE records the failure and carries
    // on. The QFile destructor closes the file, so its bytes are on disk before a caller reads
    // them.
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    static QStringList entries(const QString& path) { return playlistFileEntries(path); }
};

} // namespace

TEST_F(PlaylistFileEntries, ReadsUTF8WithABOMAndFallsBackToLatin1)
{
    // The byte-order mark needs its own literal: in "\xBFCaf" the letters C, a and f are hex
    // digits and would join the escape.
    const QString utf8 = write(QStringLiteral("utf8.m3u8"), QByteArray("\xEF\xBB\xBF") + "Caf\xC3\xA9.mp3\n");
    EXPECT_EQ(entries(utf8), QStringList{folder + QStringLiteral("/Café.mp3")});

    // 0xE9 followed by a full stop is not valid UTF-8, so the text is read as Latin 1, where 0xE9
    // is é and 0xFC is ü.
    const QString latin1 = write(QStringLiteral("latin1.m3u"), "#EXTM3U\nCaf\xE9.mp3\nD\xFCsseldorf.flac\n");
    EXPECT_EQ(entries(latin1), (QStringList{folder + QStringLiteral("/Café.mp3"),
                                   folder + QStringLiteral("/Düsseldorf.flac")}));

    // The upper-case extension still selects PLS, and File1 comes out before File2 although it is
    // written second.
    const QString pls = write(QStringLiteral("list.PLS"), "[playlist]\nFile2=b.ogg\nFile1=/abs/a.ogg\n");
    EXPECT_EQ(entries(pls), (QStringList{QStringLiteral("/abs/a.ogg"), folder + QStringLiteral("/b.ogg")}));
}

TEST_F(PlaylistFileEntries, ReadsUTF16ByItsByteOrderMark)
{
    QStringEncoder littleEndian(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QStringEncoder bigEndian(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
    const QString m3u = write(QStringLiteral("wide.m3u"),
        littleEndian.encode(
            QStringLiteral("#EXTM3U\r\n#EXTINF:1,Caf\u00E9\r\nCaf\u00E9 \u266B.mp3\r\nDisc 2/b.flac\r\n")));
    EXPECT_EQ(entries(m3u), (QStringList{folder + QStringLiteral("/Caf\u00E9 \u266B.mp3"),
                                folder + QStringLiteral("/Disc 2/b.flac")}));
    const QString pls = write(QStringLiteral("wide.pls"),
        bigEndian.encode(QStringLiteral("[playlist]\r\nFile2=b.ogg\r\nFile1=/abs/a.ogg\r\nNumberOfEntries=2\r\n")));
    EXPECT_EQ(entries(pls), (QStringList{QStringLiteral("/abs/a.ogg"), folder + QStringLiteral("/b.ogg")}));
}

TEST_F(PlaylistFileEntries, ReadsPLSByExtensionAndAnyOtherNameAsM3U)
{
    // Only the last suffix of the file name counts. A suffix on a folder does not, nor does a name
    // that is nothing but ".pls".
    const struct {
        const char16_t* path;
        bool pls;
    } cases[] = {
        {u"/a/List.PLS", true}, {u"/a/b.c/list.pls", true}, {u"/a/list.m3u8", false}, {u"/a/.pls", false},
        {u"/a.pls/list", false}, {u"/a/list.pls.m3u", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPLSPlaylistFile(c.path), c.pls) << QString::fromUtf16(c.path).toStdString();
}

TEST_F(PlaylistFileEntries, GivesNothingForFilesItMustNotRead)
{
    EXPECT_TRUE(entries(write(QStringLiteral("empty.m3u"), QByteArray())).isEmpty());
    EXPECT_TRUE(entries(folder + QStringLiteral("/missing.m3u")).isEmpty());

    const QString target = write(QStringLiteral("target.m3u"), "a.mp3\n");
    const QString link = folder + QStringLiteral("/link.m3u");
    // The target holds a usable entry, so an empty result means the link itself was refused.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_TRUE(entries(link).isEmpty());

    // One byte over the limit, as a sparse file.
    const QString large = write(QStringLiteral("large.m3u"), "a.mp3\n");
    ASSERT_TRUE(QFile::resize(large, kMaxPlaylistFileBytes + 1));
    EXPECT_TRUE(entries(large).isEmpty());

    const QString folderNamedLikeAPlaylist = folder + QStringLiteral("/dir.m3u");
    ASSERT_TRUE(QDir().mkdir(folderNamedLikeAPlaylist));
    EXPECT_TRUE(entries(folderNamedLikeAPlaylist).isEmpty());
}

TEST_F(PlaylistFileEntries, SurvivesBinaryGarbageAndNULs)
{
    std::mt19937 random(14);
    QByteArray garbage(1 << 20, Qt::Uninitialized);
    for (char& byte : garbage)
        byte = static_cast<char>(random());
    // The leading newline ends the last random line. The explicit length keeps the NUL inside the
    // text and drops only the terminator.
    static const char kTail[] = "\n/ok/a.mp3\n/bad\0/b.mp3\n";
    garbage += QByteArray(kTail, sizeof kTail - 1);
    const QStringList found = entries(write(QStringLiteral("garbage.m3u"), garbage));
    EXPECT_TRUE(found.contains(QStringLiteral("/ok/a.mp3")));
    // Random lines may pass as entries, so each path is checked instead of the exact list.
    for (const QString& path : found)
        EXPECT_TRUE(VeskPaths::isSafeLocalPath(path));
}
