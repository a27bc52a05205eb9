#include "DffChunks.h"

#include "EndianAppend.h"

namespace vesk::test {

QByteArray dffChunk(const char* id, const QByteArray& payload, std::optional<std::uint64_t> size)
{
    QByteArray out(id, 4);
    appendBig<std::uint64_t>(out, size.value_or(std::uint64_t(payload.size())));
    out.append(payload);
    if (payload.size() % 2 != 0)
        out.append('\0');
    return out;
}

QByteArray dffForm(const QByteArray& chunks, std::optional<std::uint64_t> size)
{
    QByteArray out("FRM8", 4);
    appendBig<std::uint64_t>(out, size.value_or(std::uint64_t(4 + chunks.size())));
    out.append("DSD ", 4);
    out.append(chunks);
    return out;
}

QByteArray dffVersion()
{
    return dffChunk("FVER", QByteArray("\x01\x05\x00\x00", 4));
}

QByteArray dffSoundProperties(const QByteArray& children)
{
    return dffChunk("PROP", QByteArray("SND ", 4) + children);
}

QByteArray dffSampleRate(std::uint32_t rate)
{
    QByteArray payload;
    appendBig<std::uint32_t>(payload, rate);
    return dffChunk("FS  ", payload);
}

QByteArray dffChannels(int channels)
{
    return dffChannels(QList<QByteArray>(channels, QByteArray("CH  ", 4)));
}

QByteArray dffChannels(const QList<QByteArray>& ids)
{
    QByteArray payload;
    appendBig<std::uint16_t>(payload, std::uint16_t(ids.size()));
    for (const QByteArray& id : ids)
        payload.append(id);
    return dffChunk("CHNL", payload);
}

QByteArray dffFile(const QByteArray& audio, int channels, std::uint32_t rate)
{
    return dffForm(dffVersion() + dffSoundProperties(dffSampleRate(rate) + dffChannels(channels))
        + dffChunk("DSD ", audio));
}

} // namespace vesk::test
