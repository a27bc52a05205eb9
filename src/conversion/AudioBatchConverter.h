#pragma once

#include "AudioConversionError.h"
#include "AudioConversionOptions.h"
#include "AudioConversionResult.h"
#include "AudioOutputSettings.h"

#include "core/VeskResult.h"

#include <QList>
#include <QString>

#include <functional>

namespace vesk::AudioBatchConverter {

// At most this many sources are considered by a preflight or a batch.
inline constexpr int kMaximumSources = 10'000;
// Numbered names run from 2 up to this; past it a source gets no name.
inline constexpr int kMaximumNameSuffix = 10'000;
// Frames decoded per chunk.
inline constexpr int kInputBufferFrames = 32'768;
// Staging files begin with this, followed by a UUID and the extension.
inline constexpr const char* kStagingPrefix = ".vesk-conversion-";

// What the transcode loop needs besides the two files.
struct TranscodeSettings {
    AudioConversionFormat::Kind kind = AudioConversionFormat::Kind::wav;
    int bitDepth = 0;
    int bitrateKbps = 0;
};

// Converts the local file `source` into the new file `destination` (folder,
// name and extension chosen by the caller). The source is only ever read,
// and opened only when it is a regular file (never blocking on a FIFO or a
// device). The audio goes into a hidden staging file beside the destination,
// which is committed only when complete; every failure and a cancellation
// of the calling task remove it and leave the destination as it was. An
// existing destination is replaced only with `overwriteExisting`, and never
// when it is the source itself (by path, or by device and inode, so also
// through a link or another spelling of the name). Blocking; any thread;
// observes the calling task's cancellation (VeskTaskContext).
VeskStatus convertFile(const QString& source, const QString& destination, const AudioConversionOptions& options);

// Decodes `source` at its own rate and channel count (encoder delay and
// padding trimmed) and encodes it into the new file `staging`.
VeskStatus transcode(const QString& source, const QString& staging, const TranscodeSettings& settings);

// Moves the complete `staged` file to `destination` under the process-wide
// write lock; without `overwrite` an existing destination (also one that
// appears meanwhile) is never replaced.
VeskStatus commitStagedFile(const QString& staged, const QString& destination, bool overwrite);

// A dry run of a batch: checks every source and plans every destination name
// without writing anything. Fails only with the cancellation error, or with
// destinationExists when a source finds no free name.
VeskResult<AudioConversionPreflight> preflight(const QList<QString>& sources, const QString& destinationFolder,
    const AudioConversionOptions& options);

// (completed files, total, file name); an empty name after the last file.
using ProgressCallback = std::function<void(int completed, int total, const QString& name)>;

// Converts the sources into `destinationFolder`. Destinations are planned
// first, in source order, so the names are those of a one-at-a-time run;
// then up to `maximumWorkers` files (0: one per core) convert at once. The
// progress callback is called on the worker that starts a file, with the
// number of files completed so far, and once at the end unless the task was
// cancelled; calls never overlap. Returns one result per source handled, in
// source order; a cancellation starts no further file, cancels the running
// ones and returns what completed. Never fails.
QList<AudioConversionResult> convertBatch(const QList<QString>& sources, const QString& destinationFolder,
    const AudioConversionOptions& options, const ProgressCallback& progress = {}, int maximumWorkers = 0);

} // namespace vesk::AudioBatchConverter
