/*
 * Checks the text of each CUE parser error and its passage through the general VeskError. toError
 * adds the sheet's path, and kindOf must get the same kind back or give none for errors of other
 * origin.
 */
#include "playlistformats/VeskCueParserError.h"
#include "support/QtTestPrinters.h"

#include <gtest/gtest.h>

using namespace vesk;

TEST(VeskCueParserError, descriptions)
{
    // The track number is printed without digit grouping, and an empty path leaves the message
    // ending in a space.
    const std::pair<VeskCueParserError, const char*> table[] = {
        {VeskCueParserError::invalidTime(QStringLiteral("TRACK 0 AUDIO")), "Invalid CUE time: TRACK 0 AUDIO"},
        {VeskCueParserError::missingFile(12345), "Track 12345 has no FILE declaration."},
        {VeskCueParserError::invalidFilePath(QString()), "Invalid CUE FILE path: "},
        {VeskCueParserError::duplicateTrackNumber(), "The CUE sheet contains duplicate TRACK numbers."},
    };
    for (const auto& [error, description] : table)
        EXPECT_EQ(error.description(), QString::fromUtf8(description));
}

TEST(VeskCueParserError, travelsAsAnErrorValue)
{
    for (const VeskCueParserError& error : {VeskCueParserError::invalidTime(QStringLiteral("1")),
             VeskCueParserError::missingFile(3), VeskCueParserError::invalidFilePath(QStringLiteral("x")),
             VeskCueParserError::duplicateTrackNumber()}) {
        const VeskError value = error.toError(QStringLiteral("/music/a.cue"));
        EXPECT_EQ(VeskCueParserError::kindOf(value), error.kind);
        EXPECT_EQ(value.message, error.description());
        EXPECT_EQ(value.path, QStringLiteral("/music/a.cue"));
    }
    // A file error is no CUE error, and code 99 in the CUE domain matches no kind, so both give
    // none.
    EXPECT_EQ(VeskCueParserError::kindOf(VeskError::file(VeskFileErrorCode::fileReadTooLarge)), std::nullopt);
    EXPECT_EQ(VeskCueParserError::kindOf(VeskError{VeskError::Domain::CueSheet, 99, {}, {}}), std::nullopt);
}
