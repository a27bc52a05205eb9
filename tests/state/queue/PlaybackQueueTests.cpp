/*
 * Checks how the queue steps between entries, finds them by id, removes them and moves them, while
 * the current index and the path snapshot stay in line with the list. The tests describe a queue
 * as a short text, which queueOf turns into tracks and makeQueue into a queue with a current entry
 * and a built snapshot. Tables of such texts drive the stepping and moving tests. Repeated names
 * matter here: two entries may share one track id, so the current entry has to be told by its
 * position and not by its id.
 */
#include "state/queue/PlaybackQueue.h"
#include "state/StateTestTracks.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// "a b- c a": entries by name, "-" marks an unavailable entry; a repeated
// name is the same track id twice.
QList<Track> queueOf(const QString& spec)
{
    QList<Track> tracks;
    // Skipping empty parts makes an empty text an empty queue; otherwise it would hold one track
    // without a name.
    for (QString name : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The mark is cut off before the path is built, so "b-" becomes /m/b.flac with the title
        // b, and differs from "b" only in availability.
        const bool unavailable = name.endsWith(QLatin1Char('-'));
        if (unavailable)
            name.chop(1);
        tracks.append(stateTestTrack(QStringLiteral("/m/%1.flac").arg(name), !unavailable, name));
    }
    return tracks;
}

// The snapshot is built once here, so the later snapshot checks see what removeTracks and
// moveTrack themselves left in it.
PlaybackQueue makeQueue(const QString& spec, std::optional<qsizetype> current)
{
    PlaybackQueue queue;
    queue.setTracks(queueOf(spec));
    queue.setCurrentIndex(current);
    queue.rebuildPathSnapshot();
    return queue;
}

QStringList titles(const PlaybackQueue& queue)
{
    QStringList out;
    for (const Track& track : queue.tracks())
        out.append(track.title);
    return out;
}

} // namespace

