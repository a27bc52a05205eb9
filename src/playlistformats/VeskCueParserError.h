#pragma once

#include "core/VeskError.h"

#include <QString>

#include <optional>

namespace vesk {

// Why a CUE sheet could not be parsed, with its user-facing description.
struct VeskCueParserError {
    enum class Kind {
        invalidTime,           // payload `text`: the offending time, number or TRACK line
        missingFile,           // payload `trackNumber`: a TRACK before any FILE line
        invalidFilePath,       // payload `text`: the FILE value
        duplicateTrackNumber,  // no payload
    };

    Kind kind = Kind::invalidTime;
    QString text;
    int trackNumber = 0;

    static VeskCueParserError invalidTime(const QString& text) { return {Kind::invalidTime, text, 0}; }
    static VeskCueParserError missingFile(int trackNumber) { return {Kind::missingFile, {}, trackNumber}; }
    static VeskCueParserError invalidFilePath(const QString& text) { return {Kind::invalidFilePath, text, 0}; }
    static VeskCueParserError duplicateTrackNumber() { return {Kind::duplicateTrackNumber, {}, 0}; }

    // "Invalid CUE time: 00:60:00", "Track 3 has no FILE declaration." and so on.
    QString description() const;

    // As an error value of the CueSheet domain: the code is the kind's
    // number, the message the description, the path the sheet's.
    VeskError toError(const QString& sheetPath) const;
    // The kind of a CueSheet-domain error; nothing for any other error.
    static std::optional<Kind> kindOf(const VeskError& error);

    friend bool operator==(const VeskCueParserError&, const VeskCueParserError&) = default;
};

} // namespace vesk
