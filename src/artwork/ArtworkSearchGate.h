#pragma once

#include <mutex>

namespace vesk {

// Keeps the starts of online artwork search requests at least an interval
// apart. The service limits each client as a whole, so every provider of the
// process asks the one shared() gate; tests may give a provider a gate of
// its own. Thread-safe.
class ArtworkSearchGate {
public:
    static constexpr double kIntervalSeconds = 3.1;

    static ArtworkSearchGate& shared();

    explicit ArtworkSearchGate(double intervalSeconds = kIntervalSeconds);
    ArtworkSearchGate(const ArtworkSearchGate&) = delete;
    ArtworkSearchGate& operator=(const ArtworkSearchGate&) = delete;

    // Either takes the present moment as the start of a request and gives 0,
    // or gives the seconds (at most the interval) to wait before asking again.
    // Several waiters may wake together; the first to ask goes.
    double tryStart();

private:
    const double m_interval;
    std::mutex m_lock;
    bool m_hasStarted = false;
    double m_lastStart = 0;
};

} // namespace vesk
