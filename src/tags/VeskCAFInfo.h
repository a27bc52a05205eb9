#pragma once

#include "VeskTagPayload.h"

#include "core/VeskResult.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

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

// Whether writing `payload` changes what `entries` say: a field it sets
// whose keys hold another value (a number another number), or more than one.
// The key's spelling and the entry's place do not count.
bool writeChanges(const Entries& entries, const VeskTagPayload& payload);

// The date text of the entries ("year"); none when absent or blank.
std::optional<QString> dateText(const Entries& entries);

// The fields `payload` gives that CAF cannot hold, by name, given the
// entries the file has (a total goes only after a track number, the
// payload's or the file's).
QStringList fieldsNotHeld(const VeskTagPayload& payload, const Entries& entries);

// Writes `source` with its tags replaced by `payload` to the open, empty
// file `destination`: every chunk but the info chunk is copied byte for
// byte, and the info chunk keeps its entries in their order, each field the
// payload sets taking the place and key spelling of its first entry (its
// other entries dropped), and the fields it has no entry for following (a
// file without an info chunk gains one before its audio data). Returns the
// payload fields CAF cannot hold that were given.
VeskResult<QStringList> write(const VeskSourceFile& source, const VeskTagPayload& payload, int destination,
    const QString& destinationPath);

} // namespace VeskCAFInfo

} // namespace vesk
