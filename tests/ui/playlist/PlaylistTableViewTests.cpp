/*
 * Drives a shown playlist table with hand-made mouse, drag and drop events and checks what becomes
 * of the queue behind it. The rows are a snapshot that a queued update refreshes later, so several
 * tests act between a queue change and that refresh, and call settle() only when they want the new
 * rows. Row drags travel as a small payload of index and track id, which the table checks against
 * its queue before it moves anything. File drops take another path and add tracks some time after
 * the event.
 */
#include "ui/playlist/PlaylistTestSupport.h"

#include "ui/playlist/PlaylistRowDrag.h"
#include "ui/playlist/PlaylistTableView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// A shown table over a queue.
struct TableFixture {
    // The queue is filled before the view exists, and the view is sized and shown before any test
    // asks where a row lies, since clicks are aimed at laid-out rows.
    explicit TableFixture(const QString& queue, std::optional<qsizetype> current = std::nullopt)
    {
        harness.state->replaceQueue(harness.makeQueue(queue), current);
        view = std::make_unique<PlaylistTableView>(*harness.state, harness.library());
        view->resize(320, 600);
        view->show();
        settle(*view->playlistModel());
    }

    AppState& state() { return *harness.state; }
    PlaylistTableModel& model() { return *view->playlistModel(); }

    void click(int row)
    {
        // The row is looked up in the rows now shown, which may lag behind the queue. It must
        // exist, or there is no rectangle to aim at.
        const QPoint at = view->visualRect(model().index(row, 0)).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The buttons argument is the state after the event: left is down after the press, and
            // nothing is down after the release.
            QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            // sendEvent() delivers at once without turning the event loop, so a queued refresh
            // cannot slip in before the click. The stale row test depends on this.
            QApplication::sendEvent(view->viewport(), &event);
        }
    }

    // Declared before the view so that it is destroyed after it; the view refers to the harness's
    // state and library.
    StateHarness harness;
    std::unique_ptr<PlaylistTableView> view;
};

// Takes the bytes as they are, so a test can also hand over payloads that encode() would not
// produce.
std::unique_ptr<QMimeData> rowData(const QByteArray& payload)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(PlaylistRowDrag::kMimeType, payload);
    return data;
}

} // namespace

TEST(PlaylistTableView, AClickPlaysTheClickedRowOnlyWhileItStillHoldsItsTrack)
{
    TableFixture table(QStringLiteral("a b c d"));
    table.click(2);
    EXPECT_EQ(table.state().currentIndex(), 2);

    // The queue changes under the shown rows: the row of "d" still shows it
    // until the table is refreshed, and a click on it must not play what now
    // sits at its old index.
    table.state().removeTracks({0});
    // Read again after the removal, because the entries behind the removed one have moved up. The
    // queue is now "b c d", while row 3 still shows "d" with its old index 3, which lies past the
    // end.
    const qsizetype before = *table.state().currentIndex();
    table.click(3);
    EXPECT_EQ(table.state().currentIndex(), before);

    ASSERT_TRUE(settle(table.model()));
    // After the refresh "d" is in row 2 and a click there plays it, so the refusal above came from
    // the stale row and not from the track.
    table.click(2);
    EXPECT_EQ(table.state().tracks()[*table.state().currentIndex()].title, QStringLiteral("d"));
}

TEST(PlaylistTableView, TheCurrentEntryIsTheCurrentItem)
{
    TableFixture table(QStringLiteral("one two three"), 1);
    EXPECT_EQ(table.view->currentIndex().row(), 1);
    // The playing entry is marked by the current index alone; nothing gets selected.
    EXPECT_FALSE(table.view->selectionModel()->hasSelection());

    table.state().setPlaylistSearchInput(QStringLiteral("three"));
    ASSERT_TRUE(waitUntil([&] { return table.model().rowCount() == 1; }));
    EXPECT_FALSE(table.view->currentIndex().isValid()) << "the current entry is filtered out";
}

