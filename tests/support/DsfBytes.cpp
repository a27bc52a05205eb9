#include "DsfBytes.h"

#include "EndianAppend.h"

namespace vesk::test {

QByteArray DsfBytes::bytes() const
{
    const std::uint64_t fmt = fmtSize;
    const std::uint64_t length = 28 + fmt + 12 + std::uint64_t(audio.size()) + std::uint64_t(trailer.size());
    QByteArray out("DSD ", 4);
    appendLittle<std::uint64_t>(out, dsdChunkSize);
    appendLittle<std::uint64_t>(out, totalSize.value_or(length));
    appendLittle<std::uint64_t>(out, metadataOffset);
    out.append("fmt ", 4);
    appendLittle<std::uint64_t>(out, fmt);
    appendLittle<std::uint32_t>(out, version);
    appendLittle<std::uint32_t>(out, formatID);
    appendLittle<std::uint32_t>(out, channelType);
    appendLittle<std::uint32_t>(out, channels);
    appendLittle<std::uint32_t>(out, sampleRate);
    appendLittle<std::uint32_t>(out, bitsPerSample);
    const std::uint64_t perChannel = channels > 0 ? std::uint64_t(audio.size()) / channels : 0;
    appendLittle<std::uint64_t>(out, sampleCount.value_or(8 * perChannel));
    appendLittle<std::uint32_t>(out, blockSize);
    appendLittle<std::uint32_t>(out, reserved);
    if (fmt > 52)
        out.append(QByteArray(qsizetype(fmt - 52), '\0'));
    out.append("data", 4);
    appendLittle<std::uint64_t>(out, dataChunkSize.value_or(12 + std::uint64_t(audio.size())));
    out.append(audio);
    out.append(trailer);
    return out;
}

} // namespace vesk::test
