/*
 * Finds a number for each track and sorts indexes by it. The sources are tried from the cheapest
 * on: the record's own fields, its CUE id, its file name, and last the table of tag numbers the
 * caller has read beforehand. needsTagNumber() tells which files are worth reading for that table,
 * so it is meant to be filled before trackNumber() or a sort is asked. The sorts move only
 * indexes; the records stay where they are.
 */
#include "library/LibraryAlbumPlayOrder.h"

#include "core/VeskPaths.h"
#include "core/icu/IcuCollation.h"
#include "library/LibraryNormalization.h"

#include <algorithm>

namespace vesk::LibraryAlbumPlayOrder {

namespace {

// More digits than this are no track number (and would not fit).
constexpr qsizetype kMaximumNumberDigits = 9;

bool isSeparator(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_');
}

} // namespace

// Reads digits from the left and accepts them only when a separator follows. "07.flac" goes 0, 7
// and stops at the dot, giving 7, while a bare "07" gives nothing because the name ends with the
// digits.
std::optional<qint64> fileNameNumber(const QString& fileName)
{
    qsizetype digits = 0;
    qint64 value = 0;
    while (digits < fileName.size() && fileName.at(digits) >= QLatin1Char('0') && fileName.at(digits) <= QLatin1Char('9')) {
        // The count goes up inside the test, so digits - 1 below is the digit just accepted. A
        // tenth digit refuses the whole name; it is not cut to nine.
        if (++digits > kMaximumNumberDigits)
            return std::nullopt;
        value = value * 10 + (fileName.at(digits - 1).unicode() - u'0');
    }
    if (digits == 0 || digits == fileName.size() || !isSeparator(fileName.at(digits)))
        return std::nullopt;
    return value;
}

std::optional<qint64> numberWithoutTags(const LibraryTrackRecord& record)
{
    if (record.trackNumber)
        return *record.trackNumber;
    if (const auto cueNumber = LibraryNormalization::cueTrackNumber(record.id, record.path))
        return *cueNumber;
    return fileNameNumber(VeskPaths::lastPathComponent(record.path));
}

// A path counts as local when it starts with "/", so a record with any other kind of path is not
// asked for even if it has no number.
bool needsTagNumber(const LibraryTrackRecord& record)
{
    return record.path.startsWith(QLatin1Char('/')) && !numberWithoutTags(record);
}

std::optional<qint64> trackNumber(const LibraryTrackRecord& record, const TagTrackNumbers& tags)
{
    // Tags come last: a number in the table is ignored when the record, its CUE id or its file
    // name already gives one.
    if (const std::optional<qint64> number = numberWithoutTags(record))
        return number;
    if (const auto tagged = tags.constFind(record.path); tagged != tags.cend())
        return *tagged;
    return std::nullopt;
}

qint64 playNumber(const LibraryTrackRecord& record, const TagTrackNumbers& tags)
{
    return trackNumber(record, tags).value_or(0);
}

int compareEqualNumbers(const LibraryTrackRecord& a, const LibraryTrackRecord& b)
{
    if (const int byTitle = IcuCollation::compare(a.title, b.title, IcuCollation::Digits::byValue); byTitle != 0)
        return byTitle;
    return IcuCollation::compare(VeskPaths::lastPathComponent(a.path), VeskPaths::lastPathComponent(b.path),
        IcuCollation::Digits::byValue);
}

namespace {

// The library's records and a list of some of them (an album's) are put in
// order alike.
template <typename Records>
void sortIndexesOf(const Records& records, QList<qsizetype>& indexes, const TagTrackNumbers& tags)
{
    if (indexes.size() < 2)
        return;
    // Each number once per record, not once per comparison: most come from
    // a file name. Titles and names are compared only between equal numbers.
    struct Entry {
        qint64 number;
        qsizetype index;
    };
    QList<Entry> entries;
    entries.reserve(indexes.size());
    // as_const keeps the loop from detaching, and so copying, a list that shares its data.
    for (const qsizetype index : std::as_const(indexes))
        entries.append({playNumber(records[index], tags), index});
    // Must be a stable sort: entries equal in number, title and file name keep the order they were
    // given in. Indexes {4, 1, 7} with numbers 2, 0, 2 put 1 first, then 4 and 7 by title.
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& left, const Entry& right) {
        if (left.number != right.number)
            return left.number < right.number;
        return compareEqualNumbers(records[left.index], records[right.index]) < 0;
    });
    // Written back only once sorting is done, since the entries, not this list, are what the sort
    // rearranges.
    for (qsizetype k = 0; k < entries.size(); ++k)
        indexes[k] = entries[k].index;
}

} // namespace

void sortIndexes(const LibraryRecordList& records, QList<qsizetype>& indexes, const TagTrackNumbers& tags)
{
    sortIndexesOf(records, indexes, tags);
}

void sortIndexes(const QList<LibraryTrackRecord>& records, QList<qsizetype>& indexes, const TagTrackNumbers& tags)
{
    sortIndexesOf(records, indexes, tags);
}

} // namespace vesk::LibraryAlbumPlayOrder
