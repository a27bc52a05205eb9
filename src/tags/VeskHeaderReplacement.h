#pragma once

#include "core/VeskResult.h"

#include <QByteArray>
#include <QString>

namespace vesk {

class VeskSourceFile;

// Replaces `source`'s file by `header` followed by its bytes from `offset` to
// the end. The new file is written in full to a hidden sibling
// ".vesk-<UUID>-<name>", then committed crash-safely over the file (its
// permission bits, owner and group kept) under the process-wide write lock,
// so the file is always either wholly old or wholly new. Refused with
// malformedFile "source bounds" for an offset outside the file, and without
// touching anything when the file changed since `source` was opened. The
// tail is streamed in 1 MiB chunks with a cancellation test after each; the
// staging file is removed on every failure.
VeskStatus replaceFileHeader(const VeskSourceFile& source, const QByteArray& header, qint64 offset);

// The hidden staging name for `fileName`: prefix + UUID + "-" + the name, the
// name cut at a character boundary so the whole fits in 255 UTF-8 bytes.
QString hiddenSiblingName(const QString& prefix, const QString& fileName);

} // namespace vesk
