#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>

namespace vesk::test {

// DFF building blocks: one chunk (identifier, big-endian size, payload, pad byte
// after an odd payload), and a root "FRM8" form around chunks.
QByteArray dffChunk(const char* id, const QByteArray& payload, std::optional<std::uint64_t> size = std::nullopt);
QByteArray dffForm(const QByteArray& chunks, std::optional<std::uint64_t> size = std::nullopt);
// "FVER": the format version 1.5.0.0.
QByteArray dffVersion();
// "PROP" with form type "SND " and the given children.
QByteArray dffSoundProperties(const QByteArray& children);
QByteArray dffSampleRate(std::uint32_t rate);
// "CHNL": the channel count, then one four-character identifier per channel
// ("CH  " for each when only a count is given).
QByteArray dffChannels(int channels);
QByteArray dffChannels(const QList<QByteArray>& ids);
// A whole small DFF: sound properties, then the audio in a "DSD " chunk.
QByteArray dffFile(const QByteArray& audio, int channels = 2, std::uint32_t rate = 2'822'400);

} // namespace vesk::test
