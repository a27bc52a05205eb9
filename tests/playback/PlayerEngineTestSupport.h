#pragma once

// What the player engine tests share: an engine on the output device tests'
// ALSA configuration (every output is a `file` device writing WAV), its
// callbacks recorded, test files made with ffmpeg, and the captured output
// read back.

#include "platform/OutputDeviceAlsaConfig.h"
#include "OutputTestDoubles.h"

#include "playback/PlayerEngine.h"
#include "platform/media/VeskMediaPlayer.h"

#include "core/Track.h"
#include "core/VeskCueSheet.h"

#include "support/FfmpegTool.h"
#include "support/SineSignal.h"
#include "support/TestSupport.h"
#include "support/ToneFile.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cstring>

#include <cmath>
#include <memory>
#include <vector>


namespace vesk::test {

constexpr int kEngineTestRate = kToneFileRate;
constexpr int kEngineTestChannels = kToneFileChannels;
constexpr auto kEngineTimeout = std::chrono::seconds(60);

// Track `number` (from 1) of a CUE image, from CUE frame `start` to `end`.
inline Track cueImageTrack(const QString& image, int number, qint64 start, qint64 end)
{
    VeskCueTrack cue;
    cue.id = cue.number = number;
    cue.type = QStringLiteral("AUDIO");
    cue.fileURL = QUrl::fromLocalFile(image);
    cue.indexes = {VeskCueIndex{1, start}};
    return Track::fromCueTrack(cue, double(end) / VeskCueIndex::kFramesPerSecond, true);
}

inline Track trackFor(const QString& path)
{
    return Track::fromURL(QUrl::fromLocalFile(path), std::nullopt, true);
}

// The samples a `file` device wrote to a WAV file, interleaved. The player's
// sink negotiates float samples with it; the plug-in's header then still
// says 32-bit integer PCM, so the data chunk is read as float whatever the
// header says.
inline std::vector<float> readCapturedFloats(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF"))
        return {};
    qsizetype offset = 12;
    while (offset + 8 <= bytes.size() && bytes.mid(offset, 4) != "data")
        offset += 8 + qsizetype(qFromLittleEndian<quint32>(bytes.constData() + offset + 4));
    offset += 8;
    if (offset > bytes.size())
        return {};
    std::vector<float> samples(size_t(bytes.size() - offset) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData() + offset, samples.size() * sizeof(float));
    return samples;
}

// An engine playing on the test configuration's system default output, its
// callbacks recorded in order.
class EngineHarness {
public:
    // `source`: the devices the output controller sees (none: ALSA's).
    explicit EngineHarness(std::shared_ptr<AudioOutputDeviceSource> source = nullptr)
        : alsaFolder(installOutputDeviceAlsaConfig())
        , folder(makeScratchFolder(QStringLiteral("engine")))
    {
        PlayerEngine::Dependencies dependencies;
        dependencies.deviceSource = source ? std::move(source) : std::make_shared<AlsaAudioOutputDeviceSource>();
        dependencies.reserver = &reserver;
        engine = std::make_unique<PlayerEngine>(std::move(dependencies));
        engine->onProgressChanged = [this](double time, double duration) {
            progress.push_back({time, duration});
        };
        engine->onPlayingChanged = [this](bool playing) { playingChanges.push_back(playing); };
        engine->onTrackEnded = [this] {
            ++endedCount;
            if (whenEnded)
                whenEnded();
        };
        engine->onPlaybackFailed = [this](const QString& message) { failures.append(message); };
        engine->onOutputPolicyWarning = [this](const QString& message) { warnings.append(message); };
        engine->onRemoteNext = [this] { ++remoteNextCount; };
        engine->onRemotePrevious = [this] { ++remotePreviousCount; };
    }

    // The engine calls back into the records below while it shuts down.
    ~EngineHarness() { engine.reset(); }

