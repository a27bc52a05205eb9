#pragma once

#include "library/LibraryAlbumPlayOrder.h"

#include <QList>

#include <optional>
#include <stop_token>

namespace vesk {

// The numbers of a list of records by the album rule (LibraryAlbumPlayOrder),
// with the tags read of the files that need them: what naming files by
// their numbers uses, so that organizing and device sync name a file by the
// number it plays by.
class AlbumTrackNumbers {
public:
    AlbumTrackNumbers() = default;

    // Reads the tag track numbers of those of the first `count` records
    // that only their tags can number, each file once, on the library's
    // worker threads. A stop leaves the rest unread. Blocks: call it off
    // the main thread.
    static AlbumTrackNumbers read(const LibraryRecordList& records, qsizetype count, std::stop_token stop = {});
    static AlbumTrackNumbers read(const QList<LibraryTrackRecord>& records, qsizetype count, std::stop_token stop = {});

    // The tag track number of the file at `path`; nothing for a missing,
    // unreadable or unnumbered file.
    static std::optional<qint64> tagNumberOfFile(const QString& path, std::stop_token stop = {});

    const LibraryAlbumPlayOrder::TagTrackNumbers& tags() const { return m_tags; }

    // The record's number by the rule; nothing when it has none.
    std::optional<qint64> of(const LibraryTrackRecord& record) const
    {
        return LibraryAlbumPlayOrder::trackNumber(record, m_tags);
    }

    // The record to name: `record` itself when its own number stands, else
    // a copy (placed in `numbered`) carrying the number the rule gives.
    const LibraryTrackRecord& numbered(const LibraryTrackRecord& record, LibraryTrackRecord& numbered) const;

private:
    // Reads the tags of `paths` (each once).
    static AlbumTrackNumbers readPaths(const QList<QString>& paths, std::stop_token stop);

    LibraryAlbumPlayOrder::TagTrackNumbers m_tags;
};

} // namespace vesk
