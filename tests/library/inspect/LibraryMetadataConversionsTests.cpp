/*
 * Checks how text typed into metadata fields becomes numbers, times and optional texts, and how
 * stored values become text again. The tests run mostly on tables of input and expected result,
 * and a failing row prints its input. The last test merges three states of one record: as opened,
 * as edited, and as it stands now.
 */
#include "library/inspect/LibraryMetadataConversions.h"

#include "library/LibraryTestData.h"

#include <gtest/gtest.h>

#include <limits>

namespace vesk {
namespace {

using namespace vesk::test;

TEST(LibraryMetadataConversions, WholeNumberFields)
{
    // The whole text has to be a number once the blanks around it are gone, so "12a" and "19.5"
    // give no value. One past the 64-bit maximum also gives none instead of wrapping, and
    // Arabic-Indic digits are refused.
    const std::pair<QString, std::optional<qint64>> cases[] = {
        {" 1999 ", 1999}, {"+7", 7}, {"-3", -3}, {"12a", std::nullopt}, {"19.5", std::nullopt},
        {"3/12", std::nullopt}, {"", std::nullopt}, {" \n", std::nullopt}, {"+", std::nullopt},
        {"9223372036854775807", std::numeric_limits<qint64>::max()}, {"9223372036854775808", std::nullopt},
        {"١٢", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(optionalWholeNumberFromField(text).toOptional(), expected) << text.toStdString();
    EXPECT_EQ(parseWholeNumber("-9223372036854775808"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(optionalWholeNumberText(LibraryOptionalInteger(12345)), "12345");
    EXPECT_EQ(optionalWholeNumberText(LibraryOptionalInteger()), "");
}

TEST(LibraryMetadataConversions, StartAndEndTimes)
{
    // The second argument, 9.0, is what unusable text falls back to, and no row parses to it. A
    // comma works as the decimal point. "1e999" overflows to infinity and falls back too. A
    // leading blank is refused here, while the end time below accepts " 3 ".
    const std::pair<QString, double> starts[] = {
        {"1,5", 1.5}, {"abc", 9.0}, {"", 9.0}, {" 2", 9.0}, {"-4", -4.0}, {"1e2", 100.0}, {".5", 0.5},
        {"inf", 9.0}, {"nan", 9.0}, {"0x10", 9.0}, {"1e999", 9.0}, {"+3.", 3.0}, {"1e", 9.0},
    };
    for (const auto& [text, expected] : starts)
        EXPECT_EQ(startTimeFromField(text, 9.0), expected) << text.toStdString();
    EXPECT_EQ(secondsFieldText(1.5), "1.50");

    const std::pair<QString, std::optional<double>> ends[] = {
        {"", std::nullopt}, {"  ", std::nullopt}, {"2,75", 2.75}, {"abc", std::nullopt}, {" 3 ", 3.0},
        {"infinity", std::nullopt},
    };
    for (const auto& [text, expected] : ends)
        EXPECT_EQ(endTimeFromField(text), expected) << text.toStdString();
    EXPECT_EQ(endTimeFieldText(std::nullopt), "");
    // The double nearest to 2.755 lies slightly below it, so two decimals give 2.75 and not 2.76.
    EXPECT_EQ(endTimeFieldText(2.755), "2.75");
}

TEST(LibraryMetadataConversions, TextsVolumesAndRatings)
{
    EXPECT_EQ(optionalTextFromField("  \n"), std::nullopt);
    EXPECT_EQ(optionalTextFromField("\n\n Lyrics line\n\n"), QStringLiteral("Lyrics line"));
    // The percentage drops its fraction for 1.234, is capped at 10^15 for huge values, and is 0
    // for NaN.
    const std::pair<double, QString> volumes[] = {
        {1.0, "100%"}, {0.05, "5%"}, {1.234, "123%"}, {2.0, "200%"}, {1e300, "1000000000000000%"},
        {std::numeric_limits<double>::quiet_NaN(), "0%"},
    };
    for (const auto& [volume, text] : volumes)
        EXPECT_EQ(trackVolumePercentText(volume), text) << volume;
    EXPECT_EQ(ratingChoiceText(0), "Unrated");
    EXPECT_EQ(ratingChoiceText(3), QString(3, QChar(0x2605)));
}

TEST(LibraryMetadataConversions, CarriesOnlyTheEditedFieldsOntoTheCurrentRecord)
{
    const LibraryTrackRecord opened = makeRecord("/m/a.flac", "Title", "Artist");
    LibraryTrackRecord edited = opened;
    edited.title = "New Title";
    edited.year = 2001;
    // The current record has moved on while the editor was open. Title and year differ between
    // opened and edited, so they are carried over; the artist was not edited, so the newer name
    // must survive.
    LibraryTrackRecord current = opened;
    current.playCount = 12;
    current.lastPlayed = QDateTime(QDate(2025, 5, 5), QTime(1, 0), Qt::UTC);
    current.artist = "Renamed meanwhile";
    const LibraryTrackRecord carried = carryEditedTrackFields(opened, edited, current);
    EXPECT_EQ(carried.title, "New Title");
    EXPECT_EQ(carried.year, 2001);
    EXPECT_EQ(carried.playCount, 12);
    EXPECT_EQ(carried.lastPlayed, current.lastPlayed);
    EXPECT_EQ(carried.artist, "Renamed meanwhile");
}

} // namespace
} // namespace vesk
