/*
 * Collects the track numbers that only file tags can supply, then answers for single records from
 * them. Both read overloads pick the distinct paths that need a tag, read those files in parallel
 * and keep the numbers found in a map by path. Numbering a record afterwards opens no file.
 */
#include "library/inspect/AlbumTrackNumbers.h"

#include "library/LibraryParallelRange.h"
#include "library/inspect/EmbeddedMetadataSnapshot.h"

#include <QSet>

namespace vesk {

namespace {

// Files per worker at least: a tag read costs an open and a few reads.
constexpr qsizetype kFilesPerPart = 16;

// The files of the first `count` records that only their tags can number,
// each once, in order.
template <typename Records>
QList<QString> pathsNeedingTags(const Records& records, qsizetype count)
{
    QList<QString> paths;
    QSet<QString> listed;
    // A count beyond the list is cut to its size, so the loop stays in range.
    count = std::min(count, records.size());
    for (qsizetype i = 0; i < count; ++i) {
        const LibraryTrackRecord& record = records.at(i);
        // Records may share a path; the set keeps the file from being read twice, while the list
        // keeps record order.
        if (LibraryAlbumPlayOrder::needsTagNumber(record) && !listed.contains(record.path)) {
            listed.insert(record.path);
            paths.append(record.path);
        }
    }
    return paths;
}

} // namespace

std::optional<qint64> AlbumTrackNumbers::tagNumberOfFile(const QString& path, std::stop_token stop)
{
    return readEmbeddedMetadataSnapshot(path, stop).trackNumber;
}

AlbumTrackNumbers AlbumTrackNumbers::read(const LibraryRecordList& records, qsizetype count, std::stop_token stop)
{
    return readPaths(pathsNeedingTags(records, count), stop);
}

AlbumTrackNumbers AlbumTrackNumbers::read(const QList<LibraryTrackRecord>& records, qsizetype count, std::stop_token stop)
{
    return readPaths(pathsNeedingTags(records, count), stop);
}

AlbumTrackNumbers AlbumTrackNumbers::readPaths(const QList<QString>& paths, std::stop_token stop)
{
    AlbumTrackNumbers found;
    // Each worker writes only its own positions.
    QList<std::optional<qint64>> numbers(paths.size());
    // The pointer is taken once, before the workers start, so that they write to their slots
    // without going through the shared list's detaching access.
    std::optional<qint64>* slots = numbers.data();
    LibraryParallelRange::forEachPart(paths.size(), kFilesPerPart, [&](qsizetype begin, qsizetype end) {
        // After a stop the remaining slots stay absent, as they do for files without a number.
        for (qsizetype i = begin; i < end && !stop.stop_requested(); ++i)
            slots[i] = tagNumberOfFile(paths.at(i), stop);
    });
    // The map is filled on the calling thread after the parallel part, so it needs no lock.
    for (qsizetype i = 0; i < paths.size(); ++i)
        if (numbers.at(i))
            found.m_tags.insert(paths.at(i), *numbers.at(i));
    return found;
}

const LibraryTrackRecord& AlbumTrackNumbers::numbered(const LibraryTrackRecord& record, LibraryTrackRecord& numbered) const
{
    if (record.trackNumber)
        return record;
    // The result refers to the caller's own object, which must outlive its use. When the rule
    // finds no number either, the copy simply carries none.
    numbered = record;
    numbered.trackNumber = of(record);
    return numbered;
}

} // namespace vesk