    bool waitPlaying()
    {
        return waitUntil([&] {
            return engine->player().timeControlStatus() == VeskMediaPlayer::TimeControlStatus::Playing;
        }, kEngineTimeout);
    }

    // Closes the output (ending the engine) and returns what the system
    // default output wrote at `rate`.
    std::vector<float> finishCapture(int rate = kEngineTestRate)
    {
        engine.reset();
        return readCapturedFloats(alsaFolder + QStringLiteral("/default-%1.wav").arg(rate));
    }

    struct Progress {
        double time;
        double duration;
    };

    QString alsaFolder;
    QString folder;
    RecordingReserver reserver;
    std::unique_ptr<PlayerEngine> engine;
    std::vector<Progress> progress;
    std::vector<bool> playingChanges;
    int endedCount = 0;
    std::function<void()> whenEnded;
    QStringList failures;
    QStringList warnings;
    int remoteNextCount = 0;
    int remotePreviousCount = 0;
};

// Frames of channel 0 in an interleaved run.
inline std::vector<float> channelZero(const std::vector<float>& interleaved, int channels = kEngineTestChannels)
{
    std::vector<float> out;
    out.reserve(interleaved.size() / size_t(channels));
    for (size_t i = 0; i + size_t(channels) <= interleaved.size(); i += size_t(channels))
        out.push_back(interleaved[i]);
    return out;
}

// An interleaved run without its runs of silence (8 frames or more of
// exact zeros): what was played, without what an output writes while it
// waits. The test signal never holds 8 zero frames in a row.
inline std::vector<float> nonSilentFrames(const std::vector<float>& interleaved, int channels = kEngineTestChannels)
{
    constexpr size_t kSilentRunFrames = 8;
    const size_t frames = interleaved.size() / size_t(channels);
    auto silent = [&](size_t frame) {
        for (int c = 0; c < channels; ++c) {
            if (interleaved[frame * size_t(channels) + size_t(c)] != 0.0f)
                return false;
        }
        return true;
    };
    std::vector<float> out;
    size_t frame = 0;
    while (frame < frames) {
        size_t run = 0;
        while (frame + run < frames && silent(frame + run))
            ++run;
        if (run >= kSilentRunFrames) {
            frame += run;
            continue;
        }
        const size_t keep = std::max<size_t>(run, 1);
        const auto begin = interleaved.begin() + qsizetype(frame * size_t(channels));
        out.insert(out.end(), begin, begin + qsizetype(keep * size_t(channels)));
        frame += keep;
    }
    return out;
}

// An interleaved run without the silence before the first and after the
// last sound: a gap in between stays.
inline std::vector<float> trimmedSilence(const std::vector<float>& interleaved, int channels = kEngineTestChannels)
{
    const size_t frames = interleaved.size() / size_t(channels);
    auto silent = [&](size_t frame) {
        for (int c = 0; c < channels; ++c) {
            if (interleaved[frame * size_t(channels) + size_t(c)] != 0.0f)
                return false;
        }
        return true;
    };
    size_t first = 0;
    while (first < frames && silent(first))
        ++first;
    size_t last = frames;
    while (last > first && silent(last - 1))
        --last;
    return {interleaved.begin() + qsizetype(first * size_t(channels)),
        interleaved.begin() + qsizetype(last * size_t(channels))};
}

inline double rmsOf(const float* samples, size_t count)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return count ? std::sqrt(sum / double(count)) : 0;
}

// Records every volume the engine applies to its player. The connection
// ends with the recorder, before `values` goes: the engine's shutdown
// applies a volume too.
struct AppliedVolumeRecorder {
    std::vector<float> values;
    QObject listener;

    explicit AppliedVolumeRecorder(PlayerEngine& engine)
    {
        QObject::connect(&engine, &PlayerEngine::playerVolumeApplied, &listener,
            [this](float volume) { values.push_back(volume); });
    }
};

} // namespace vesk::test