// Drops above a row move the dragged entry there; drops next to the entry
// itself change nothing.
TEST(PlaylistTableView, DroppedRowsMoveTheDraggedEntry)
{
    // dropRow counts rows before the move, and the entry lands above that row. Source 3 dropped at
    // 1 puts "d" above "b", giving "a d b c"; 4 is the place after the last row. For source 1,
    // rows 1 and 2 both mean the place it already has.
    struct Case {
        int source;
        int dropRow;
        const char* expected;  // empty: refused
    };
    const Case cases[] = {
        {2, 0, "c a b d"},
        {0, 4, "b c d a"},
        {0, 99, "b c d a"},  // clamped to the end
        {3, 1, "a d b c"},
        {1, 1, ""},
        {1, 2, ""},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh table, since a successful move changes the order the next case
        // would start from.
        TableFixture table(QStringLiteral("a b c d"));
        std::unique_ptr<QMimeData> data = table.model().dragData(*table.model().reference(c.source));
        ASSERT_TRUE(data);
        const bool moved = table.view->acceptRowDrop(*data, table.view.get(), c.dropRow);
        const QString expected = QString::fromUtf8(c.expected);
        EXPECT_EQ(moved, !expected.isEmpty()) << c.source << " to " << c.dropRow;
        // The return value and the order are checked separately, so a drop that reports a refusal
        // but still moves something is noticed.
        EXPECT_EQ(queueTitles(table.state()).join(QLatin1Char(' ')),
            expected.isEmpty() ? QStringLiteral("a b c d") : expected)
            << c.source << " to " << c.dropRow;
    }
}

TEST(PlaylistTableView, RowDropsFromElsewhereOrWithBadDataAreRefused)
{
    TableFixture table(QStringLiteral("a b c d"));
    const QString idOfC = table.state().tracks()[2].id;
    QWidget otherWidget;

    struct Case {
        const char* name;
        QByteArray payload;
        const QObject* source;
    };
    const QObject* self = table.view.get();
    // Every case is dropped at row 0, where accepting it would bring "c" to the front, so a
    // wrongly accepted one shows in the order. The stale case pairs index 1, which is "b", with
    // the id of "c". The oversized one adds the full limit to a payload that already has content,
    // so it is too long whatever the limit is.
    const Case cases[] = {
        {"no source (another program)", PlaylistRowDrag::encode({2, idOfC}), nullptr},
        {"another widget", PlaylistRowDrag::encode({2, idOfC}), &otherWidget},
        {"no line feed", QByteArray("2"), self},
        {"index not decimal", "+2\n" + idOfC.toUtf8(), self},
        {"index with space", " 2\n" + idOfC.toUtf8(), self},
        {"stale id", PlaylistRowDrag::encode({1, idOfC}), self},
        {"index outside the queue", PlaylistRowDrag::encode({9, idOfC}), self},
        {"oversized", "2\n" + idOfC.toUtf8() + QByteArray(PlaylistRowDrag::kMaxPayloadBytes, 'x'), self},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(table.view->acceptRowDrop(*rowData(c.payload), c.source, 0)) << c.name;
        EXPECT_EQ(queueTitles(table.state()).join(QLatin1Char(' ')), QStringLiteral("a b c d")) << c.name;
    }
    // The same entry, well-formed and from the table itself, moves.
    EXPECT_TRUE(table.view->acceptRowDrop(*rowData(PlaylistRowDrag::encode({2, idOfC})), self, 0));

    // A drop event of an unknown source reaches the table and changes nothing.
    const QByteArray payload = PlaylistRowDrag::encode({3, table.state().tracks()[3].id});
    // The event only points to the mime data, so this has to stay alive until the event has been
    // delivered.
    std::unique_ptr<QMimeData> data = rowData(payload);
    // No drag is in progress, so the event has no source, and the table cannot take it for one of
    // its own rows.
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table.view->viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    // This is the order left by the successful move above, not the original one.
    EXPECT_EQ(queueTitles(table.state()).join(QLatin1Char(' ')), QStringLiteral("c a b d"));
}

