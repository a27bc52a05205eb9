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

std::optional<qint64> fileNameNumber(const QString& fileName)
{
    qsizetype digits = 0;
    qint64 value = 0;
    while (digits < fileName.size() && fileName.at(digits) >= QLatin1Char('0') && fileName.at(digits) <= QLatin1Char('9')) {
        if (++digits > kMaximumNumberDigits)
            return std::nullopt;
        value = value * 10 + (fileName.at(digits - 1).unicode() - u'0');
    }
    if (digits == 0 || digits == fileName.size() || !isSeparator(fileName.at(digits)))
        return std::nullopt;
    return value;
}

qint64 playNumber(const LibraryTrackRecord& record)
{
    if (record.trackNumber)
        return *record.trackNumber;
    if (const auto cueNumber = LibraryNormalization::cueTrackNumber(record.id, record.path))
        return *cueNumber;
    return fileNameNumber(VeskPaths::lastPathComponent(record.path)).value_or(0);
}

void sortIndexes(const QList<LibraryTrackRecord>& records, QList<qsizetype>& indexes)
{
    if (indexes.size() < 2)
        return;
    // Each number once per record, not once per comparison: most come from
    // a file name. Names and titles are compared only between equal numbers.
    struct Entry {
        qint64 number;
        qsizetype index;
    };
    QList<Entry> entries;
    entries.reserve(indexes.size());
    for (const qsizetype index : std::as_const(indexes))
        entries.append({playNumber(records[index]), index});
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& left, const Entry& right) {
        if (left.number != right.number)
            return left.number < right.number;
        const LibraryTrackRecord& a = records[left.index];
        const LibraryTrackRecord& b = records[right.index];
        const int byName = IcuCollation::compare(VeskPaths::lastPathComponent(a.path),
            VeskPaths::lastPathComponent(b.path), IcuCollation::Digits::byValue);
        if (byName != 0)
            return byName < 0;
        return IcuCollation::compare(a.title, b.title) < 0;
    });
    for (qsizetype k = 0; k < entries.size(); ++k)
        indexes[k] = entries[k].index;
}

} // namespace vesk::LibraryAlbumPlayOrder
