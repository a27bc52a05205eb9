#pragma once

#include <QByteArray>
#include <QString>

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

// DFF building blocks: one chunk (identifier, big-endian size, payload, pad byte
// after an odd payload), and a root "FRM8" form around chunks.
QByteArray dffChunk(const char* id, const QByteArray& payload, std::optional<std::uint64_t> size = std::nullopt);
QByteArray dffForm(const QByteArray& chunks, std::optional<std::uint64_t> size = std::nullopt);
// "PROP" with form type "SND " and the given children.
QByteArray dffSoundProperties(const QByteArray& children);
QByteArray dffSampleRate(std::uint32_t rate);
QByteArray dffChannels(int channels);
// A whole small DFF: sound properties, then the audio in a "DSD " chunk.
QByteArray dffFile(const QByteArray& audio, int channels = 2, std::uint32_t rate = 2'822'400);

bool saveBytes(const QString& path, const QByteArray& bytes);

} // namespace vesk::test
