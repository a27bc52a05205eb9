#include "ui/UiTestSupport.h"

#include "ui/common/ElidedLabel.h"
#include "ui/main/MainWindowHeader.h"
#include "ui/main/PlaybackControlsPanel.h"
#include "ui/main/PlayerCard.h"
#include "ui/main/StereoLevelMeterView.h"

#include "support/RenderChecks.h"

#include <QImage>
#include <QLabel>
#include <QSet>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::WindowHarness;

// Distinct colours in a region, at most `limit`.
int colourCount(const QImage& image, const QRect& region, int limit = 64)
{
    QSet<QRgb> colours;
    for (int y = region.top(); y <= region.bottom(); y += 2) {
        for (int x = region.left(); x <= region.right(); x += 2) {
            colours.insert(image.pixel(x, y));
            if (colours.size() >= limit)
                return limit;
        }
    }
    return int(colours.size());
}

// The window with a small queue, at the regular and the smallest size:
// the key parts are shown with a real size, and each of them draws
// something rather than one flat colour.
TEST(MainWindowRendering, WindowWithAQueueIsNotBlank)
{
    WindowHarness h;
    AppState& state = h.appState();
    state.replaceQueue(h.state.makeQueue(QStringLiteral("one two three")), 0);
    state.trackEnd().handlePlayerProgress(30, 200);
    for (const QSize size : {QSize(960, 640), QSize(MainWindow::kMinimumContentWidth, MainWindow::kMinimumContentHeight)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        ASSERT_TRUE(size == QSize(960, 640) ? h.show(size) : h.resize(size));
        const QImage image = h.window.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(colourCount(image, image.rect()), 20);

        const QList<QWidget*> parts{h.window.header(), h.window.playerCard(), h.window.controlsPanel(),
            h.window.playerCard()->meterView(), h.window.playerCard()->titleLabel()};
        for (QWidget* part : parts) {
            SCOPED_TRACE(part->metaObject()->className());
            ASSERT_TRUE(part->isVisible());
            const QRect area(part->mapTo(&h.window, QPoint(0, 0)), part->size());
            ASSERT_GT(area.width(), 10);
            ASSERT_GT(area.height(), 10);
            ASSERT_TRUE(image.rect().contains(area));
            EXPECT_GT(colourCount(image, area), 3);
        }
        test::expectEveryControlNamed(h.window);
        // Every part lies within the window: nothing is pushed off it.
        EXPECT_LE(h.window.controlsPanel()->geometry().bottom(), h.window.centralWidget()->height());
    }
}

// The header's caption line ("Ready Ögon") draws a capital's accent whole
// at the regular and the smallest size: it never reads "Ready Ogon".
TEST(MainWindowRendering, HeaderStatusDrawsAccentsWhole)
{
    const auto look = [](const QString& name, QSize size) {
        WindowHarness h;
        h.appState().replaceQueue(h.state.makeQueue(name), 0);
        EXPECT_TRUE(h.show(size));
        ElidedLabel* status = h.window.header()->statusLabel();
        EXPECT_EQ(status->fullText(), QStringLiteral("Ready ") + name);
        return std::pair{status->grab().toImage(), status->font()};
    };
    for (const QSize size : {QSize(960, 640), QSize(MainWindow::kMinimumContentWidth, MainWindow::kMinimumContentHeight)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const auto [accented, font] = look(QStringLiteral("\u00D6gon"), size);
        const auto [plain, plainFont] = look(QStringLiteral("Ogon"), size);
        ASSERT_EQ(accented.size(), plain.size());
        const int dots = test::accentPixels(font);
        ASSERT_GT(dots, 0);
        EXPECT_GE(test::differingPixels(accented, plain), dots * 9 / 10);
    }
}

} // namespace
} // namespace vesk
