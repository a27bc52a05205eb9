#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The cover file names looked for beside an audio file: each base name in
// order, and for each the extensions in order.
const QStringList& localArtworkBaseNames();
const QStringList& localArtworkExtensions();

// The first cover file in the folder of the local audio file `audioPath`
// that is a regular file (no link followed) of 1 to kMaxArtworkBytes bytes
// and decodes. Names match without regard to letter case (Cover.JPG counts
// as cover.jpg); when several names differ only in case, each is tried in
// code-point order. The folder is listed once. Nothing when none qualifies
// or the current task is cancelled. Any thread; blocking (file reads).
std::optional<QByteArray> localCoverArtworkData(const QString& audioPath);

} // namespace vesk
