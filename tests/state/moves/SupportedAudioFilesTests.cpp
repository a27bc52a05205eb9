/*
 * Checks how a path or URL is judged to be audio: by its extension first, then by what the file
 * holds. The extension checks work on plain strings and need no disk. The content cases need real
 * files, so write() puts them in a scratch folder, and waveBytes() supplies the one that must
 * count as audio.
 */
#include "state/moves/SupportedAudioFiles.h"

#include "support/TestSupport.h"
#include "support/WavFiles.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

QString write(const QString& path, const QByteArray& content)
{
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot leave a function that returns a
    // value. The file closes on return, so its bytes are flushed before a test reads the path.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

// A PCM WAVE file (mono, 44.1 kHz, 16 bits) of four silent samples.
QByteArray waveBytes()
{
    return test::wavBytes(test::WavSampleFormat::int16, 1, 44'100, QByteArray(8, '\0'));
}

} // namespace

TEST(SupportedAudioFiles, KnowsThe31AudioAndThreePlaylistExtensions)
{
    EXPECT_EQ(SupportedAudioFiles::audioExtensions().size(), 31);
    EXPECT_EQ(SupportedAudioFiles::playlistExtensions().size(), 3);
    // A dot counts only inside the last component, neither leading nor trailing: the one in "b.c"
    // belongs to a folder, and "x.tar.gz" gives just "gz".
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"/a/Song.MP3", "mp3"}, {"/a/b.c/track.Flac", "flac"}, {"/a/b.c/track", ""}, {"/a/.mp3", ""},
        {"/a/song.", ""}, {"/a/x.tar.gz", "gz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SupportedAudioFiles::lowerCasedExtension(QString::fromUtf8(c.path)), QString::fromUtf8(c.extension))
            << c.path;
    EXPECT_TRUE(SupportedAudioFiles::hasPlaylistExtension(u"/a/list.M3U8"));
}

TEST(SupportedAudioFiles, TestsByExtensionThenByContentType)
{
    const QString folder = test::makeScratchFolder(QStringLiteral("audio-test"));
    // The .xyz rows that exist are decided by content. A missing file passes on a known extension,
    // but the 5,000-character name, longer than Linux allows, must fail despite its .mp3.
    const struct {
        QString path;
        bool supported;
    } cases[] = {
        {QStringLiteral("/nowhere/a.FLAC"), true},                                      // by extension, missing
        {write(folder + QStringLiteral("/tone.xyz"), waveBytes()), true},               // audio by content
        {write(folder + QStringLiteral("/notes.xyz"), "just some words\n"), false},
        {write(folder + QStringLiteral("/list.xyz"), "#EXTM3U\n/a.mp3\n"), false},       // a playlist, not audio
        {folder + QStringLiteral("/missing.xyz"), false},
        {folder, false},
        {QStringLiteral("/") + QString(5000, QLatin1Char('a')) + QStringLiteral(".mp3"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SupportedAudioFiles::isSupportedAudioFile(QUrl::fromLocalFile(c.path)), c.supported)
            << c.path.left(80).toStdString();
    EXPECT_FALSE(SupportedAudioFiles::isSupportedAudioFile(QUrl(QStringLiteral("http://example.com/a.mp3"))));
    EXPECT_FALSE(SupportedAudioFiles::isSupportedAudioFile(QUrl(QStringLiteral("file://server/a.mp3"))));
}
