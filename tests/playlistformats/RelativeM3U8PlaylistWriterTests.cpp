/*
 * Builds a playlist in memory from lines made relative to a base folder, then writes it through a
 * staging file and compares the bytes on disk.
 */
#include "playlistformats/RelativeM3U8PlaylistWriter.h"

#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

TEST(RelativeM3U8PlaylistWriter, WritesTheHeaderAndOnePathPerLineRelativeToTheBase)
{
    const QString folder = makeScratchFolder(QStringLiteral("relative-m3u8"));
    RelativeM3U8PlaylistWriter playlist(folder);

    // The doubled slash after the folder and the slash at the end both vanish from the line.
    const struct {
        QString path;
        QByteArray line;
    } cases[] = {
        {folder + QStringLiteral("/Vesk Music/A/01 \u00e9t\u00e9.flac"), "Vesk Music/A/01 \xc3\xa9t\xc3\xa9.flac\n"},
        {folder + QStringLiteral("//Vesk Music/b.mp3/"), "Vesk Music/b.mp3\n"},
    };
    for (const auto& entry : cases) {
        const QByteArray line = playlist.entryLine(entry.path);
        EXPECT_EQ(line, entry.line) << entry.path.toStdString();
        playlist.append(line);
    }
    // sizeof counts the literal's terminator, so one is taken off and the header adds 8 bytes.
    EXPECT_EQ(playlist.size(), qsizetype(sizeof("#EXTM3U\n") - 1 + cases[0].line.size() + cases[1].line.size()));

    const QString destination = folder + QStringLiteral("/list.m3u8");
    ASSERT_TRUE(playlist.write(folder + QStringLiteral("/.staging"), destination).ok());
    QFile written(destination);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "#EXTM3U\n" + cases[0].line + cases[1].line);
    // A successful write must leave no staging file behind.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/.staging")));
}
