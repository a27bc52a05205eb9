#include "ui/audio/AdvancedAudioTestSupport.h"


#include "support/DisplayChild.h"
#include "support/RenderChecks.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;

// Every stage on with a preset, a device chosen, the output policy on.
void turnEverythingOn(AdvancedAudioHarness& h)
{
    AdvancedAudioSettingsStore& store = h.settings();
    h.appState().setSelectedAudioOutputUID(kUsbDevice.uid());
    store.setSampleRateMatchingEnabled(true);
    store.setExclusiveModeEnabled(true);
    store.setEqualizerEnabled(true);
    store.applyPreset(VeskEqualizerPreset::rock);
    store.setCrossfeedEnabled(true);
    store.setDitherEnabled(true);
    store.setDitherTargetBitDepth(16);
    store.setNoiseShaping(0.5f);
    store.setChannelMixerEnabled(true);
    store.swapFrontChannels();
    store.setChannelGain(2, -6.5f);
    store.setChannelSolo(true, 3);
    store.setChannelPolarityInverted(true, 1);
}

// No control shows less than its text needs, and every text reads clearly
// on the window: at least 4.5:1 (the disabled ones are meant to recede).
const TextCheckOptions kTextChecks{.wrappedHeight = TextCheckOptions::WrappedHeight::fitsText};

// Runs in a child process on a private X display, in the windowing system
// users have.
TEST(AdvancedAudioRenderingChild, LightAndDarkEmptyAndFullAtBothSizes)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "runs only as the child of AdvancedAudioRendering.WindowIsDrawnWhole";
    for (const bool dark : {false, true}) {
        const PaletteScope palette(dark);
        for (const bool full : {false, true}) {
            AdvancedAudioHarness h(full);
            if (full)
                turnEverythingOn(h);
            const QString name = QStringLiteral("advanced-audio-%1-%2")
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                         full ? QStringLiteral("full") : QStringLiteral("empty"));
            for (const QSize size : {QSize(800, 660), QSize(AdvancedAudioSettingsView::kMinimumWidth,
                                                          AdvancedAudioSettingsView::kMinimumHeight)}) {
                SCOPED_TRACE(name.toStdString() + " " + std::to_string(size.width()));
                const bool minimum = size.width() == AdvancedAudioSettingsView::kMinimumWidth;
                h.view->resize(size);
                ASSERT_TRUE(h.show());
                waitUntil([&] { return h.view->size() == size; });
                QCoreApplication::processEvents();
                EXPECT_EQ(h.view->size(), size);
                expectDrawn(*h.view, name + (minimum ? QStringLiteral("-minimum") : QString()));
                // The whole scrolled column, for a look at what lies below the fold.
                QWidget& column = *h.view->widget();
                EXPECT_LE(column.width(), h.view->viewport()->width());
                expectDrawn(column, name + (minimum ? QStringLiteral("-minimum") : QString()) + QStringLiteral("-column"));
                expectNothingCutOffAndLegible(column, kTextChecks);
                expectEveryControlNamed(column);
            }
        }
    }
}

TEST(AdvancedAudioRendering, WindowIsDrawnWhole)
{
    expectChildPassesOnPrivateDisplay(QStringLiteral("AdvancedAudioRenderingChild.*"), 120'000);
}

} // namespace
} // namespace vesk
