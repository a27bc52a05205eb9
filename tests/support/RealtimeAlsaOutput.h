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
// A test that uses it is one of its folder's REALTIME tests, which CTest
// runs one at a time (see vesk_add_test_folder); any other test fails.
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
    // The size of heard() once the output stands still: when it says it is
    // paused or stopped (a pause has reached it) at two looks 40 ms apart,
    // with nothing heard between them; when it runs on without frames to
    // play, once what it heard stood still for three looks in a row: an
    // output starved for a moment on a loaded machine (many tests at once, a
    // sanitizer build) stands still for one look too.
    size_t heardSizeOnceStill() const;

    // Silence the output played between frames of heard(): it ran dry while
    // running, or was stopped and started again. `beforeFrame` is the frame
    // of heard() it came before.
    struct Gap {
        int64_t beforeFrame = 0;
        int64_t frames = 0;
    };
    std::vector<Gap> gaps() const;
    // Of those played while running, the ones that came while the writer
    // was away (had not looked at the output for longer than a writer that
    // runs ever waits): the machine kept it from its turn, as a loaded one
    // does, rather than its source leaving it nothing to give. Silence the
    // writer wrote is heard as frames, never a gap.
    std::vector<Gap> gapsWhileTheWriterWasAway() const;
    bool writerWasAway(const Gap& gap) const;

    // How late the writer (the output thread) acted, which a loaded machine
    // stretches: margins that depend on it come from these, not from a
    // guess. Frames are those of heard().
    struct TakeBack {
        int64_t atFrame = 0; // playing as the writer took frames back
        int64_t frames = 0;  // taken back unheard
    };
    std::vector<TakeBack> takeBacks() const;
    struct Stop {
        int64_t atFrame = 0;            // the output stopped (dropped what it held) before this frame
        int64_t playedSinceLastLook = 0; // frames heard after the writer last read how much it held
    };
    std::vector<Stop> stops() const;

private:
    // The output says it plays (started and neither paused nor stopped).
    bool playing() const;

    int m_deviceRate;
    QString m_capturePath;
    QString m_heardPath;
    QString m_gapsPath;
    QString m_starvedPath;
    QString m_takeBacksPath;
    QString m_stopsPath;
    QString m_statePath;
    std::optional<QByteArray> m_previousConfigPath;
};

// For its lifetime, makes ALSA's system default output (for this process)
// ALSA's plug layer over a card that takes frames in real time, as the
// real-time output's does, within a sound card's limits: it runs at one
// rate only, may take one period size only, or may take no configuration
// at all. Nothing it plays is captured and no margin is kept to: a test
// that uses it runs beside the others like any test. The configuration in
// force before comes back at destruction.
class ConstrainedAlsaOutput {
public:
    struct Limits {
        int rate = 48000;
        int periodBytes = 0; // 0: any
        bool refusesEveryConfiguration = false;
    };

    explicit ConstrainedAlsaOutput(const Limits& limits);
    ~ConstrainedAlsaOutput();
    ConstrainedAlsaOutput(const ConstrainedAlsaOutput&) = delete;
    ConstrainedAlsaOutput& operator=(const ConstrainedAlsaOutput&) = delete;

private:
    std::optional<QByteArray> m_previousConfigPath;
};

} // namespace vesk::test
