#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vesk::test {

// For its lifetime, makes ALSA's system default output (for this process)
// one that takes frames in real time, as a sound card or a sound server
// does, behind ALSA's plug layer converting to `deviceRate` with float
// samples; a `file` plug-in between them captures what was written, raw,
// and the output itself captures what it played. With `canPause` false the
// output cannot pause, as ALSA's dmix cannot.
// ALSA reads the configuration again at the next open; the configuration
// that was in force before comes back at destruction.
class RealtimeAlsaOutput {
public:
    explicit RealtimeAlsaOutput(int deviceRate, bool canPause = true);
    ~RealtimeAlsaOutput();
    RealtimeAlsaOutput(const RealtimeAlsaOutput&) = delete;
    RealtimeAlsaOutput& operator=(const RealtimeAlsaOutput&) = delete;

    int deviceRate() const { return m_deviceRate; }
    // Interleaved float samples at the device rate: everything played into
    // the output, every open's after the one before (complete for an open
    // once it is closed).
    std::vector<float> captured() const;
    // Interleaved float samples at the device rate, as the output played
    // them, every open's after the one before: without what was written and
    // then dropped unplayed. Grows while the output plays.
    std::vector<float> heard() const;
    // The size of heard() once the output has stood still for three looks in
    // a row, as it does once a pause has reached it: an output starved for a
    // moment on a loaded machine (many tests at once, a sanitizer build)
    // stands still for one look too, before the pause has reached it.
    size_t heardSizeOnceStill() const;

    // Silence the output played between frames of heard(): it ran dry while
    // running, or was stopped and started again. `beforeFrame` is the frame
    // of heard() it came before.
    struct Gap {
        int64_t beforeFrame = 0;
        int64_t frames = 0;
    };
    std::vector<Gap> gaps() const;

private:
    int m_deviceRate;
    QString m_capturePath;
    QString m_heardPath;
    QString m_gapsPath;
    std::optional<QByteArray> m_previousConfigPath;
};

} // namespace vesk::test
