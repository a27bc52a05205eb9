#pragma once

#include "VeskTagPayload.h"

#include "core/VeskResult.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace vesk {

class VeskSourceFile;

// The tags of a Core Audio Format file live in its "info" chunk: a count,
// then that many NUL-terminated UTF-8 key and value pairs.
namespace VeskCAFInfo {

using Entries = QList<QPair<QString, QString>>;

// The entries of the CAF file open at `descriptor` (all "info" chunks, in
// order); none when it has none. Chunk lengths and the entry count are
// checked against the file before anything is read.
VeskResult<Entries> read(int descriptor, qint64 size);

// Whether `key` holds a field that `payload` sets, and is therefore
// replaced; no key is for a write of pictures alone.
bool isManagedKey(const QString& key, const VeskTagPayload& payload);

// Writes `source` with its tags replaced by `payload` to the open, empty
// file `destination`: every chunk but the info chunk is copied byte for
// byte, and the info chunk keeps the entries of the fields the payload
// leaves in their order, the payload's entries following (a file without
// one gains one before its audio data). Returns the payload fields CAF
// cannot hold that were given.
VeskResult<QStringList> write(const VeskSourceFile& source, const VeskTagPayload& payload, int destination,
    const QString& destinationPath);

} // namespace VeskCAFInfo

} // namespace vesk
