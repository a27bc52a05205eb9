#pragma once

#include "core/VeskError.h"

#include <QString>

#include <cstdint>

namespace vesk {

// Failures of the direct PCM output, each with the sentence the suite shows.
// `status` carries the failed step's code: ALSA's or FFmpeg's negative
// error number, or the errno of a file call.
struct VeskDirectPCMError {
    enum class Kind { status, invalidFormat, unsupportedChannelCount, playerShutDown, emptyAudio };

    Kind kind = Kind::status;
    int32_t code = 0;
    QString operation;   // the step that failed (status)
    QString text;        // invalidFormat's sentence
    int channelCount = 0;

    static VeskDirectPCMError failedStep(int32_t code, const QString& operation);
    static VeskDirectPCMError invalidFormat(const QString& text);
    static VeskDirectPCMError unsupportedChannels(int count);
    static VeskDirectPCMError shutDown();
    static VeskDirectPCMError empty();

    // The sentence: "<operation> failed (<code>)." with the code's four
    // characters added when all four bytes are printable ASCII.
    QString message() const;
    // As a VeskError of the Media domain carrying the same code and sentence.
    VeskError toError() const;
};

} // namespace vesk
