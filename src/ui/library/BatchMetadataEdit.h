#pragma once

#include "BatchMetadataField.h"

#include "core/VeskResult.h"
#include "library/LibraryTrackRecord.h"

#include <QList>
#include <QString>

#include <optional>
#include <stop_token>

namespace vesk {

// What one batch apply does to every record: an ICU regular-expression
// replacement over one text field (skipped while the pattern is empty), then
// the common values that are switched on. Set values come after the
// replacement, so a set genre or composer wins over a replacement of it.
struct BatchMetadataEdit {
    BatchMetadataField targetField = BatchMetadataField::title;
    QString regexPattern;
    QString replacementText;
    QString genreValue;
    QString composerValue;
    qint64 ratingValue = 0;
    bool shouldSetGenre = false;
    bool shouldSetComposer = false;
    bool shouldSetRating = false;

    // A pattern as typed (one space counts) or any common value switched on.
    bool hasPendingChanges() const;

    // "Invalid regular expression: " and what is wrong and where, as a
    // sentence, when the pattern does not compile; none when it does or is
    // empty.
    std::optional<QString> patternError() const;

    // The edited records, one for each given, in order. The stop token is
    // also checked inside a match, so a pattern that backtracks for hours
    // stops as soon as the apply is cancelled: that gives the cancellation
    // error, never a record taken as "no match".
    VeskResult<QList<LibraryTrackRecord>> apply(const QList<LibraryTrackRecord>& records,
        std::stop_token stop = {}) const;

    // `current` (the record as the library holds it now) with only the
    // fields this edit changes taken from `edited`, so that what playback
    // recorded while the sheet was open stays.
    LibraryTrackRecord carryOnto(const LibraryTrackRecord& edited, LibraryTrackRecord current) const;
};

} // namespace vesk
