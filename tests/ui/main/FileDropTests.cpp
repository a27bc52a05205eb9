/*
 * Checks file drops at two levels. The first test calls the functions that pick local files out of
 * mime data; the second sends hand-made drag and drop events to a shown window's central widget
 * and reads the outcome from the events' accepted flags, the overlay and the state's tracks. The
 * second test keeps one window and one state throughout, so its steps depend on their order: the
 * refused drag and the drag that leaves must add nothing, or the last drop would not end with
 * exactly one track.
 */
#include "ui/UiTestSupport.h"

#include "ui/main/DropOverlay.h"
#include "ui/main/FileDropReceiver.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::WindowHarness;
using test::waitUntil;

// Local files only, paths cleaned, order and duplicates kept.
TEST(FileDrop, ReadsOnlyLocalFileURLsInOrder)
{
    QMimeData mime;
    // The https address goes, and so does file:relative.flac, which has the file scheme but no
    // absolute path. /music/./x/../b.flac cleans to /music/b.flac and so equals the last entry;
    // both stay, which leaves three of the five.
    mime.setUrls({
        QUrl(QStringLiteral("https://example.com/a.mp3")),
        QUrl::fromLocalFile(QStringLiteral("/music/./x/../b.flac")),
        QUrl(QStringLiteral("file:relative.flac")),
        QUrl::fromLocalFile(QStringLiteral("/music/c.flac")),
        QUrl::fromLocalFile(QStringLiteral("/music/b.flac")),
    });
    EXPECT_TRUE(FileDropReceiver::canReadFileURLs(&mime));
    EXPECT_EQ(FileDropReceiver::readFileURLs(&mime),
        (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/music/b.flac")),
            QUrl::fromLocalFile(QStringLiteral("/music/c.flac")),
            QUrl::fromLocalFile(QStringLiteral("/music/b.flac"))}));

    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.com/a.mp3"))});
    // The text looks like a local path, yet it must not make the drag count as files.
    remote.setText(QStringLiteral("/music/a.flac"));
    EXPECT_FALSE(FileDropReceiver::canReadFileURLs(&remote));
    EXPECT_TRUE(FileDropReceiver::readFileURLs(&remote).isEmpty());
}

// A drag with files shows the overlay and the drop queues them without
// playing; a drag of text or remote addresses is refused and opens
// nothing.
TEST(FileDrop, DroppedLocalFilesReachTheQueueAndOthersAreRefused)
{
    WindowHarness h;
    AppState& state = h.appState();
    ASSERT_TRUE(h.show());
    QWidget* content = h.window.centralWidget();
    const QPoint centre = content->rect().center();
    const QString folder = h.state.folder;
    h.state.makeQueue(QStringLiteral("dropped"));  // creates the file

    QMimeData refused;
    refused.setText(QStringLiteral("some text"));
    refused.setUrls({QUrl(QStringLiteral("https://example.com/a.mp3"))});
    QDragEnterEvent enterRefused(centre, Qt::CopyAction, &refused, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(content, &enterRefused);
    EXPECT_FALSE(enterRefused.isAccepted());
    EXPECT_FALSE(h.window.dropOverlay()->isVisible());
    // Sent although the enter was refused, so that the drop has to be turned down on its own
    // account.
    QDropEvent dropRefused(centre, Qt::CopyAction, &refused, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(content, &dropRefused);
    EXPECT_FALSE(dropRefused.isAccepted());

    QMimeData files;
    // One local file is enough for the drag to be accepted; the remote address beside it adds no
    // track.
    files.setUrls({QUrl(QStringLiteral("https://example.com/a.mp3")),
        QUrl::fromLocalFile(folder + QStringLiteral("/sub/../dropped.flac"))});
    QDragEnterEvent enter(centre, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(content, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(h.window.dropOverlay()->isVisible());
    QDragLeaveEvent leave;
    QApplication::sendEvent(content, &leave);
    EXPECT_FALSE(h.window.dropOverlay()->isVisible());
    EXPECT_TRUE(state.tracks().isEmpty());

    // The leave has hidden the overlay, so it must be brought back for the check after the drop to
    // mean anything.
    QApplication::sendEvent(content, &enter);
    QDropEvent drop(centre, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(content, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(h.window.dropOverlay()->isVisible());
    // The track arrives through a scan that can outlast the event, so both its arrival and the end
    // of the scan are awaited.
    ASSERT_TRUE(waitUntil([&] { return state.tracks().size() == 1 && !state.isScanning(); }));
    EXPECT_EQ(state.tracks().front().id, QDir::cleanPath(folder + QStringLiteral("/dropped.flac")));
    EXPECT_FALSE(state.isPlaying());
}

} // namespace
} // namespace vesk
