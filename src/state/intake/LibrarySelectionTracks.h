#pragma once

#include "core/Track.h"
#include "library/LibraryTrackRecord.h"
#include "library/LibraryTrackRecordView.h"

#include <QHash>
#include <QList>
#include <QUrl>

#include <optional>

namespace vesk {

// Turning library records chosen in the library's windows into queue input.
// The two builders run in a background task and give an empty list once the
// task (VeskTaskContext) is cancelled.
namespace LibrarySelectionTracks {

inline constexpr qsizetype kMaxSelectedRecords = 100'000;
inline constexpr qsizetype kMaxVirtualIDCharacters = 8192;

// The segment start a record names: its stored start when finite and not
// negative, else the start in its virtual id; none for a plain record.
std::optional<double> segmentStart(const LibraryTrackRecord& record);
bool isVirtualRecord(const LibraryTrackRecord& record);
// Whether some record's start comes only from its id, so that its end must
// be found among all the library's records of the same file.
bool needsNeighbourStarts(const QList<LibraryTrackRecord>& records);

// What a selection brings to the queue, worked out aside from its first
// kMaxSelectedRecords records: with a CUE segment among them, those records
// (the segments are built into tracks directly); otherwise the standardized
// file URL of each record whose path names an existing item that is not a
// folder, in order and each path once, as the intake gate would clean them.
struct Selection {
    bool hasSegments = false;
    QList<LibraryTrackRecord> records;
    QList<QUrl> urls;
};
Selection checked(const LibraryTrackRecordView& selected);

// The queue tracks of the selected records that exist on disk, in order,
// each id once: plain records as whole files under the record's title,
// virtual records as segments. `allRecords` gives the starts of neighbour
// segments; it may be empty when no record needs them.
QList<Track> tracks(const QList<LibraryTrackRecord>& selected, const LibraryRecordList& allRecords);

// The end of a virtual record's segment: for a start taken from the id, the
// next larger start of the same file in `startsByPath` (sorted lists); for a
// stored start, the stored end when it lies after the start.
std::optional<double> segmentEnd(const LibraryTrackRecord& record,
    const QHash<QString, QList<double>>& startsByPath, double start);

} // namespace LibrarySelectionTracks

} // namespace vesk
