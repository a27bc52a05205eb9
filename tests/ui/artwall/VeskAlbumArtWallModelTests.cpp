#include "ui/artwall/VeskAlbumArtWallImageCache.h"
#include "ui/artwall/VeskAlbumArtWallModel.h"

#include "ui/library/LibraryWindowTestSupport.h"
#include "ui/UiTestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::makeLibrary;
using test::makeRecord;

struct ModelHarness {
    ModelHarness()
        : library(makeLibrary({
            makeRecord(QStringLiteral("/m/a.flac"), QStringLiteral("a"), QStringLiteral("Ann"), QStringLiteral("One")),
            makeRecord(QStringLiteral("/m/b.flac"), QStringLiteral("b"), QStringLiteral("Bob"), QStringLiteral("Two")),
        }))
        , model(*library, cache)
        , groupings(&model, &VeskAlbumArtWallModel::groupingStarted)
    {
        cache.insert(QImage(2, 2, QImage::Format_ARGB32), QStringLiteral("k"), 320);
    }
    bool waitForAlbums(qsizetype count)
    {
        return test::waitUntil([&] { return model.albums().size() == count; });
    }
    std::unique_ptr<MusicLibraryStore> library;
    VeskAlbumArtWallImageCache cache;
    VeskAlbumArtWallModel model;
    QSignalSpy groupings;
};

TEST(AlbumArtWallModel, GroupsWhileVisibleAndOnceForABurstOfKeystrokes)
{
    ModelHarness h;
    VeskAlbumArtWallModel& model = h.model;
    // Hidden: a library change only replaces the records.
    h.library->applyEditedRecords({makeRecord(QStringLiteral("/m/a.flac"), QStringLiteral("a2"), QStringLiteral("Ann"),
        QStringLiteral("One"))});
    QTest::qWait(20);
    EXPECT_EQ(model.records().first().title, QStringLiteral("a2"));
    EXPECT_EQ(h.groupings.count(), 0);
    EXPECT_TRUE(model.albums().isEmpty());

    model.wallDidAppear();
    ASSERT_TRUE(h.waitForAlbums(2));
    EXPECT_EQ(h.groupings.count(), 1);

    // Three keystrokes 50 ms apart: one grouping, 120 ms after the last.
    // The gaps sleep rather than turn the event loop, so a starved machine
    // cannot stretch one into a pause that ends the burst.
    QElapsedTimer sinceLastKeystroke;
    qint64 groupedAfter = -1;
    QObject::connect(&model, &VeskAlbumArtWallModel::groupingStarted, &model,
        [&] { groupedAfter = sinceLastKeystroke.elapsed(); });
    for (const char* text : {"B", "Bo", "Bob"}) {
        if (sinceLastKeystroke.isValid())
            QThread::msleep(50);
        sinceLastKeystroke.start();
        model.searchDidChange(QString::fromLatin1(text));
    }
    EXPECT_EQ(h.groupings.count(), 1);
    ASSERT_TRUE(h.waitForAlbums(1));
    EXPECT_EQ(h.groupings.count(), 2);
    // A coarse timer may fire up to 5% early, and the clock reads whole
    // milliseconds, rounded down.
    EXPECT_GE(groupedAfter, VeskAlbumArtWallModel::kSearchDelay.count() * 95 / 100 - 1);
    EXPECT_EQ(model.albums().front().artist, QStringLiteral("Bob"));
    // The same text again changes nothing; spaces around it are trimmed.
    QSignalSpy landed(&model, &VeskAlbumArtWallModel::albumsChanged);
    model.searchDidChange(QStringLiteral("Bob"));
    model.searchDidChange(QStringLiteral("  Bob \n"));
    ASSERT_TRUE(test::waitUntil([&] { return !landed.isEmpty(); }));
    // Past another search delay, no further grouping follows.
    QTest::qWait(200);
    EXPECT_EQ(h.groupings.count(), 3);
    EXPECT_EQ(landed.count(), 1);
    EXPECT_EQ(model.albums().size(), 1);
    model.searchDidChange(QStringLiteral("   "));
    ASSERT_TRUE(h.waitForAlbums(2));
}

TEST(AlbumArtWallModel, DisappearingDropsTheGroupingAndEmptiesTheCache)
{
    ModelHarness h;
    VeskAlbumArtWallModel& model = h.model;
    model.wallDidAppear();
    ASSERT_TRUE(h.waitForAlbums(2));
    // Closing while a grouping waits applies nothing, and empties the cache.
    h.library->applyEditedRecords({makeRecord(QStringLiteral("/m/a.flac"), QStringLiteral("a"), QStringLiteral("Bob"),
        QStringLiteral("Two"))});
    model.wallDidDisappear();
    EXPECT_TRUE(model.albums().isEmpty());
    EXPECT_EQ(h.cache.count(), 0);
    QTest::qWait(50);
    EXPECT_TRUE(model.albums().isEmpty());
    // Reopening starts empty until the new grouping lands.
    model.wallDidAppear();
    EXPECT_TRUE(model.albums().isEmpty());
    ASSERT_TRUE(h.waitForAlbums(1));
    EXPECT_EQ(model.albums().front().records.size(), 2);
}

} // namespace
} // namespace vesk
