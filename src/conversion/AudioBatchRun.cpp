/*
 * Runs a batch in two phases: one thread first fixes a destination or an error for each source,
 * then workers convert the planned files in parallel. Workers claim files through a shared atomic
 * index and store outcomes in a slot per source, which keeps the results in source order whatever
 * finishes first. Planning has to end before the first conversion, because new output files would
 * otherwise change which names look free. The caller's stop token ends both phases early.
 */
#include "AudioBatchConverter.h"
#include "AudioDestinationPlanner.h"

#include "core/VeskTaskContext.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk::AudioBatchConverter {

namespace {

// Holds either a destination or, when that is empty, the error to report for the source.
struct PlannedFile {
    QString source;
    std::optional<QString> destination;
    VeskError planError;
};

// Destinations in source order, by the same rule as the preflight; a name
// is taken as soon as it is chosen, whether or not its conversion succeeds.
std::optional<std::vector<PlannedFile>> planBatch(const QList<QString>& sources, const QString& folder,
    const AudioConversionOptions& options)
{
    AudioDestinationPlanner planner(folder, options.format.kind, options.overwriteExisting, sources);
    std::vector<PlannedFile> planned;
    planned.reserve(size_t(sources.size()));
    for (const QString& source : sources) {
        // A cancelled plan is dropped whole, so the batch returns an empty list.
        if (VeskTaskContext::isCancelled())
            return std::nullopt;
        PlannedFile file{source, std::nullopt, {}};
        VeskResult<AudioDestinationPlanner::Choice> choice = planner.choose(source);
        if (!choice) {
            file.planError = choice.error();
        } else if (choice->conflict) {
            file.planError = makeConversionError(ConversionError::destinationExists, choice->destination);
        } else {
            // Reserves the name for the rest of the batch: a/song.wav and b/song.flac going to m4a
            // become "song.m4a" and "song 2.m4a" in an empty folder.
            planner.plan(*choice);
            file.destination = choice->destination;
        }
        planned.push_back(std::move(file));
    }
    return planned;
}

} // namespace

QList<AudioConversionResult> convertBatch(const QList<QString>& sources, const QString& destinationFolder,
    const AudioConversionOptions& options, const ProgressCallback& progress, int maximumWorkers)
{
    const QList<QString> considered = sources.mid(0, kMaximumSources);
    if (considered.isEmpty())
        return {};
    const int total = int(considered.size());
    std::optional<std::vector<PlannedFile>> planned = planBatch(considered, destinationFolder, options);
    if (!planned)
        return {};

    // Taken on the calling thread and installed in each worker by the Scope below, so that
    // convertFile sees the same cancellation there.
    const std::stop_token stop = VeskTaskContext::currentStopToken();
    // Sized once and not resized while workers run. An index is claimed by one worker only, so the
    // slots need no lock.
    std::vector<std::optional<AudioConversionResult>> results(planned->size());
    std::atomic<size_t> next{0};
    std::atomic<int> completed{0};
    std::mutex progressLock;

    const auto work = [&] {
        VeskTaskContext::Scope scope(stop);
        for (;;) {
            if (stop.stop_requested())
                return;
            const size_t index = next.fetch_add(1);
            if (index >= planned->size())
                return;
            const PlannedFile& file = (*planned)[index];
            if (progress) {
                // The count is read under the lock, so successive calls never report a falling
                // number.
                std::lock_guard lock(progressLock);
                progress(completed.load(), total, QFileInfo(file.source).fileName());
            }
            AudioConversionResult result{file.source, std::nullopt, std::nullopt};
            if (!file.destination) {
                result.errorDescription = file.planError.message;
            } else {
                VeskStatus converted = convertFile(file.source, *file.destination, options);
                // A cancelled file leaves its slot empty and is missing from the results; other
                // failures fill it with their text and count as completed.
                if (converted.ok())
                    result.destination = file.destination;
                else if (converted.error().isCancelled())
                    return;
                else
                    result.errorDescription = converted.error().message;
            }
            results[index] = std::move(result);
            completed.fetch_add(1);
        }
    };

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // The core count may be reported as 0, hence the floor of 1 above. With 8 cores and 3 sources
    // this gives 3 workers: two threads and the calling one.
    const int workers = std::clamp(maximumWorkers > 0 ? maximumWorkers : int(cores), 1, total);
    {
        // Leaving this block joins the threads, so the slots are read below only after the last
        // worker has returned.
        std::vector<std::jthread> threads;
        threads.reserve(size_t(workers - 1));
        for (int i = 1; i < workers; ++i)
            threads.emplace_back(work);
        work();
    }

    QList<AudioConversionResult> gathered;
    for (std::optional<AudioConversionResult>& result : results) {
        if (result)
            gathered.append(std::move(*result));
    }
    if (!stop.stop_requested() && progress)
        progress(int(gathered.size()), total, QString());
    return gathered;
}

} // namespace vesk::AudioBatchConverter
