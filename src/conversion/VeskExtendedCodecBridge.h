#pragma once

#include "core/VeskResult.h"
#include "VeskFFmpegExecutable.h"

#include <QString>
#include <QStringList>

#include <stop_token>

namespace vesk {

// Decodes audio the program cannot read itself into 32-bit float PCM in a
// CAF file by running the FFmpeg executable the user installed. The helper is
// looked for once, when the bridge is made; without one every decode fails at
// once. Decodes may run on any threads, several at a time.
class VeskExtendedCodecBridge {
public:
    // Looks for the helper at `searchPaths`, in order.
    explicit VeskExtendedCodecBridge(const QStringList& searchPaths = ffmpegExecutableCandidates());

    // The helper's path; empty when none was found.
    const QString& ffmpegPath() const { return m_ffmpegPath; }
    bool helperAvailable() const { return !m_ffmpegPath.isEmpty(); }

    // Decodes the regular file `source` into `destination` (replaced only by
    // a finished, non-empty output). The helper is stopped when `stop` is
    // requested, when it runs longer than max(60 s, twice the source's
    // duration), or when its output grows past 1.25 times the PCM size of
    // the source's duration; a stop leaves no staging file.
    VeskStatus decodeToCAF(const QString& source, const QString& destination, std::stop_token stop) const;

    // The helper's arguments for one decode.
    static QStringList helperArguments(const QString& source, const QString& output);

private:
    QString m_ffmpegPath;
};

} // namespace vesk
