#pragma once

#include "AudioPcmBuffer.h"

#include <mutex>

namespace vesk {

// What an input callback tells a converter.
enum class AudioConverterInputStatus { haveData = 0, noDataNow = 1, endOfStream = 2 };
// What a converter pass reports.
enum class AudioConverterOutputStatus { haveData = 0, inputRanDry = 1, endOfStream = 2, error = 3 };

// The hand-over of one decoded chunk to a converter's input callback, shared
// by the conversion loop and the callback (which may run on the converter's
// thread). The loop sets `supplied` to false under `lock` before each chunk;
// the callback hands the buffer over once and then answers "no data now", so
// the converter reports that its input ran dry and the loop reads on.
class VeskConverterInputState {
public:
    explicit VeskConverterInputState(AudioPcmBuffer* buffer) : buffer(buffer) {}

    std::mutex lock;
    AudioPcmBuffer* buffer;
    bool supplied = false;

    // The input callback: the buffer with haveData the first time after a
    // re-arm, nothing with noDataNow after that.
    AudioPcmBuffer* provideInput(AudioConverterInputStatus& status)
    {
        std::lock_guard guard(lock);
        if (!supplied) {
            supplied = true;
            status = AudioConverterInputStatus::haveData;
            return buffer;
        }
        status = AudioConverterInputStatus::noDataNow;
        return nullptr;
    }

    // Arms the state for the next chunk.
    void rearm()
    {
        std::lock_guard guard(lock);
        supplied = false;
    }
};

} // namespace vesk
