#pragma once

#include "library/LibraryTrackRecord.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::test {

LibraryTrackRecord syncRecord(const QString& path, const QString& artist, const QString& album, const QString& title,
    std::optional<qint64> track = std::nullopt);
// A file of `bytes` at `path` (folders made), its modification time set to
// `seconds` since the epoch when given.
void writeSyncSource(const QString& path, const QByteArray& bytes, std::optional<double> seconds = std::nullopt);
// Sets the modification (and access) time of `path` to `seconds` since the epoch.
void setModificationTime(const QString& path, double seconds);
// Every file below `root` (hidden ones too), relative, sorted.
QStringList filesBelow(const QString& root);
// The lines of an M3U8 playlist as Python reads them (UTF-8, no BOM, LF
// endings checked); nothing when Python refuses it.
std::optional<QStringList> playlistLines(const QString& path);
// A short stereo sine written by ffmpeg into `path` (the extension picks the format).
bool writeSine(const QString& path, double seconds = 0.2);
// The codec name ffprobe reports for the first audio stream of `path`.
QString probedCodec(const QString& path);

} // namespace vesk::test
