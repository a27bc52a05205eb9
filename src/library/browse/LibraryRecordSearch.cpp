/*
 * Matches a record against a folded query, folding the record's texts in the same way on each
 * call.
 */
#include "library/browse/LibraryRecordSearch.h"

#include "library/LibraryTextFolding.h"
#include "library/browse/LibraryRecordColumns.h"

#include <algorithm>

namespace vesk::LibraryRecordSearch {

QString queryKey(const QString& searchText)
{
    return LibraryTextFolding::fold(searchText.trimmed());
}

bool isOneWord(const QString& query)
{
    return std::none_of(query.cbegin(), query.cend(), [](QChar c) { return c.isSpace(); });
}

bool matches(const LibraryTrackRecord& record, const QString& query)
{
    using Text = LibraryRecordColumns::Text;
    // A word without whitespace cannot span the space between two joined texts, so each text is
    // tested alone and the first hit ends the work.
    if (isOneWord(query)) {
        for (int t = 0; t < LibraryRecordColumns::kSearchedTextCount; ++t) {
            if (LibraryTextFolding::fold(LibraryRecordColumns::textOf(record, Text(t))).contains(query))
                return true;
        }
        return false;
    }
    // Title "Blue" and artist "Train" join to "Blue Train", which the query "blue train" finds
    // across the two texts.
    QString joined;
    for (int t = 0; t < LibraryRecordColumns::kSearchedTextCount; ++t) {
        if (t > 0)
            joined += u' ';
        joined += LibraryRecordColumns::textOf(record, Text(t));
    }
    return LibraryTextFolding::fold(joined).contains(query);
}

} // namespace vesk::LibraryRecordSearch
