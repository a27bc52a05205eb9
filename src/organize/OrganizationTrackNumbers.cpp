/*
 * Fills in track numbers for records that have none, taking them from the files. One pass collects
 * the numbers by record position across worker threads; rendering then looks them up by the same
 * position, so the record list must keep its order between the two steps.
 */
#include "OrganizationTrackNumbers.h"

#include "core/TrackTitleText.h"
#include "library/LibraryParallelRange.h"
#include "library/inspect/EmbeddedMetadataSnapshot.h"

namespace vesk {

namespace {

// Records per worker at least: a tag read costs an open and a few reads.
constexpr qsizetype kRecordsPerPart = 16;

// Only these two exact spellings count; for any other pattern no file is opened.
bool usesTrackNumber(const QString& pattern)
{
    return pattern.contains(QLatin1String("{track}")) || pattern.contains(QLatin1String("{track:02}"));
}

} // namespace

std::optional<qint64> OrganizationTrackNumbers::numberOfFile(const QString& path, std::stop_token stop)
{
    // The name is tried first because it costs no file access.
    if (const std::optional<int> fromName = TrackTitleText::leadingTrackNumberOfPath(path))
        return *fromName;
    return readEmbeddedMetadataSnapshot(path, stop).trackNumber;
}

OrganizationTrackNumbers OrganizationTrackNumbers::find(const QList<LibraryTrackRecord>& records, qsizetype count,
    const QString& pattern, std::stop_token stop)
{
    OrganizationTrackNumbers found;
    count = std::min(count, records.size());
    if (!usesTrackNumber(pattern))
        return found;
    found.m_numbers.resize(count);
    // Each worker writes only its own positions.
    std::optional<qint64>* numbers = found.m_numbers.data();
    LibraryParallelRange::forEachPart(count, kRecordsPerPart, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end && !stop.stop_requested(); ++i) {
            const LibraryTrackRecord& record = records.at(i);
            // Records with their own number and paths that are not absolute are skipped, leaving
            // their positions empty.
            if (!record.trackNumber && record.path.startsWith(QLatin1Char('/')))
                numbers[i] = numberOfFile(record.path, stop);
        }
    });
    return found;
}

const LibraryTrackRecord& OrganizationTrackNumbers::recordToRender(
    qsizetype index, const LibraryTrackRecord& record, LibraryTrackRecord& numbered) const
{
    // The index test also covers the empty list left when the pattern uses no number. The record
    // is copied only when a number was found, and the result may refer to `numbered`, which must
    // outlive its use.
    if (index >= m_numbers.size() || !m_numbers.at(index))
        return record;
    numbered = record;
    numbered.trackNumber = *m_numbers.at(index);
    return numbered;
}

} // namespace vesk
