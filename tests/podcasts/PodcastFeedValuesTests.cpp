/*
 * Checks the parsers that turn feed text into values: durations into seconds, dates into instants,
 * and HTML into plain text. The tests are tables of input and expected result, with an empty
 * optional where the text must be refused. Each call is independent, so rows can be added or
 * reordered freely, and the input is streamed into the failure message to identify the row.
 */
#include <podcasts/PodcastFeedValues.h>

#include "support/QtTestPrinters.h"

#include <gtest/gtest.h>

using namespace vesk;

TEST(PodcastFeedValues, Durations)
{
    // Parts are weighted by 60 from the right: 1:02:03 is 3600 + 120 + 3 = 3723. The leading part
    // may pass 59, so 75:30 is 4500 + 30 = 4530, but a later part may not, which refuses 1:75.
    // Words that a number parser could accept, such as inf and nan, are refused too.
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"42", 42}, {"1:02:03", 3723}, {"75:30", 4530}, {"2.5", 2.5}, {"0:59.5", 59.5},
        {"1:75", std::nullopt}, {"12:", std::nullopt}, {"1:2:3:4", std::nullopt}, {"-5", std::nullopt},
        {" 5", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PodcastFeedValues::duration(QString::fromLatin1(c.text)), c.seconds) << c.text;
    // Zero reads as a duration; the episode record drops it.
    EXPECT_EQ(PodcastFeedValues::duration(u"0"), 0.0);
}

TEST(PodcastFeedValues, Dates)
{
    // Equality of QDateTime compares instants, so 05:00 at -0500 and 11:00 at +01:00 both match
    // 10:00 UTC.
    const QDateTime expected(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC);
    for (const char* text : {"Tue, 05 Mar 2024 10:00:00 +0000", "Tue, 5 Mar 2024 10:00:00 +0000",
             "05 Mar 2024 10:00:00 +0000", "2024-03-05 10:00:00 +0000", "2024-03-05T10:00:00Z",
             "Tue, 05 Mar 2024 05:00:00 -0500", "Tue, 05 Mar 2024 10:00:00 GMT", "2024-03-05T11:00:00+01:00"})
        EXPECT_EQ(PodcastFeedValues::date(QString::fromLatin1(text)), std::optional<QDateTime>(expected)) << text;
    // The refused texts include fractional seconds, a day the month lacks, an unknown weekday or
    // month name, and a date without a zone, which is not taken as UTC or local time.
    for (const char* text : {"March 5, 2024", "2024-03-05T10:00:00.500Z", "", "Tue, 31 Feb 2024 10:00:00 +0000",
             "Xyz, 05 Mar 2024 10:00:00 +0000", "05 Mar 2024 10:00:00", "05 Foo 2024 10:00:00 +0000"})
        EXPECT_FALSE(PodcastFeedValues::date(QString::fromLatin1(text))) << text;
}

// RSS dates are RFC 822 dates: its zone names stand for fixed offsets.
TEST(PodcastFeedValues, DatesWithRfc822ZoneNames)
{
    const struct {
        const char* zone;
        int utcOffsetHours;
    } cases[] = {
        {"UT", 0}, {"GMT", 0}, {"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6},
        {"PST", -8}, {"PDT", -7}, {"pst", -8}, {"Z", 0}, {"A", -1}, {"I", -9}, {"K", -10}, {"M", -12}, {"N", 1},
        {"P", 3}, {"Y", 12},
    };
    const QDateTime wallClock(QDate(2003, 6, 10), QTime(4, 0), Qt::UTC);
    for (const auto& c : cases) {
        const QString text = QStringLiteral("Tue, 10 Jun 2003 04:00:00 ") + QString::fromLatin1(c.zone);
        // The offset is subtracted to reach UTC: 04:00 EST is 04:00 + 5 h = 09:00 UTC, while zone
        // Y at +12 gives 16:00 on the day before.
        EXPECT_EQ(PodcastFeedValues::date(text), std::optional<QDateTime>(wallClock.addSecs(-c.utcOffsetHours * 3600)))
            << c.zone;
    }
    // J is the letter without a fixed offset. ESTX shows that a known name must match whole and
    // not just as a prefix.
    for (const char* zone : {"J", "XST", "ESTX", "1"})
        EXPECT_FALSE(PodcastFeedValues::date(QStringLiteral("Tue, 10 Jun 2003 04:00:00 ") + QString::fromLatin1(zone)))
            << zone;
}

TEST(PodcastFeedValues, PlainTextReplacesEachReferenceOnce)
{
    // The second row needs the ampersand reference replaced before the angle bracket ones, since
    // its brackets appear after the first replacement. The third row shows that the ampersand is
    // not replaced again in its own result. The fourth has a tag act as a space, and folds runs of
    // white space, the no-break space included, into one.
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p>Tom &amp; Jerry</p>", "Tom & Jerry"},
        {"&amp;lt;b&amp;gt;", "<b>"},
        {"&amp;amp;", "&amp;"},
        {"a<br/>b\n\n  c\u00a0d", "a b c d"},
        {"&quot;x&quot; &#39;y&#39;", "\"x\" 'y'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PodcastFeedValues::plainText(QString::fromUtf8(c.html)), QString::fromUtf8(c.text)) << c.html;
}
