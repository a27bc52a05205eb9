/*
 * Checks how the text of a radio playlist becomes stations, with a filter from the caller deciding
 * which addresses are kept. The same filter serves a short list, for names and relative addresses,
 * and a long one, for the limit.
 */
#include "playlistformats/RadioPlaylistParser.h"

#include <gtest/gtest.h>

using namespace vesk;

// The filter sees each address made absolute; only what it takes is kept and
// counts toward the limit, and names stay as the playlist gives them.
TEST(RadioPlaylistParser, TheFilterDecidesWhatCountsTowardTheLimit)
{
    const QUrl base(QStringLiteral("http://lists.example/radio/"));
    QList<QUrl> seen;
    // Refuses a.example alone and records each address before deciding.
    const auto notOnA = [&](const QUrl& address) {
        seen.append(address);
        return address.host() != QLatin1String("a.example");
    };
    const auto named = RadioPlaylistParser::read(
        QStringLiteral("#EXTINF:-1,Named\nhttp://a.example/s\nrelative.mp3\n#EXTINF:-1,Kept\nhttp://b.example/s\n"
                       "http://b.example/t\n"),
        base, notOnA);
    ASSERT_TRUE(named);
    ASSERT_EQ(named->size(), 3);
    EXPECT_EQ(seen.first(), QUrl(QStringLiteral("http://a.example/s")));
    EXPECT_EQ(named->at(0).streamURL, QUrl(QStringLiteral("http://lists.example/radio/relative.mp3")));
    // "Named" belonged to the refused address and must not pass to the next one.
    EXPECT_EQ(named->at(0).name, QString());
    EXPECT_EQ(named->at(1).name, QStringLiteral("Kept"));
    EXPECT_EQ(named->at(2).name, QString());

    // Even numbers go to the refused host, so exactly the limit of 10000 is kept, ending at 19999.
    QString many;
    for (int i = 0; i < 2 * RadioPlaylistParser::kMaximumStations; ++i)
        many += QStringLiteral("http://%1.example/%2\n").arg(i % 2 ? "b" : "a").arg(i);
    const auto kept = RadioPlaylistParser::read(many, base, notOnA);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), RadioPlaylistParser::kMaximumStations);
    EXPECT_EQ(kept->last().streamURL, QUrl(QStringLiteral("http://b.example/19999")));
}
