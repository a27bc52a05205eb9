/*
 * Checks the orders in which lists are sorted in place, above all for ties and odd values. Folder
 * paths and requests that compare equal keep the order they came in, while file paths that still
 * tie are told apart by code points. Seconds that are not a number have to end up last.
 */
#include "state/queue/SortOrders.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesk;

TEST(SortOrders, FolderPathsIgnoreCaseAndKeepTies)
{
    QStringList paths{"/Music/b", "/Music/B", "/Music/a", "/Music/c"};
    SortOrders::sortFolderPaths(paths);
    // /Music/b and /Music/B compare equal, so b stays in front because it was given first; by code
    // points B would lead.
    EXPECT_EQ(paths, (QStringList{"/Music/a", "/Music/b", "/Music/B", "/Music/c"}));
}

TEST(SortOrders, FolderPathsIgnoreAccents)
{
    QStringList paths{QStringLiteral("/Music/Rue de l'\u00C9toile"), QStringLiteral("/Music/\u00C7a va"),
        QStringLiteral("/Music/\u00E9t\u00E9"), QStringLiteral("/Music/ete")};
    SortOrders::sortFolderPaths(paths);
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/Music/\u00C7a va"), QStringLiteral("/Music/\u00E9t\u00E9"),
                         QStringLiteral("/Music/ete"), QStringLiteral("/Music/Rue de l'\u00C9toile")}));
}

// As a file manager lists a folder: case and accents ignored, numbers by
// value, folder by folder; names that still tie go by code points.
TEST(SortOrders, FilePathsFollowNamesFolderByFolder)
{
    // In the third case the folder A comes before A b because whole names are compared level by
    // level. As plain strings, the space in "/m/A b" would sort before the slash in "/m/A/x.mp3".
    struct Case {
        QStringList given;
        QStringList expected;
    } cases[] = {
        {{"/m/Track 10.flac", "/m/track 2.flac", "/m/Track 1.flac"},
            {"/m/Track 1.flac", "/m/track 2.flac", "/m/Track 10.flac"}},
        {{"/m/c.mp3", "/m/B.mp3", "/m/\u00C9t\u00E9.mp3", "/m/a.mp3", "/m/f.mp3"},
            {"/m/a.mp3", "/m/B.mp3", "/m/c.mp3", "/m/\u00C9t\u00E9.mp3", "/m/f.mp3"}},
        {{"/m/A b/1.mp3", "/m/A/x.mp3", "/m/A", "/m/A/sub/y.mp3", "/m/a2/z.mp3"},
            {"/m/A", "/m/A/sub/y.mp3", "/m/A/x.mp3", "/m/A b/1.mp3", "/m/a2/z.mp3"}},
        {{"/m/a.flac", "/m/A.flac", "/m/\u00E1.flac"}, {"/m/A.flac", "/m/a.flac", "/m/\u00E1.flac"}},
    };
    for (Case& c : cases) {
        QStringList paths = c.given;
        SortOrders::sortFilePaths(paths);
        EXPECT_EQ(paths, c.expected) << c.given.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(SortOrders, TitleEntriesMostRecentlyUsedFirstThenByPath)
{
    const QDateTime earlier(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime later = earlier.addSecs(60);
    auto entry = [](const char* path, const QDateTime& lastUsed) {
        TrackMetadata metadata;
        metadata.path = QString::fromUtf8(path);
        metadata.lastUsed = lastUsed;
        return metadata;
    };
    QList<TrackMetadata> entries{entry("/z.mp3", earlier), entry("/B.mp3", later), entry("/a.mp3", later),
        entry("/b.mp3", later)};
    // Three entries share the later time and fall back to the path without regard to case; by code
    // points /B.mp3 would come before /a.mp3.
    SortOrders::sortMostRecentlyUsedFirst(entries);
    QStringList order;
    for (const TrackMetadata& metadata : entries)
        order.append(metadata.path);
    EXPECT_EQ(order, (QStringList{"/a.mp3", "/B.mp3", "/b.mp3", "/z.mp3"}));
}

TEST(SortOrders, NumbersCompareAsNumbers)
{
    QList<int> positions{3, 8, 5};
    SortOrders::sortPositionsHighestFirst(positions);
    EXPECT_EQ(positions, (QList<int>{8, 5, 3}));

    // NAN is neither less nor greater than any number, so a plain comparison gives no valid sort
    // order; it needs a place of its own, at the end.
    QList<double> seconds{241.5, NAN, 0.0, 510.0};
    SortOrders::sortSeconds(seconds);
    EXPECT_EQ(seconds[0], 0.0);
    EXPECT_EQ(seconds[1], 241.5);
    EXPECT_EQ(seconds[2], 510.0);
    EXPECT_TRUE(std::isnan(seconds[3]));

    struct Request {
        int index;
        char name;
    };
    // Both requests with index 4 tie and must keep their order, a before c; name serves only to
    // tell them apart.
    QList<Request> requests{{4, 'a'}, {1, 'b'}, {4, 'c'}};
    SortOrders::sortByQueueIndex(requests);
    EXPECT_EQ(requests[0].name, 'b');
    EXPECT_EQ(requests[1].name, 'a');
    EXPECT_EQ(requests[2].name, 'c');
}
