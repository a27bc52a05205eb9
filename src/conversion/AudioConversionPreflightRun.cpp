/*
 * Predicts a batch by opening the sources in turn and asking the destination planner for a name,
 * as the real run does, while only counting the outcomes. Unreadable sources are counted and
 * skipped before they can take a name. Cancellation reaches an opening decoder through an atomic
 * flag and is also checked between sources.
 */
#include "AudioBatchConverter.h"
#include "AudioDestinationPlanner.h"
#include "AudioSourceFile.h"

#include "core/VeskTaskContext.h"
#include "platform/ffmpeg/FfmpegAudioDecoder.h"

#include <QFileInfo>

#include <atomic>
#include <limits>

namespace vesk::AudioBatchConverter {

namespace {

constexpr int kMaximumChannels = 128;

// A source the batch could convert: a non-empty regular file that decodes,
// with at least one frame, a real rate and 1 to 128 channels. Its size, or
// nothing.
std::optional<qint64> readableSize(const QString& source, const std::atomic<bool>& aborted)
{
    VeskResult<AudioSourceFile> file = AudioSourceFile::open(source);
    if (!file || file->size() <= 0)
        return std::nullopt;
    auto decoder = file->openDecoder(&aborted);
    if (!decoder)
        return std::nullopt;
    const auto& format = (*decoder)->source();
    if (format.lengthFrames == 0 || format.sampleRate <= 0 || format.channels < 1
        || format.channels > kMaximumChannels)
        return std::nullopt;
    return file->size();
}

} // namespace

VeskResult<AudioConversionPreflight> preflight(const QList<QString>& sources, const QString& destinationFolder,
    const AudioConversionOptions& options)
{
    AudioConversionPreflight result;
    const QList<QString> considered = sources.mid(0, kMaximumSources);
    result.totalSources = int(considered.size());
    if (considered.isEmpty())
        return result;

    std::atomic<bool> aborted{false};
    // Declared after the flag it writes to, so it is unregistered before the flag goes away. If
    // the stop was already requested, it runs at once.
    std::stop_callback onStop(VeskTaskContext::currentStopToken(), [&aborted] { aborted.store(true); });
    AudioDestinationPlanner planner(destinationFolder, options.format.kind, options.overwriteExisting, considered);
    for (const QString& given : considered) {
        if (VeskStatus live = VeskTaskContext::checkCancellation(); !live)
            return live.error();
        const QString source = VeskAtomicPersistence::standardizedPath(given);
        const std::optional<qint64> size = readableSize(source, aborted);
        if (!size) {
            // An aborted open also looks like an unreadable source, so cancellation is ruled out
            // before it is counted as invalid.
            if (VeskStatus live = VeskTaskContext::checkCancellation(); !live)
                return live.error();
            ++result.invalidSources;
            continue;
        }
        // Adds with saturation: the comparison is made before the sum, which therefore can't
        // overflow.
        result.sourceBytes = *size > std::numeric_limits<int64_t>::max() - result.sourceBytes
            ? std::numeric_limits<int64_t>::max()
            : result.sourceBytes + *size;
        VeskResult<AudioDestinationPlanner::Choice> choice = planner.choose(source);
        // A failed choice carries no naturalExists, so the next branch looks at the natural name
        // itself.
        if (choice.ok() && choice->naturalExists)
            ++result.existingDestinationCount;
        else if (!choice.ok() && fileExistsAt(planner.naturalDestination(source)))
            ++result.existingDestinationCount;
        if (!choice)
            return choice.error();
        if (choice->renamed)
            ++result.plannedRenameCount;
        // Converting song.wav to WAV in its own folder with overwriting on counts as existing and
        // as a conflict, but not as ready. With overwriting off it becomes a rename, "song 2.wav".
        if (choice->conflict) {
            ++result.sourceDestinationConflictCount;
            continue;
        }
        // Must precede the next choose(), or a later source could be given the same name.
        planner.plan(*choice);
        ++result.readySources;
        if (result.destinationExamples.size() < AudioConversionPreflight::kMaximumDestinationExamples)
            result.destinationExamples.append(QFileInfo(choice->destination).fileName());
    }
    return result;
}

} // namespace vesk::AudioBatchConverter
