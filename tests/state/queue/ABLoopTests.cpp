#include "state/queue/ABLoop.h"

#include "state/SignalCounter.h"
#include "state/StateTestTracks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vesk;

namespace {

using Markers = std::pair<std::optional<double>, std::optional<double>>;

// A current track that starts 120 s into its file, and what reached the
// engine and the message line.
struct LoopHost : ABLoop::Host {
    double position = 0;
    Track track = test::stateTestTrack(QStringLiteral("/m/a.flac"));
    std::optional<QString> message;
    QList<Markers> engine;

    LoopHost() { track.segmentStart = 120.0; }
    double progress() const override { return position; }
    std::optional<Track> currentTrack() const override { return track; }
    void setErrorMessage(const std::optional<QString>& text) override { message = text; }
    void setEngineABLoop(std::optional<double> start, std::optional<double> end) override
    {
        engine.append({start, end});
    }
};

} // namespace

// The engine gets the markers in file time; a refused end reaches neither
// the markers nor the engine, and clearing reaches both.
TEST(ABLoop, handsTheMarkersToTheEngineInFileTime)
{
    LoopHost host;
    ABLoop loop(host);
    test::SignalCounter starts(&loop, &ABLoop::startChanged);

    host.position = std::nan("");
    loop.setStart(); // an unknown position marks 0
    host.position = 14;
    loop.setEnd();
    EXPECT_EQ(host.engine.last(), Markers(120.0, 134.0));

    host.position = 20;
    loop.setStart(); // past the end: the end goes
    EXPECT_EQ(host.engine.last(), Markers(140.0, std::nullopt));
    loop.setEnd(); // at the start: refused
    EXPECT_EQ(host.message, ABLoop::kABLoopOrderMessage);
    EXPECT_EQ(host.engine.size(), 3);
    EXPECT_EQ(loop.end(), std::nullopt);
    EXPECT_EQ(starts.count(), 2);

    loop.clear();
    EXPECT_EQ(host.engine.last(), Markers(std::nullopt, std::nullopt));
    EXPECT_EQ(loop.start(), std::nullopt);
    EXPECT_EQ(starts.count(), 3);
}
