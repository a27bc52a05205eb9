#include "ui/library/LibraryManagerViewHarness.h"

#include "ui/library/LibraryTrackTableModel.h"

#include "support/DisplayChild.h"
#include "support/RenderChecks.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;

// A few thousand records of forty artists, two albums each, in their own
// folders under a home folder and on a removable volume. The first
// artist's files begin with a capital with an accent, which the path line
// shows whole.
QList<LibraryTrackRecord> fullLibrary()
{
    const QStringList genres = {"Jazz", "Rock", "Classical", "Electronic", "Folk"};
    QList<LibraryTrackRecord> tracks;
    for (int artist = 0; artist < 40; ++artist) {
        const QString name = QStringLiteral("Artist %1").arg(artist + 1);
        const QString root = artist % 4 == 0 ? QStringLiteral("/media/listener/Archive/Music")
                                             : QStringLiteral("/home/listener/Music");
        for (int album = 0; album < 2; ++album) {
            const QString albumName = QStringLiteral("Album %1 of %2").arg(album + 1).arg(name);
            for (int track = 0; track < 40; ++track) {
                const QString song = artist == 0 ? QString::fromUtf8("Ärzte Band Song") : QStringLiteral("Song");
                LibraryTrackRecord r = makeRecord(QStringLiteral("%1/%2/%3/%4 %5 %6.flac")
                                                      .arg(root, name, albumName)
                                                      .arg(track + 1, 2, 10, QLatin1Char('0'))
                                                      .arg(song)
                                                      .arg(track + 1),
                    QStringLiteral("Song %1 from %2").arg(track + 1).arg(albumName), name, albumName,
                    genres.at((artist + album) % genres.size()));
                r.trackNumber = track + 1;
                r.rating = (artist + track) % 6;
                r.playCount = (artist * 7 + track) % 13;
                r.isFavorite = track % 9 == 0;
                tracks.append(r);
            }
        }
    }
    return tracks;
}

// No control shows less than its text needs (a label that gives up its
// width on purpose aside), and every enabled label reads clearly on the
// window.
const TextCheckOptions kTextChecks{.ignoredLabelsWidthChecked = false};

// Runs in a child process on a private X display, in the windowing system
// users have.
TEST(LibraryWindowRenderingChild, LightAndDarkEmptyAndFullAtBothSizes)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "runs only as the child of LibraryWindowRendering.WindowIsDrawnWhole";
    for (const bool dark : {false, true}) {
        const PaletteScope palette(dark);
        for (const bool full : {false, true}) {
            LibraryWindowHarness h(full ? fullLibrary() : QList<LibraryTrackRecord>{});
            if (full) {
                h.view->setShowsColumnBrowser(true);
                h.view->setSelectedTrackIDs({h.view->trackModel()->index(1, 0).data(Qt::UserRole + 1).toString()});
            }
            const QString name = QStringLiteral("library-manager-%1-%2")
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                         full ? QStringLiteral("full") : QStringLiteral("empty"));
            for (const QSize size : {QSize(980, 620),
                     QSize(LibraryManagerView::kMinimumWidth, LibraryManagerView::kMinimumHeight)}) {
                SCOPED_TRACE(name.toStdString() + " " + std::to_string(size.width()));
                const bool minimum = size.width() == LibraryManagerView::kMinimumWidth;
                h.view->resize(size);
                ASSERT_TRUE(h.show());
                waitUntil([&] { return h.view->size() == size; });
                QCoreApplication::processEvents();
                EXPECT_EQ(h.view->size(), size);
                expectDrawn(*h.view, name + (minimum ? QStringLiteral("-minimum") : QString()));
                expectNothingCutOffAndLegible(*h.view, kTextChecks);
                expectEveryControlNamed(*h.view);
            }
        }
    }
}

TEST(LibraryWindowRendering, WindowIsDrawnWhole)
{
    expectChildPassesOnPrivateDisplay(QStringLiteral("LibraryWindowRenderingChild.*"), 180'000);
}

} // namespace
} // namespace vesk
