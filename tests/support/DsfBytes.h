#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace vesk::test {

// A DSF file built field by field, so that a test can set any header field
// to a value a real file would not have. Sizes left unset follow the rest.
struct DsfBytes {
    std::uint64_t dsdChunkSize = 28;
    std::optional<std::uint64_t> totalSize;
    std::uint64_t metadataOffset = 0;
    std::uint64_t fmtSize = 52;
    std::uint32_t version = 1;
    std::uint32_t formatID = 0;
    std::uint32_t channelType = 2;
    std::uint32_t channels = 2;
    std::uint32_t sampleRate = 2'822'400;
    std::uint32_t bitsPerSample = 1;
    std::optional<std::uint64_t> sampleCount;  // 8 × bytes per channel unless set
    std::uint32_t blockSize = 4;
    std::uint32_t reserved = 0;
    std::optional<std::uint64_t> dataChunkSize;
    QByteArray audio = QByteArray(8, '\x55'); // channels × blockSize × groups
    QByteArray trailer;                       // after the audio (a metadata chunk)

    QByteArray bytes() const;
};

} // namespace vesk::test
