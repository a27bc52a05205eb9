/*
 * Checks frame arithmetic for the main window through tables of named cases: fitting a frame to
 * the screens, turning a frame into text and back, and enlarging it to make room for the playlist.
 * The screens are passed in as plain rectangles and no window is created, so the results do not
 * depend on the machine's displays. Each loop adds the case's name or text to its failure message.
 */
#include "app/MainWindowFrameStore.h"
#include "ui/main/MainWindowMinimumSize.h"

#include "ShellTestPrinters.h"
#include "support/QtTestPrinters.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using MainWindowFrameStore::fitFrameToScreens;

TEST(MainWindowFrameStore, FitsAFrameIntoTheScreenItMostlyLiesOn)
{
    const QRect wide(0, 0, 1280, 775);
    const QRect side(1280, 0, 1024, 768);
    const QRect left(0, 0, 1000, 800);
    const QRect right(1000, 0, 1000, 800);
    const QSize minimum(560, 460);
    struct Case {
        const char* what;
        QRect frame;
        QList<QRect> screens;
        qsizetype primary;
        QRect expected;
    };
    // A frame that must move is pushed to the nearest edge, not centred: with side as the primary
    // screen, x is 1280 + 1024 - 800 = 1504 and y is 768 - 600 = 168. In the tie, x from 700 to
    // 1300 covers 300 pixels of each screen; left wins because it comes first, although right is
    // the primary one, and x becomes 1000 - 600 = 400.
    const Case cases[] = {
        {"inside its screen: unchanged", {100, 100, 800, 600}, {wide, side}, 0, {100, 100, 800, 600}},
        {"from a bigger screen onto a smaller one", {50, 50, 1600, 1000}, {{0, 0, 1024, 700}}, 0, {0, 0, 1024, 700}},
        {"off every screen: onto the primary one", {5000, 5000, 800, 600}, {wide, side}, 1, {1504, 168, 800, 600}},
        {"off every screen, no primary: the first", {-5000, 5000, 800, 600}, {wide, side}, -1, {0, 175, 800, 600}},
        {"below the minimum: grown", {10, 10, 300, 200}, {wide}, 0, {10, 10, 560, 460}},
        {"screen below the minimum: the screen wins", {0, 0, 600, 500}, {{0, 0, 500, 400}}, 0, {0, 0, 500, 400}},
        {"equal overlap: the earlier screen", {700, 100, 600, 480}, {left, right}, 1, {400, 100, 600, 480}},
        {"mostly on the second screen", {1200, 100, 600, 480}, {left, right}, 0, {1200, 100, 600, 480}},
        {"sticking out up and left", {-300, -50, 800, 600}, {wide}, 0, {0, 0, 800, 600}},
        {"under a top panel", {100, 0, 800, 600}, {{0, 32, 1280, 743}}, 0, {100, 32, 800, 600}},
        {"no screens at all: unchanged", {7, 8, 100, 100}, {}, -1, {7, 8, 100, 100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitFrameToScreens(c.frame, minimum, c.screens, c.primary), c.expected) << c.what;
}

TEST(MainWindowFrameStore, ReadsOnlyFramesWithFourFiniteNumbers)
{
    using namespace MainWindowFrameStore;
    EXPECT_EQ(rectString(QRect(-5, 7, 640, 480)), QStringLiteral("{{-5, 7}, {640, 480}}"));
    struct Case {
        const char* text;
        QRect expected;
    };
    // Fractions go to the nearest whole number, so 1.6 gives 2 and 300.4 gives 300. 1e400 is
    // beyond the range of a double, so it is refused like nan, and a refused text yields the empty
    // rectangle.
    const Case cases[] = {
        {"{{-5, 7}, {640, 480}}", {-5, 7, 640, 480}},
        {"{{1.6, 2}, {300.4, 400}}", {2, 2, 300, 400}},
        {"garbage", {}},
        {"{{1, 2}, {3}}", {}},
        {"{{nan, 2}, {3, 4}}", {}},
        {"{{1e400, 0}, {300, 400}}", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rectFromString(QString::fromLatin1(c.text)), c.expected) << c.text;
    EXPECT_TRUE(isUsableFrame({0, 0, 560, 460}, {560, 460}));
    EXPECT_FALSE(isUsableFrame({0, 0, 559, 460}, {560, 460}));
    // An empty frame is refused even when the minimum asks for nothing.
    EXPECT_FALSE(isUsableFrame({}, {0, 0}));
}

TEST(MainWindowPlaylistExpansion, GrowsByTheCheaperCorrectionKeepingTheTopLeftCorner)
{
    const QRect screen(0, 0, 1280, 775);
    struct Case {
        const char* what;
        QRect frame;
        QRect area;
        std::optional<QRect> expected;
    };
    // Room comes from a width of 760 or a height of 471. For 700 x 400 that is 60 more pixels
    // against 71, so the width grows. The corner moves only as far as the screen edge demands:
    // 1280 - 760 = 520 and 775 - 471 = 304. An area of 700 x 450 can hold neither, hence no frame.
    const Case cases[] = {
        {"too narrow: width 760", {100, 100, 700, 500}, screen, QRect(100, 100, 760, 500)},
        {"too narrow and too short: the cheaper fix", {100, 100, 700, 400}, screen, QRect(100, 100, 760, 400)},
        {"too short only", {100, 100, 900, 400}, screen, QRect(100, 100, 900, 471)},
        {"at the right edge: moved left", {1000, 100, 700, 500}, screen, QRect(520, 100, 760, 500)},
        {"at the bottom: moved up", {100, 600, 900, 400}, screen, QRect(100, 304, 900, 471)},
        {"room already", {0, 0, 800, 600}, screen, std::nullopt},
        {"no candidate fits the screen", {0, 0, 600, 400}, {0, 0, 700, 450}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(playlistExpansionFrame(c.frame, 1.0, c.area), c.expected) << c.what;
}

} // namespace
} // namespace vesk
