#include "PlayerEngineTestSupport.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

class FakeMainWindow : public MainWindowVisibility {
public:
    std::optional<WindowState> state = WindowState{true, false, true};
    std::optional<WindowState> mainWindowState() const override { return state; }
    bool applicationOcclusionVisible() const override { return true; }
};

// Pausing and window changes that hide the meter reset it with a forced
// publication, so the view drops even a nearly silent last reading.
TEST(PlayerEngineMeters, PauseAndMiniaturizeResetTheReading)
{
    EngineHarness h;
    FakeMainWindow window;
    h.engine->setMainWindowVisibility(&window);
    const QString path = makeToneFile(h.folder, QStringLiteral("tone.flac"), kEngineTestRate / 2);
    ASSERT_FALSE(path.isEmpty());
    h.engine->play(trackFor(path), false, 0, 1.0f);
    ASSERT_TRUE(waitUntil([&] { return h.playingChanges.size() == 2; }, kEngineTimeout));

    int published = 0;
    // Destroyed before `published`: the engine's shutdown may publish too.
    QObject listener;
    QObject::connect(h.engine.get(), &PlayerEngine::meterReadingChanged, &listener, [&] { ++published; });
    h.engine->pause();
    EXPECT_EQ(published, 1);
    EXPECT_EQ(h.engine->meterReading(), StereoMeterReading{});

    window.state->miniaturized = true;
    Q_EMIT window.mainWindowEvent(MainWindowVisibility::Event::Miniaturized);
    EXPECT_EQ(published, 2);
    EXPECT_EQ(h.engine->meterReading(), StereoMeterReading{});

    // During a live resize the meter keeps what it shows.
    window.state->miniaturized = false;
    Q_EMIT window.mainWindowEvent(MainWindowVisibility::Event::WillStartLiveResize);
    EXPECT_EQ(published, 2);
}

} // namespace
