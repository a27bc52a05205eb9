/*
 * Builds DSF and DFF files in memory for tests, with header values that need not agree with each
 * other. A DSF is written in one pass from the fields of its struct, in little-endian order. A DFF
 * is nested from the inside out, in big-endian order, because a chunk needs its finished payload
 * to know its size. Nothing here checks the values it is given.
 */
#include "DsdTestHeaders.h"

#include <QFile>
#include <QtEndian>

namespace vesk::test {

namespace {

template <typename T>
void little(QByteArray& out, T value)
{
    const T v = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <typename T>
void big(QByteArray& out, T value)
{
    const T v = qToBigEndian(value);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

} // namespace

QByteArray DsfBytes::bytes() const
{
    const std::uint64_t fmt = fmtSize;
    // With the struct's own defaults this is 28 + 52 + 12 + 8 = 100 bytes. An fmtSize below 52
    // lowers the declared sizes but not the number of fields written, so the real length is then
    // greater than this one.
    const std::uint64_t length = 28 + fmt + 12 + std::uint64_t(audio.size()) + std::uint64_t(trailer.size());
    QByteArray out("DSD ", 4);
    little<std::uint64_t>(out, dsdChunkSize);
    little<std::uint64_t>(out, totalSize.value_or(length));
    little<std::uint64_t>(out, metadataOffset);
    out.append("fmt ", 4);
    little<std::uint64_t>(out, fmt);
    little<std::uint32_t>(out, version);
    little<std::uint32_t>(out, formatID);
    little<std::uint32_t>(out, channelType);
    little<std::uint32_t>(out, channels);
    little<std::uint32_t>(out, sampleRate);
    little<std::uint32_t>(out, bitsPerSample);
    // Eight bytes for two channels are 4 each, which makes 32 samples. The test keeps a header
    // with zero channels from dividing by zero.
    const std::uint64_t perChannel = channels > 0 ? std::uint64_t(audio.size()) / channels : 0;
    little<std::uint64_t>(out, sampleCount.value_or(8 * perChannel));
    little<std::uint32_t>(out, blockSize);
    little<std::uint32_t>(out, reserved);
    if (fmt > 52)
        out.append(QByteArray(qsizetype(fmt - 52), '\0'));
    out.append("data", 4);
    little<std::uint64_t>(out, dataChunkSize.value_or(12 + std::uint64_t(audio.size())));
    out.append(audio);
    out.append(trailer);
    return out;
}

QByteArray dffChunk(const char* id, const QByteArray& payload, std::optional<std::uint64_t> size)
{
    QByteArray out(id, 4);
    // The size counts neither the 12 header bytes nor the pad byte.
    big<std::uint64_t>(out, size.value_or(std::uint64_t(payload.size())));
    out.append(payload);
    if (payload.size() % 2 != 0)
        out.append('\0');
    return out;
}

QByteArray dffForm(const QByteArray& chunks, std::optional<std::uint64_t> size)
{
    QByteArray out("FRM8", 4);
    // The 4 bytes of the form type belong to the size; the 12 before them don't.
    big<std::uint64_t>(out, size.value_or(std::uint64_t(4 + chunks.size())));
    out.append("DSD ", 4);
    out.append(chunks);
    return out;
}

QByteArray dffSoundProperties(const QByteArray& children)
{
    return dffChunk("PROP", QByteArray("SND ", 4) + children);
}

QByteArray dffSampleRate(std::uint32_t rate)
{
    QByteArray payload;
    big<std::uint32_t>(payload, rate);
    return dffChunk("FS  ", payload);
}

QByteArray dffChannels(int channels)
{
    QByteArray payload;
    big<std::uint16_t>(payload, std::uint16_t(channels));
    for (int c = 0; c < channels; ++c)
        payload.append("CH  ", 4);
    return dffChunk("CHNL", payload);
}

QByteArray dffFile(const QByteArray& audio, int channels, std::uint32_t rate)
{
    // The version is given with its length because it holds zero bytes, which would otherwise end
    // the string.
    return dffForm(dffChunk("FVER", QByteArray("\x01\x05\x00\x00", 4))
        + dffSoundProperties(dffSampleRate(rate) + dffChannels(channels)) + dffChunk("DSD ", audio));
}

bool saveBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace vesk::test
