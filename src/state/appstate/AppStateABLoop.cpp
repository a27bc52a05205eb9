// The A-B loop markers, in the current track's own time (relative to a CUE
// segment's start, like `progress`); the engine loops in file time.

#include "state/appstate/AppState.h"

#include <cmath>

namespace vesk {

namespace {

double markerTime(double progress)
{
    return std::isfinite(progress) && progress >= 0 ? progress : 0;
}

} // namespace

void AppState::setABLoopStart()
{
    const double time = markerTime(m_progress);
    std::optional<double> end = m_abLoopEnd;
    if (end && *end <= time)
        end.reset();
    setABLoopValues(time, end);
    handABLoopToEngine();
}

void AppState::setABLoopEnd()
{
    const double time = markerTime(m_progress);
    if (m_abLoopStart && time <= *m_abLoopStart) {
        setErrorMessage(kABLoopOrderMessage);
        return;
    }
    setABLoopValues(m_abLoopStart, time);
    handABLoopToEngine();
}

void AppState::clearABLoop()
{
    setABLoopValues(std::nullopt, std::nullopt);
    m_player->setABLoop(std::nullopt, std::nullopt);
}

void AppState::handABLoopToEngine()
{
    const std::optional<Track> current = currentTrack();
    const double offset = current && current->segmentStart ? *current->segmentStart : 0;
    auto inFileTime = [offset](std::optional<double> marker) -> std::optional<double> {
        if (!marker)
            return std::nullopt;
        return *marker + offset;
    };
    m_player->setABLoop(inFileTime(m_abLoopStart), inFileTime(m_abLoopEnd));
}

} // namespace vesk
