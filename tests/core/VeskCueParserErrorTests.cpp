/*
 * Builds four cue parser errors through their static factories and checks the full text of
 * description(), including an invalidFilePath made from a null QString, whose message still ends
 * with the colon and a space.
 */
#include "core/VeskCueParserError.h"
#include "support/QtTestPrinters.h"

#include <gtest/gtest.h>

using namespace vesk;

TEST(VeskCueParserError, descriptions)
{
    const std::pair<VeskCueParserError, const char*> table[] = {
        {VeskCueParserError::invalidTime(QStringLiteral("TRACK 0 AUDIO")), "Invalid CUE time: TRACK 0 AUDIO"},
        {VeskCueParserError::missingFile(12345), "Track 12345 has no FILE declaration."},
        {VeskCueParserError::invalidFilePath(QString()), "Invalid CUE FILE path: "},
        {VeskCueParserError::duplicateTrackNumber(), "The CUE sheet contains duplicate TRACK numbers."},
    };
    for (const auto& [error, description] : table)
        EXPECT_EQ(error.description(), QString::fromUtf8(description));
}
