/*
 * Picks the regular files out of the given paths, measures them on up to four threads, the
 * caller's included, and then builds the cumulative times in one pass. The threads claim work
 * through a shared atomic index and write to separate elements of a vector sized beforehand, so
 * they need no lock and input order survives whatever order they finish in. A stop request turns
 * the outcome into a cancellation, never a partial result.
 */
#include "VeskStudioQueueProbe.h"

#include "platform/ffmpeg/FfmpegAudioDecoder.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

namespace vesk::VeskStudioQueueProbe {

namespace {

constexpr int kProbeThreads = 4;
constexpr int kCountingChunkFrames = 8192;

// The file's length in seconds when it obeys the queue's file rules.
std::optional<double> acceptedDuration(const QString& path, const std::stop_token& stop)
{
    std::atomic<bool> aborted{false};
    // Carries the stop request into the flag the decoder was given. The flag is declared first so
    // that it outlives both the callback and the decoder, which hold its address.
    std::stop_callback onStop(stop, [&aborted] { aborted.store(true); });
    auto decoder = ffmpeg::FfmpegAudioDecoder::open(QUrl::fromLocalFile(path), &aborted);
    if (!decoder)
        return std::nullopt;
    const auto& source = (*decoder)->source();
    const double rate = source.sampleRate;
    if (!std::isfinite(rate) || rate < kMinimumSampleRate || rate > kMaximumSampleRate || source.channels < 1
        || source.channels > kMaximumChannels)
        return std::nullopt;
    int64_t frames = source.lengthFrames;
    if (frames < 0) {
        // No stated length: count the frames, never past the largest length.
        std::vector<float> chunk(size_t(kCountingChunkFrames) * size_t(source.channels));
        frames = 0;
        // A file that is too long leaves the loop with a count just over the limit, which the
        // range check below rejects. A stop leaves a count that is too small, but probe() discards
        // all durations once a stop is requested.
        while (frames <= kMaximumFrames && !stop.stop_requested()) {
            auto read = (*decoder)->read(chunk.data(), kCountingChunkFrames);
            if (!read)
                return std::nullopt;
            if (*read == 0)
                break;
            frames += *read;
        }
    }
    if (frames < 1 || frames > kMaximumFrames)
        return std::nullopt;
    const double duration = double(frames) / rate;
    if (!std::isfinite(duration) || duration <= 0)
        return std::nullopt;
    return duration;
}

} // namespace

QString noPlayableFileMessage()
{
    return QStringLiteral("The file couldn’t be opened because it isn’t in the correct format.");
}

VeskResult<VeskStudioQueueProbeResult> probe(const QStringList& paths, std::stop_token stop)
{
    QStringList candidates;
    for (const QString& path : paths) {
        if (stop.stop_requested())
            return VeskError::cancelled();
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isAbsolute() || !info.exists() || !info.isFile())
            continue;
        // Files past the limit are left out without adding to skippedCount.
        if (candidates.size() >= kMaximumCandidates)
            break;
        candidates.append(path);
    }

    std::vector<std::optional<double>> durations(size_t(candidates.size()));
    std::atomic<qsizetype> nextIndex{0};
    const auto work = [&] {
        // fetch_add gives each index to one thread only; every thread ends by drawing an index
        // past the end or by seeing the stop.
        for (qsizetype i = nextIndex.fetch_add(1); i < candidates.size() && !stop.stop_requested();
             i = nextIndex.fetch_add(1))
            durations[size_t(i)] = acceptedDuration(candidates[i], stop);
    };
    std::vector<std::thread> workers;
    const int threads = int(std::min<qsizetype>(kProbeThreads, candidates.size()));
    // Counting starts at 1 because the calling thread also runs work(). With no candidates nothing
    // is started, work() returns at once and the empty result becomes the Media error below.
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();
    // Checked after the join because a stop leaves unmeasured entries empty, and the loop below
    // would count those as skipped.
    if (stop.stop_requested())
        return VeskError::cancelled();

    VeskStudioQueueProbeResult result;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const auto& duration = durations[size_t(i)];
        // Durations of 10, none and 5 seconds give end times 10 and 15 and one skipped file. A
        // file that would make the sum infinite is skipped too, so later end times stay finite.
        if (!duration || !std::isfinite(result.totalDuration + *duration)) {
            ++result.skippedCount;
            continue;
        }
        result.totalDuration += *duration;
        result.paths.append(candidates[i]);
        result.endTimes.push_back(result.totalDuration);
    }
    if (result.paths.isEmpty()) {
        VeskError error;
        error.domain = VeskError::Domain::Media;
        error.message = noPlayableFileMessage();
        return error;
    }
    return result;
}

} // namespace vesk::VeskStudioQueueProbe
