/*
 * Rebuilds queues from saved entries, cue segments and cached titles, and checks which tracks come
 * out and in what order. The scratch files made first decide which tracks are marked available.
 * One test takes plain paths, the other several segments of one file, where the position in the
 * entry list ties a segment to its path.
 */
#include "state/saved/RestoredQueue.h"

#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

QString touch(const QString& folder, const QString& name)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    (void)file.open(QIODevice::WriteOnly);
    return path;
}

PersistedVirtualTrack segmentAt(qint64 index, const QString& path, const QString& id, double start)
{
    return PersistedVirtualTrack{index, path, id, id, QStringLiteral("Artist"), id, start, std::nullopt};
}

} // namespace

TEST(RestoredQueue, UnsafeAndRepeatedEntriesAreDroppedAndMissingFilesKept)
{
    const QString folder = test::makeScratchFolder();
    const QString a = touch(folder, QStringLiteral("a.flac"));
    const QString missing = folder + QStringLiteral("/gone.flac");
    const QString b = touch(folder, QStringLiteral("b.flac"));
    // Only three of the seven entries survive: the second a, the relative path, the empty one and
    // the one with a null character go. The path with /./ comes back as the plain b, which is also
    // the key its cached title is stored under.
    const QStringList entries{a, QStringLiteral("relative.flac"), a, QString(), missing,
        folder + QStringLiteral("/./b.flac"), QStringLiteral("/bad") + QChar(0) + QStringLiteral("path")};
    TrackMetadataCache titles;
    titles.insert(b, TrackMetadata{b, QStringLiteral("Cached B"), QStringLiteral("Sub"), QStringLiteral("B"),
        QDateTime::currentDateTimeUtc()});

    const RestoredQueue restored = RestoredQueue::rebuild(entries, {}, titles);
    EXPECT_EQ(restored.ids, (QStringList{a, missing, b}));
    ASSERT_EQ(restored.tracks.size(), 3);
    EXPECT_TRUE(restored.tracks[0].isAvailable);
    EXPECT_FALSE(restored.tracks[1].isAvailable);
    EXPECT_EQ(restored.tracks[2].title, QStringLiteral("Cached B"));
}

TEST(RestoredQueue, SegmentsAreKeptOnlyAtTheirOwnFilesEntry)
{
    const QString folder = test::makeScratchFolder();
    const QString cd = touch(folder, QStringLiteral("cd.flac"));
    const QString other = touch(folder, QStringLiteral("other.flac"));
    // The file stands three times, yet no copy is dropped as a repeat, since each gets its own
    // segment ID. Entry 3 names another file, so the segment at index 3 is ignored and the entry
    // stays a plain track.
    const QStringList entries{cd, cd, cd, other};
    const QList<PersistedVirtualTrack> segments{
        segmentAt(0, cd, cd + QStringLiteral("#cue=1:0.000"), 0),
        segmentAt(1, cd, cd + QStringLiteral("#cue=2:60.000"), 60),
        segmentAt(1, cd, QStringLiteral("second at the same index"), 90),
        segmentAt(2, cd, cd + QStringLiteral("#cue=3:120.000"), 120),
        segmentAt(3, cd, QStringLiteral("path differs from the entry"), 0),
        segmentAt(-1, cd, QStringLiteral("before the queue"), 0),
        segmentAt(9, cd, QStringLiteral("beyond the queue"), 0),
    };
    const RestoredQueue restored = RestoredQueue::rebuild(entries, segments, {});
    EXPECT_EQ(restored.ids, (QStringList{cd + QStringLiteral("#cue=1:0.000"), cd + QStringLiteral("#cue=2:60.000"),
                                cd + QStringLiteral("#cue=3:120.000"), other}));
    EXPECT_EQ(restored.tracks[1].segmentStart, 60.0);
    EXPECT_TRUE(restored.tracks[2].isAvailable);
    EXPECT_FALSE(restored.tracks[3].segmentStart.has_value());

    // A stop requested beforehand gives an empty queue, not a partial one.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(RestoredQueue::rebuild(entries, segments, {}, stop.get_token()).tracks.isEmpty());
}
