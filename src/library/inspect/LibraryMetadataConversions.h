#pragma once

#include "library/LibraryTrackRecord.h"

#include <QString>

#include <optional>

namespace vesk {

// The rules by which the track editor turns its fields' text into record
// values, shared with the embedded tag reader where they agree.

// An optional "+" or "-" and one or more digits 0-9, nothing else, within
// the signed 64-bit range.
std::optional<qint64> parseWholeNumber(const QString& text);
// A floating-point number by the C-locale grammar: optional sign, digits
// with an optional point, optional exponent, nothing before or after (no
// "inf", "nan" or hexadecimal forms). A value too large to hold fails.
std::optional<double> parseDecimalNumber(const QString& text);

// Trimmed; absent when nothing is left.
LibraryOptionalText optionalTextFromField(const QString& text);
// Trimmed; absent when nothing is left or the text is no whole number.
LibraryOptionalInteger optionalWholeNumberFromField(const QString& text);
QString optionalWholeNumberText(LibraryOptionalInteger value);
// "," read as "."; the previous value when the text does not read.
double startTimeFromField(const QString& text, double previous);
// Trimmed, "," read as "."; absent when empty or the text does not read.
std::optional<double> endTimeFromField(const QString& text);
// "%.2f"; the end time's text is empty when absent.
QString secondsFieldText(double seconds);
QString endTimeFieldText(std::optional<double> seconds);
// The track volume × 100, fraction dropped, and "%" ("123%" for 1.234).
QString trackVolumePercentText(double volume);
// "Unrated" for 0, else that many black stars.
QString ratingChoiceText(qint64 rating);

// The track editor's fields that differ between `opened` (the record as the
// sheet opened with it) and `edited`, set on `current` (the record as the
// library holds it now); nothing else of `current` changes.
LibraryTrackRecord carryEditedTrackFields(const LibraryTrackRecord& opened, const LibraryTrackRecord& edited,
    LibraryTrackRecord current);

} // namespace vesk
