#pragma once

#include "core/VeskResult.h"

#include <QByteArray>
#include <QString>

namespace vesk {

// Replaces `path` with `bytes` so that a crash leaves either the old or the
// new content: a hidden staged sibling is written, synced, renamed over the
// file, and the folder synced. A failed sync is a failure (never retried).
VeskStatus writeFileDurably(const QString& path, const QByteArray& bytes);

} // namespace vesk
