#include "state/AppStateTestSupport.h"
#include "state/QueueScanTestSupport.h"

#include "state/saved/TrackMetadataCacheStore.h"

#include "core/VeskAtomicPersistence.h"

#include <QCoreApplication>
#include <QDateTime>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

TrackMetadata edit(const QString& path, const QString& title, qint64 secondsSinceEpoch = 1'800'000'000)
{
    return TrackMetadata{path, title, QString(), title, QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC)};
}

class EditedTitlesTest : public QueueScanTest {
protected:
    StateHarness harness;
    AppState& state() { return *harness.state; }

    // Lets the debounce and the write finish (or fail).
    void settle()
    {
        waitUntil([&] { return !state().operations().metadataPersistence.isRunning(); });
        QCoreApplication::processEvents();
    }
    static QString cachedTitle(const QString& path)
    {
        std::lock_guard guard(TrackMetadataCacheStore::lock());
        const std::optional<TrackMetadata> entry = TrackMetadataCacheStore::lookup(TrackMetadataCacheStore::load(), path);
        return entry ? entry->title : QString();
    }
};

} // namespace

// Edits made together are written once, after the pause; invalid entries are
// not kept, and an entry used later than a new edit of its path stays.
TEST_F(EditedTitlesTest, EditsInABurstAreWrittenInOneWrite)
{
    const QString a = at(QStringLiteral("a.flac"));
    const QString b = at(QStringLiteral("b.flac"));
    state().editedTitles().enqueue({edit(a, QStringLiteral("First A"), 2'000'000'000)});
    state().editedTitles().enqueue({edit(b, QStringLiteral("B")), edit(QStringLiteral("relative.flac"), QStringLiteral("R")),
        edit(at(QStringLiteral("long.flac")), QString(513, QLatin1Char('x'))), edit(a, QStringLiteral("Older A"))});
    EXPECT_EQ(state().editedTitles().pending().size(), 2);
    EXPECT_EQ(state().editedTitles().pending().value(a).title, QStringLiteral("First A"));

    settle();
    EXPECT_TRUE(state().editedTitles().pending().isEmpty());
    EXPECT_EQ(cachedTitle(a), QStringLiteral("First A"));
    EXPECT_EQ(cachedTitle(b), QStringLiteral("B"));
    // One write into a fresh cache leaves no earlier copy behind.
    const std::optional<QString> file = TrackMetadataCacheStore::filePath();
    ASSERT_TRUE(file);
    EXPECT_FALSE(QFileInfo::exists(VeskAtomicPersistence::backupPath(*file)));
}

// A write that fails keeps the entries pending; the next write takes them
// along, and so would the flush at termination.
TEST_F(EditedTitlesTest, AFailedWriteKeepsTheEntriesForTheNextOne)
{
    const QString a = at(QStringLiteral("a.flac"));
    const QString b = at(QStringLiteral("b.flac"));
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // A data home that is a plain file cannot hold the cache.
    const QString blocked = file(QStringLiteral("not-a-folder"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocked));
    state().editedTitles().enqueue({edit(a, QStringLiteral("A"))});
    settle();
    EXPECT_EQ(state().editedTitles().pending().keys(), QStringList{a});

    qputenv("XDG_DATA_HOME", dataHome);
    state().editedTitles().enqueue({edit(b, QStringLiteral("B"))});
    settle();
    EXPECT_TRUE(state().editedTitles().pending().isEmpty());
    EXPECT_EQ(cachedTitle(a), QStringLiteral("A"));
    EXPECT_EQ(cachedTitle(b), QStringLiteral("B"));

    // Quitting within the pause writes the edit then.
    state().editedTitles().enqueue({edit(a, QStringLiteral("A at quit"), 1'900'000'000)});
    state().prepareForTermination();
    EXPECT_TRUE(state().editedTitles().pending().isEmpty());
    EXPECT_EQ(cachedTitle(a), QStringLiteral("A at quit"));
}

TEST_F(EditedTitlesTest, OverThirtyThousandPathsTheMostRecentlyUsedAreKept)
{
    QList<TrackMetadata> edits;
    for (int i = 0; i <= int(PendingEditedTitles::kPendingEditedTitlesTrimThreshold); ++i)
        edits.append(edit(QStringLiteral("/m/%1.flac").arg(i), QStringLiteral("T"), 1'700'000'000 + i));
    state().editedTitles().enqueue(edits);
    EXPECT_EQ(state().editedTitles().pending().size(), PendingEditedTitles::kMaxPendingEditedTitles);
    EXPECT_TRUE(state().editedTitles().pending().contains(QStringLiteral("/m/30000.flac")));
    EXPECT_FALSE(state().editedTitles().pending().contains(QStringLiteral("/m/4999.flac")));
    state().clearPlaylist();
}