TEST(PlaylistTableView, RowsCannotBeDraggedOutsideThePlainQueueView)
{
    TableFixture table(QStringLiteral("a b c"));
    const PlaylistTrackReference first = *table.model().reference(0);
    // Taken while dragging is still allowed, to be dropped after the view has changed.
    std::unique_ptr<QMimeData> early = table.model().dragData(first);
    ASSERT_TRUE(early);

    // A search typed during the drag refuses the drop, and no new drag
    // starts while it shows.
    ASSERT_TRUE(typeSearch(table.state(), QStringLiteral("b")));
    // Row 3 is the end of the queue, so accepting the drop would give "b c a". Nothing waits for
    // the filtered rows here; the refusal must not depend on their refresh.
    EXPECT_FALSE(table.view->acceptRowDrop(*early, table.view.get(), 3));
    EXPECT_FALSE(table.model().dragData(first));

    table.state().clearPlaylistSearch();
    table.state().setPlaylistViewMode(PlaylistViewMode::favorites);
    ASSERT_TRUE(settle(table.model()));
    EXPECT_FALSE(table.view->acceptRowDrop(*early, table.view.get(), 3));
    EXPECT_EQ(queueTitles(table.state()).join(QLatin1Char(' ')), QStringLiteral("a b c"));
}

TEST(PlaylistRowDrag, AnIdWithLineFeedsSurvives)
{
    // Only the first line feed separates index and id; later ones belong to the id. Here "12" ends
    // at the first, and the two inside the name come back unchanged.
    const PlaylistTrackReference reference{12, QStringLiteral("/m/odd\nname\n.flac")};
    EXPECT_EQ(PlaylistRowDrag::encode(reference), QByteArray("12\n/m/odd\nname\n.flac"));
    EXPECT_EQ(PlaylistRowDrag::decode(PlaylistRowDrag::encode(reference)), reference);
    // The id alone fills the limit, and the index and line feed in front of it push the payload
    // over, so no drag data is made.
    EXPECT_FALSE(PlaylistRowDrag::mimeData({0, QString(PlaylistRowDrag::kMaxPayloadBytes, QLatin1Char('x'))}));
}

// Without a window around it that takes drops, files dropped on the table
// are added to the queue, without playing.
TEST(PlaylistTableView, DroppedFilesGoToTheQueue)
{
    TableFixture table(QStringLiteral("a"));
    const QString path = table.harness.folder + QStringLiteral("/dropped/new.flac");
    QDir().mkpath(table.harness.folder + QStringLiteral("/dropped"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    QMimeData data;
    // A folder is dropped, not the file, and by a path with a detour through "..". The track found
    // in it must still carry the plain path as its id.
    data.setUrls({QUrl::fromLocalFile(table.harness.folder + QStringLiteral("/dropped/../dropped"))});
    const QPointF at(5, 5);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table.view->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table.view->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Adding files finishes after the drop event has returned, so the new entry has to be waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return table.state().tracks().size() == 2; }));
    EXPECT_EQ(table.state().tracks()[1].id, path);
    EXPECT_FALSE(table.state().isPlaying());

    // Inside a window that takes drops, the table leaves file drags to it.
    QWidget window;
    window.setAcceptDrops(true);
    table.view->setParent(&window);
    QDragEnterEvent again(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table.view->viewport(), &again);
    EXPECT_FALSE(again.isAccepted());
    // The fixture's unique_ptr owns the view. Left as a child, it would be deleted by the window
    // at the end of the test and then again by the fixture.
    table.view->setParent(nullptr);
}

// A reset of the same rows (a favourite marked, say) leaves the table where
// the user scrolled it.
TEST(PlaylistTableView, AResetKeepsTheScrollPosition)
{
    QStringList names;
    // 400 rows are far more than the 600 pixels of the view can show, so there is something to
    // scroll.
    for (int i = 0; i < 400; ++i)
        names.append(QStringLiteral("n%1").arg(i));
    TableFixture table(names.join(QLatin1Char(' ')));
    QScrollBar* scroll = table.view->verticalScrollBar();
    // The middle is away from both ends, so a jump to the top or the bottom would show. At 0 the
    // last check would hold even if the position were lost.
    scroll->setValue(scroll->maximum() / 2);
    const int before = scroll->value();
    ASSERT_GT(before, 0);

    SignalCounter resets(&table.model(), &QAbstractItemModel::modelReset);
    table.state().toggleFavorite(5);
    ASSERT_TRUE(settle(table.model()));
    // The reset must really have happened, or an unchanged position would prove nothing.
    ASSERT_EQ(resets.count(), 1);
    EXPECT_EQ(scroll->value(), before);
}
