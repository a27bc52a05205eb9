/*
 * Builds the inputs of the synchronization tests and reads back what a run left on the volume.
 * Records and source files are made from plain values, with modification times set to the fraction
 * of a second. Playlists and audio files are checked through Python and ffprobe, so the result is
 * judged by other programs than the one under test.
 */
#include "DeviceSyncTestSupport.h"

#include "support/FfmpegTool.h"
#include "support/TestFiles.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>

namespace vesk::test {

LibraryTrackRecord syncRecord(const QString& path, const QString& artist, const QString& album, const QString& title,
    std::optional<qint64> track)
{
    LibraryTrackRecord r;
    r.path = path;
    r.artist = artist;
    r.album = album;
    r.title = title;
    r.trackNumber = track;
    return r;
}

void setModificationTime(const QString& path, double seconds)
{
    // Rounding down keeps the nanoseconds from going negative, even before the epoch:
    // 1600000001.75 becomes 1600000001 s and 750000000 ns, and -0.25 becomes -1 s and 750000000
    // ns.
    const double whole = std::floor(seconds);
    const struct timespec time{static_cast<time_t>(whole), static_cast<long>(std::lround((seconds - whole) * 1e9))};
    // The first entry is the access time, the second the modification time. A symbolic link is
    // stamped itself, not its target.
    const struct timespec times[2] = {time, time};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

void writeSyncSource(const QString& path, const QByteArray& bytes, std::optional<double> seconds)
{
    QDir().mkpath(QFileInfo(path).path());
    writeWholeFile(path, bytes);
    // Has to come after the write, which would set the time to now.
    if (seconds)
        setModificationTime(path, *seconds);
}

QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    // The iterator promises no order, so sorting makes lists comparable.
    files.sort();
    return files;
}

// A failed assert ends Python with an error, which is how a bad playlist becomes nullopt. An empty
// file is refused too, as it does not end in a newline.
std::optional<QStringList> playlistLines(const QString& path)
{
    const QString script = QStringLiteral(R"(
import sys
data = open(sys.argv[1], 'rb').read()
assert not data.startswith(b'\xef\xbb\xbf')
assert b'\r' not in data and data.endswith(b'\n')
for line in data.decode('utf-8').split('\n')[:-1]:
    print(line)
)");
    const std::optional<QByteArray> output = runPython(script, {path});
    if (!output)
        return std::nullopt;
    QStringList lines = QString::fromUtf8(*output).split(QLatin1Char('\n'));
    // print ends each line with a newline, so the split leaves an empty last piece: "a\nb\n" gives
    // "a", "b" and "".
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// The sine source is mono; "-ac 2" makes it stereo.
bool writeSine(const QString& path, double seconds)
{
    QDir().mkpath(QFileInfo(path).path());
    return ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds), QStringLiteral("-ac"),
        QStringLiteral("2"), path});
}

QString probedCodec(const QString& path)
{
    // The output goes through a scratch file. The nw and nk options strip wrapper and key, leaving
    // the bare codec name; a failing ffprobe gives an empty string.
    const QString output = makeScratchFolder(QStringLiteral("probe")) + QStringLiteral("/codec");
    if (runTool(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("a:0"),
                QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name"), QStringLiteral("-of"),
                QStringLiteral("default=nw=1:nk=1"), path},
            output)
        != 0)
        return {};
    return QString::fromUtf8(readWholeFile(output)).trimmed();
}

} // namespace vesk::test
