#pragma once

#include "support/WholeFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::test {

// The four big-endian bytes of `value`.
QByteArray bigEndian32(quint32 value);
// Names in `folder` that begin with ".vesk-" (staging files left behind).
QStringList hiddenStagingNames(const QString& folder);
// Runs Debian's Python (the one python3-mutagen installs into) on `script`
// with `arguments`; its standard output, or nothing when it failed.
std::optional<QByteArray> runPython(const QString& script, const QStringList& arguments);
// The permission bits of the file at `path` (0 when it cannot be read).
unsigned permissionBits(const QString& path);
// The MD5 of the decoded PCM that ffmpeg reports for `path`.
QByteArray decodedAudioMd5(const QString& path);

} // namespace vesk::test
