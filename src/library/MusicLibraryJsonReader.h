#pragma once

#include "MusicLibrarySnapshot.h"

#include <core/VeskResult.h>

#include <QByteArray>

namespace vesk {

// Reads the library document ("MusicLibrary.json", or the JSON backup) with
// simdjson. The document is rejected as a whole on the first broken rule: a
// missing or mistyped required key, an unknown enumeration value, a bad UUID
// or date, or a list beyond its bound ("Persisted collection exceeds its
// safety limit of N entries."). The version is returned as read; the caller
// decides whether it knows it.
//
// The track list is read one record at a time, so the parser's working
// memory stays small however large the file is. Repeated texts share one
// string. Any thread.
namespace MusicLibraryJsonReader {

VeskResult<MusicLibrarySnapshot> read(const QByteArray& bytes);
// The same for a buffer the caller gives up: when no one else holds it, the
// pages already read are given back to the system while the rest is read,
// so the document and the records it makes are not both whole in memory.
VeskResult<MusicLibrarySnapshot> read(QByteArray&& bytes);

// The failure text of a list longer than its bound.
QString safetyLimitMessage(qint64 bound);

} // namespace MusicLibraryJsonReader

} // namespace vesk
