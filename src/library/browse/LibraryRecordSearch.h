#pragma once

#include "library/LibraryTrackRecord.h"

#include <QString>

namespace vesk {

// The library window's search rule. A query is the committed text trimmed
// and folded (case, accents and width ignored, lower-cased). A one-word
// query matches when any of fifteen texts of a record contains it; a query
// with whitespace matches when the fifteen texts joined by single spaces
// contain it whole, so its words must stand next to each other in the typed
// order but may run from one text into the next.
namespace LibraryRecordSearch {

QString queryKey(const QString& searchText);
bool isOneWord(const QString& query);
// `query` is a non-empty query key.
bool matches(const LibraryTrackRecord& record, const QString& query);

} // namespace LibraryRecordSearch

} // namespace vesk