TEST(PlaybackQueue, NextAndPreviousSkipUnavailableEntries)
{
    struct Case {
        const char* queue;
        std::optional<qsizetype> current;
        bool wrap;
        std::optional<qsizetype> next;
        std::optional<qsizetype> previous;
    };
    // With no current entry both directions answer the first playable one. In "a b- c" from 0,
    // next passes over 1 to 2, while previous has nothing before 0 unless it wraps round to 2.
    const Case cases[] = {
        {"", std::nullopt, true, std::nullopt, std::nullopt},
        {"a b c", std::nullopt, false, 0, 0},
        {"a- b c", std::nullopt, false, 1, 1},
        {"a b- c", 0, false, 2, std::nullopt},
        {"a b- c", 0, true, 2, 2},
        {"a b c", 2, false, std::nullopt, 1},
        {"a b c", 2, true, 0, 1},
        {"a- b c-", 1, true, 1, 1},      // the only playable entry is the current one
        {"a- b c-", 1, false, std::nullopt, std::nullopt},
        {"a b a c", 2, false, 3, 1},     // a repeated id is an entry like any other
        {"a b a c", 0, true, 1, 3},
        {"a- b- c-", 1, true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const PlaybackQueue queue = makeQueue(QString::fromLatin1(c.queue), c.current);
        EXPECT_EQ(queue.nextIndex(c.wrap), c.next) << c.queue << " wrap " << c.wrap;
        EXPECT_EQ(queue.previousIndex(c.wrap), c.previous) << c.queue << " wrap " << c.wrap;
    }
}

TEST(PlaybackQueue, LookupsByIdFindTheFirstOccurrence)
{
    const PlaybackQueue queue = makeQueue(QStringLiteral("a b a c"), 0);
    const QStringList wanted{QStringLiteral("/m/a.flac"), QStringLiteral("/m/c.flac"), QStringLiteral("/m/x.flac")};
    const QHash<QString, qsizetype> indexes = queue.trackIndexesByID(wanted);
    // QHash::value answers 0 for a missing key, which is also the index of a, so the size is
    // checked as well; the unknown x gets no entry at all.
    EXPECT_EQ(indexes.size(), 2);
    EXPECT_EQ(indexes.value(QStringLiteral("/m/a.flac")), 0);
    EXPECT_EQ(indexes.value(QStringLiteral("/m/c.flac")), 3);
    // The lowest queue position wins, not the order of the ids asked for: c is at 3 and b at 1, so
    // the answer is 1.
    EXPECT_EQ(queue.firstTrackIndex({QStringLiteral("/m/c.flac"), QStringLiteral("/m/b.flac")}), 1);
    EXPECT_EQ(queue.firstTrackIndex({QStringLiteral("/m/x.flac")}), std::nullopt);
}

TEST(PlaybackQueue, RemovalKeepsTheCurrentEntry)
{
    PlaybackQueue queue = makeQueue(QStringLiteral("a b c d e"), 3);
    // Offset 9 lies past the five entries and is ignored. Two entries before the current d go, so
    // its index falls from 3 to 1.
    const PlaybackQueue::Removal removal = queue.removeTracks({0, 2, 9});
    EXPECT_EQ(titles(queue), (QStringList{"b", "d", "e"}));
    EXPECT_EQ(queue.currentIndex(), 1);
    EXPECT_FALSE(removal.currentRemoved);
    EXPECT_EQ(removal.removedIDs, (QSet<QString>{"/m/a.flac", "/m/c.flac"}));
    EXPECT_EQ(queue.pathSnapshot(), (QStringList{"/m/b.flac", "/m/d.flac", "/m/e.flac"}));

    // Index 1 is now d, the current entry. Its removal leaves no current index, even though e
    // moves into its place; smallestOffset keeps the position where the gap arose.
    const PlaybackQueue::Removal current = queue.removeTracks({1});
    EXPECT_TRUE(current.currentRemoved);
    EXPECT_EQ(current.smallestOffset, 1);
    EXPECT_EQ(queue.currentIndex(), std::nullopt);
}

TEST(PlaybackQueue, MovingFollowsTheCurrentEntryByPosition)
{
    struct Case {
        const char* queue;
        std::optional<qsizetype> current;
        qsizetype source;
        qsizetype destination;
        const char* expected;
        std::optional<qsizetype> expectedCurrent;
    };
    // A destination counts positions before the source is taken out. Moving 1 to 4 in "a b c d e"
    // first leaves "a c d e", then puts b in at 3, which gives "a c d b e".
    const Case cases[] = {
        {"a b c d e", 2, 2, 3, "a b c d e", 2},   // just below itself: no move
        {"a b c d e", 2, 2, 2, "a b c d e", 2},
        {"a b c d e", std::nullopt, 0, 5, "b c d e a", std::nullopt},
        {"a b c d e", 0, 4, 0, "e a b c d", 1},
        {"a b c d e", 1, 1, 4, "a c d b e", 3},   // the current entry itself moves
        {"a b c d e", 2, 0, 3, "b c a d e", 1},
        {"a b c d e", 2, 4, -7, "e a b c d", 3},  // destinations are clamped
        {"a b c d e", 2, 0, 1000, "b c d e a", 1},
        // The later copy of a repeated track is current; moving other
        // entries must not make the earlier copy current.
        {"a b a c", 2, 1, 4, "a a c b", 1},
        {"a b a c", 2, 3, 0, "c a b a", 3},
        {"a b a c", 2, 0, 4, "b a c a", 1},
    };
    for (const Case& c : cases) {
        PlaybackQueue queue = makeQueue(QString::fromLatin1(c.queue), c.current);
        queue.moveTrack(c.source, c.destination);
        EXPECT_EQ(titles(queue).join(QLatin1Char(' ')), QString::fromLatin1(c.expected))
            << c.queue << " " << c.source << "→" << c.destination;
        // Titles cannot tell two copies of a track apart, so the index alone shows which copy
        // stayed current.
        EXPECT_EQ(queue.currentIndex(), c.expectedCurrent) << c.queue << " " << c.source << "→" << c.destination;
        QStringList ids;
        for (const Track& track : queue.tracks())
            ids.append(track.id);
        EXPECT_EQ(queue.pathSnapshot(), ids);
    }
}
