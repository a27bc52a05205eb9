/*
 * Draws the album art wall and the quick controller in light and dark, empty and full, at a
 * regular and a minimum size, and checks each drawing for cut-off or illegible text and for parts
 * out of bounds. The outer test starts a child process on a private display, and the child test
 * there runs both drawing functions for each combination. Each drawing function builds its own
 * state and window, fills them if asked, then resizes and checks the same window twice.
 */
#include "ui/artwall/AlbumWallDetailPane.h"
#include "ui/artwall/AlbumWallGridView.h"
#include "ui/artwall/VeskAlbumArtWallModel.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/WindowSafeSlider.h"
#include "ui/windows/QuickControllerView.h"

#include "ui/artwall/ArtWallTestSupport.h"

#include "platform/x11/X11WindowPin.h"
#include "suite/SuiteSettingsStore.h"
#include "support/DisplayChild.h"
#include "support/RenderChecks.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;

// No label or button shows less than its text needs, and every label reads
// at 4.5:1 or better on the window colour, a disabled one too. Elided labels
// and widgets without text are passed over.
const TextCheckOptions kTextChecks{.skipElidedLabels = true, .skipEmptyTexts = true, .disabledLabelsRead = true};

// The name tells the pictures apart: the wall, dark, full and at minimum size gives
// "album-art-wall-dark-full-minimum"; at the regular size the last part is empty and adds no dash.
QString shotName(const char* window, bool dark, bool full, bool minimum)
{
    return QStringLiteral("%1-%2-%3%4")
        .arg(QString::fromLatin1(window), dark ? QStringLiteral("dark") : QStringLiteral("light"),
            full ? QStringLiteral("full") : QStringLiteral("empty"), minimum ? QStringLiteral("-minimum") : QString());
}

// The window system may apply a resize late, so this waits for the size to arrive; a timeout shows
// up in the size check after it. The events left over then run before the caller draws.
void resizeTo(QWidget& widget, QSize size)
{
    widget.resize(size);
    waitUntil([&] { return widget.size() == size; });
    EXPECT_EQ(widget.size(), size);
    QCoreApplication::processEvents();
}

void drawWall(bool dark, bool full)
{
    // Declared before the harness, so the palette is set when the widgets are built and outlasts
    // them.
    const PaletteScope palette(dark);
    WallHarness h;
    if (full)
        h.addAlbums(24);
    ASSERT_TRUE(h.show());
    ASSERT_TRUE(h.waitForAlbums(full ? 24 : 0));
    if (full) {
        // Every cover on screen answered, one left without artwork, and the
        // first album chosen.
        waitUntil([&] { return !h.artwork.requested.isEmpty(); });
        // The third album's only track gets no image, so its tile has to draw without a cover.
        h.artwork.answerAll({h.view->model().albums().at(2).records.front().id});
        h.view->selectAlbum(h.view->model().albums().front().key);
        // Answers whatever was requested after the first round, such as by choosing the album.
        h.artwork.answerAll();
    }
    for (const bool minimum : {false, true}) {
        resizeTo(*h.view, minimum ? QSize(970, 720) : QSize(1120, 720));
        h.artwork.answerAll();
        QCoreApplication::processEvents();
        const QString name = shotName("album-art-wall", dark, full, minimum);
        SCOPED_TRACE(name.toStdString());
        expectDrawn(*h.view, name);
        expectNothingCutOffAndLegible(*h.view, kTextChecks);
        // Neither pane below its minimum.
        EXPECT_GE(h.view->grid()->parentWidget()->width() + 1, AlbumArtWallView::kWallMinimumWidth);
        EXPECT_GE(h.view->detail()->parentWidget()->width(), AlbumArtWallView::kDetailMinimumWidth);
    }
}

void drawController(bool dark, bool full)
{
    const PaletteScope palette(dark);
    StateHarness state;
    SuiteSettingsStore settings(state.preferences.get());
    if (full) {
        QList<Track> tracks = state.makeQueue(QStringLiteral("a b"));
        tracks[0].title = QStringLiteral("Morning Light");
        tracks[0].subtitle = QStringLiteral("The Quiet Rooms \u2014 Harbour");
        state.state->replaceQueue(tracks, 0);
        state.state->trackEnd().handlePlayerProgress(74, 212);
    }
    QuickControllerView view(*state.state, settings);
    // show() returns nothing, so the comma makes the wait's result the value asserted.
    ASSERT_TRUE((view.show(), QTest::qWaitForWindowExposed(&view)));
    // The pin's hints are on the real X11 window.
    if (const std::unique_ptr<X11WindowPin> pin = X11WindowPin::open()) {
        EXPECT_TRUE(pin->isAbove(view.winId()));
        EXPECT_TRUE(pin->isOnAllDesktops(view.winId()));
    }
    for (const bool minimum : {false, true}) {
        resizeTo(view, minimum ? QSize(QuickControllerView::kMinimumWidth, QuickControllerView::kMinimumHeight)
                               : QSize(QuickControllerView::kWindowWidth, QuickControllerView::kWindowHeight));
        const QString name = shotName("quick-controller", dark, full, minimum);
        SCOPED_TRACE(name.toStdString());
        expectDrawn(view, name);
        expectNothingCutOffAndLegible(view, kTextChecks);
        const QList<QWidget*> parts{view.titleLabel(), view.subtitleLabel(), view.positionSlider(),
            view.volumeSlider(), view.pinButton(), view.outputButton()};
        for (QWidget* part : parts) {
            expectShown(part, "part");
            // bottomRight() is the last pixel inside a part, so one flush with the window's edge
            // maps to width - 1 and passes.
            EXPECT_LE(part->mapTo(&view, part->rect().bottomRight()).x(), view.width());
            EXPECT_LE(part->mapTo(&view, part->rect().bottomRight()).y(), view.height());
        }
    }
}

// Runs in a child process on a private X display, in the windowing system
// users have.
TEST(ArtWallRenderingChild, LightAndDarkEmptyAndFullAtBothSizes)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "runs only as the child of ArtWallRendering.WindowsAreDrawnWhole";
    // Four combinations, two windows and two sizes make sixteen pictures. A failed ASSERT leaves
    // only the drawing function it is in, so the remaining combinations still run.
    for (const bool dark : {false, true}) {
        for (const bool full : {false, true}) {
            drawWall(dark, full);
            drawController(dark, full);
        }
    }
}

TEST(ArtWallRendering, WindowsAreDrawnWhole)
{
    expectChildPassesOnPrivateDisplay(QStringLiteral("ArtWallRenderingChild.*"), 180'000);
}

} // namespace
} // namespace vesk
