// The A-B loop markers, in the current track's own time (relative to a CUE
// segment's start, like `progress`); the engine loops in file time.

#include "state/queue/ABLoop.h"

#include <cmath>

namespace vesk {

namespace {

// A position that is NaN, infinite or negative is marked as 0, so a progress of -0.02 gives a
// marker at the track's start.
double markerTime(double progress)
{
    return std::isfinite(progress) && progress >= 0 ? progress : 0;
}

} // namespace

ABLoop::ABLoop(Host& host, QObject* parent)
    : QObject(parent)
    , m_host(host)
{
}

void ABLoop::setStart()
{
    const double time = markerTime(m_host.progress());
    std::optional<double> end = m_end;
    // An end equal to the new start goes too: with B at 30, marking A at 30 or 45 leaves no end,
    // marking it at 20 keeps B.
    if (end && *end <= time)
        end.reset();
    setValues(time, end);
    handToEngine();
}

void ABLoop::setEnd()
{
    const double time = markerTime(m_host.progress());
    // Without a start, B is accepted at any position.
    if (m_start && time <= *m_start) {
        m_host.setErrorMessage(kABLoopOrderMessage);
        return;
    }
    setValues(m_start, time);
    handToEngine();
}

void ABLoop::clear()
{
    setValues(std::nullopt, std::nullopt);
    m_host.setEngineABLoop(std::nullopt, std::nullopt);
}

void ABLoop::setValues(std::optional<double> start, std::optional<double> end)
{
    if (m_start != start) {
        m_start = start;
        Q_EMIT startChanged();
    }
    if (m_end != end) {
        m_end = end;
        Q_EMIT endChanged();
    }
}

void ABLoop::handToEngine()
{
    // Adds the segment's start: in a segment that begins at 180, a marker at 12 reaches the engine
    // as 192. A missing marker stays missing, and without a segment start the offset is 0.
    const std::optional<Track> current = m_host.currentTrack();
    const double offset = current && current->segmentStart ? *current->segmentStart : 0;
    auto inFileTime = [offset](std::optional<double> marker) -> std::optional<double> {
        if (!marker)
            return std::nullopt;
        return *marker + offset;
    };
    m_host.setEngineABLoop(inFileTime(m_start), inFileTime(m_end));
}

} // namespace vesk

#include "moc_ABLoop.cpp"
