/*
 * Checks the podcast records and the order in which lists show them. The records' make functions
 * clean their input, so the tests pass blank, overlong and out-of-range values and look at the
 * fields that result. The list order is then tested through its public function, and the merge
 * sort beneath such an order with predicates of its own. The sort tests avoid expecting one exact
 * sequence where the predicate does not define one.
 */
#include <podcasts/PodcastEpisode.h>
#include <podcasts/PodcastListOrder.h>
#include <podcasts/PodcastStableSort.h>
#include <podcasts/PodcastSubscription.h>

#include <QTimeZone>

#include <support/QtTestPrinters.h>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// The title doubles as the id and goes into the media address, so episodes with different titles
// also differ in identity unless a test overrides the id.
PodcastEpisode episode(const QString& title, std::optional<QDateTime> date = std::nullopt,
    std::optional<double> duration = std::nullopt)
{
    return PodcastEpisode::make(title, title, QUrl(QStringLiteral("https://example.com/a/") + title + ".mp3"), date,
        duration, QString(), false, std::nullopt);
}

QDateTime at(int year, int month = 1, int day = 1)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0), Qt::UTC);
}

} // namespace

TEST(PodcastRecords, DurationTextRoundsAndCaps)
{
    // Rounding comes before the split into parts, so 59.5 becomes 60 seconds and reads 1:00, and
    // 3599.5 carries into the hours. Hours do not roll over into days. The last row is 2 to the
    // power 62: after 1281023894007607 full hours, 2704 seconds remain, which is 45:04, so the
    // arithmetic needs 64-bit integers.
    const struct {
        std::optional<double> seconds;
        const char* text;
    } cases[] = {
        {std::nullopt, ""},
        {0.0, ""},
        {-5.0, ""},
        {std::numeric_limits<double>::infinity(), ""},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {59.4, "0:59"},
        {59.5, "1:00"},
        {3599.5, "1:00:00"},
        {3600.0, "1:00:00"},
        {25 * 3600 + 61.0, "25:01:01"},
        {4611686018427387904.0, "1281023894007607:45:04"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(episode(QStringLiteral("x"), std::nullopt, c.seconds).durationText(), QString::fromLatin1(c.text))
            << (c.seconds ? *c.seconds : -1);
}

TEST(PodcastRecords, InitializersTrimCutAndFallBack)
{
    const QUrl media(QStringLiteral("https://cdn.example.com/show/ep%2012.mp3"));
    const PodcastEpisode blank
        = PodcastEpisode::make(QString(), QStringLiteral("   \n"), media, std::nullopt, 1.0, QStringLiteral("  s  "), false, {});
    // An empty id falls back to the encoded media address, while the blank title falls back to its
    // last path part in decoded form, with %20 turned into a space.
    EXPECT_EQ(blank.id, QString::fromUtf8(media.toEncoded()));
    EXPECT_EQ(blank.title, QStringLiteral("ep 12.mp3"));
    EXPECT_EQ(blank.summary, QStringLiteral("s"));

    // A letter with a combining mark counts once and is never split.
    const QString accented = QStringLiteral("e\u0301");
    const PodcastEpisode longTitle = PodcastEpisode::make(QStringLiteral("i"), accented.repeated(5000), media,
        std::nullopt, std::nullopt, QString(), false, {});
    // The limit of 4096 counts letters as a reader sees them. Each one here takes two UTF-16
    // units, so the title that is kept has 8192 of them.
    EXPECT_EQ(longTitle.title, accented.repeated(4096));

    const PodcastSubscription hostOnly = PodcastSubscription::make(QUuid::createUuid(),
        QUrl(QStringLiteral("https://feeds.example.org/x.xml")), QStringLiteral(" "), QStringLiteral(" a "),
        QUrl(QStringLiteral("file:///tmp/a.png")), {}, at(2020), std::nullopt);
    // A title of blanks falls back to the feed's host, and an address without a host falls back to
    // a fixed word. Artwork with a file address is dropped.
    EXPECT_EQ(hostOnly.title, QStringLiteral("feeds.example.org"));
    EXPECT_EQ(hostOnly.author, QStringLiteral("a"));
    EXPECT_FALSE(hostOnly.artworkURL);
    const PodcastSubscription noHost = PodcastSubscription::make(QUuid::createUuid(), QUrl(QStringLiteral("urn:x")),
        QString(), QString(), std::nullopt, QList<PodcastEpisode>(2001, blank), at(2020), std::nullopt);
    EXPECT_EQ(noHost.title, QStringLiteral("Podcast"));
    // The 2001 episodes are copies with one id, yet 2000 remain: make cuts the list by count and
    // leaves duplicates in.
    EXPECT_EQ(noHost.episodes.size(), 2000);
}

// A date the file cannot write as a four-digit year would make the whole
// file unreadable at the next start.
TEST(PodcastRecords, DatesOutsideFourDigitYearsAreDropped)
{
    EXPECT_FALSE(episode(QStringLiteral("a"), at(10000)).publishedAt);
    // QDate has no year 0, so this date is invalid, whereas the year -5 in the next line is valid
    // and is dropped for its range. Years 1 and 9999 are the ends of what is kept.
    EXPECT_FALSE(episode(QStringLiteral("a"), QDateTime(QDate(0, 1, 1), QTime(0, 0), Qt::UTC)).publishedAt);
    EXPECT_FALSE(episode(QStringLiteral("a"), QDateTime(QDate(-5, 1, 1), QTime(0, 0), Qt::UTC)).publishedAt);
    EXPECT_TRUE(episode(QStringLiteral("a"), at(1)).publishedAt);
    EXPECT_TRUE(episode(QStringLiteral("a"), at(9999, 12, 31)).publishedAt);
}

TEST(PodcastListOrder, EpisodesNewestFirstThenByTitle)
{
    QList<PodcastEpisode> list {episode(QStringLiteral("b")), episode(QStringLiteral("old"), at(2001)),
        episode(QStringLiteral("new"), at(2024)), episode(QStringLiteral("A")), episode(QStringLiteral("same2"), at(2010)),
        episode(QStringLiteral("Same1"), at(2010))};
    // Ids normally follow the titles here, so two of them are overwritten to make a pair of
    // duplicates.
    list[1].id = QStringLiteral("dup");
    list[3].id = QStringLiteral("dup"); // the later one goes, whatever its date
    const QList<PodcastEpisode> sorted = PodcastListOrder::uniqueSortedEpisodes(list);
    QStringList titles;
    for (const PodcastEpisode& e : sorted)
        titles.append(e.title);
    // Between a dated and an undated episode only the titles decide.
    EXPECT_EQ(titles.size(), 5);
    EXPECT_FALSE(titles.contains(QStringLiteral("A")));
    // Only relative positions are checked, because the undated episode is placed by title and has
    // no fixed place among the dated ones.
    EXPECT_LT(titles.indexOf(QStringLiteral("new")), titles.indexOf(QStringLiteral("old")));
    EXPECT_LT(titles.indexOf(QStringLiteral("Same1")), titles.indexOf(QStringLiteral("same2")));
}

// The episode order is not a strict weak order; the sort must still keep
// every element exactly once and keep equal ones in their order.
TEST(PodcastListOrder, StableSortKeepsEveryElementForAnyPredicate)
{
    // Such an order can run in a circle: z from 2024 goes before a from 2001 by date, a before an
    // undated m by title, and m before z by title. The standard library sorts do not define a
    // result for that.
    QList<int> values;
    // 1009 is prime and does not divide 7919, so the 1000 values are distinct and a lost or
    // doubled element cannot hide behind an equal one.
    for (int i = 0; i < 1000; ++i)
        values.append((i * 7919) % 1009);
    QList<int> sorted = values;
    // The predicate sorts some pairs upwards and others downwards, so no sequence satisfies it as
    // a whole. The check below therefore compares contents and ignores the order.
    stableMergeSort(sorted, [](int a, int b) { return (a ^ b) % 3 == 0 ? a < b : a > b; });
    QList<int> a = values, b = sorted;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);

    // The second number records the original position but the predicate ignores it. The final
    // check compares whole pairs, so it passes only if the 100 pairs sharing a first number kept
    // their order.
    QList<std::pair<int, int>> pairs;
    for (int i = 0; i < 500; ++i)
        pairs.append({i % 5, i});
    stableMergeSort(pairs, [](const auto& x, const auto& y) { return x.first < y.first; });
    EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end()));
}
