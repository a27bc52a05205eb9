#pragma once

#include "library/LibraryTrackRecord.h"

#include <QList>
#include <QString>

#include <optional>
#include <stop_token>

namespace vesk {

// The track numbers that an organization's files carry themselves, for the
// records that hold none of their own. A library filled by opening folders
// holds no numbers, and "{track:02}" would name every file "00".
class OrganizationTrackNumbers {
public:
    // Finds the numbers of the first `count` records when `pattern` uses
    // "{track}" or "{track:02}": for a record without a number, its file
    // name's leading number by the title rule, else the track number in the
    // file's tags. Tags are read on the library's worker threads, and only
    // of the files whose name gives no number; a stop leaves the rest
    // unread.
    static OrganizationTrackNumbers find(const QList<LibraryTrackRecord>& records, qsizetype count,
        const QString& pattern, std::stop_token stop = {});

    // The record to render for position `index`: `record` itself, or a copy
    // carrying the number its file gave (placed in `numbered`).
    const LibraryTrackRecord& recordToRender(
        qsizetype index, const LibraryTrackRecord& record, LibraryTrackRecord& numbered) const;

    // The number the file at `path` carries: its name's leading number by
    // the title rule, else its tag's track number.
    static std::optional<qint64> numberOfFile(const QString& path, std::stop_token stop = {});

private:
    // By record position; empty when the template uses no track number.
    QList<std::optional<qint64>> m_numbers;
};

} // namespace vesk
