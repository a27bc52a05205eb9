/*
 * Turns a row reference into drag bytes and back. mimeData checks a reference before encoding it,
 * and read checks the format before decode examines the bytes, so both directions keep to the same
 * size limit.
 */
#include "ui/playlist/PlaylistRowDrag.h"

#include <QMimeData>

namespace vesk {

// Index 3 with id "a" becomes the three bytes "3", line feed, "a".
QByteArray PlaylistRowDrag::encode(const PlaylistTrackReference& reference)
{
    return QByteArray::number(reference.index) + '\n' + reference.trackID.toUtf8();
}

std::optional<PlaylistTrackReference> PlaylistRowDrag::decode(const QByteArray& payload)
{
    if (payload.size() > kMaxPayloadBytes)
        return std::nullopt;
    const qsizetype lineFeed = payload.indexOf('\n');
    // Covers a missing line feed (-1) and an empty index (0). At most 18 digits stay below 10^18,
    // so the sum below cannot overflow a 64-bit qsizetype.
    if (lineFeed <= 0 || lineFeed > kMaxIndexDigits)
        return std::nullopt;
    qsizetype index = 0;
    for (qsizetype i = 0; i < lineFeed; ++i) {
        const char digit = payload[i];
        if (digit < '0' || digit > '9')
            return std::nullopt;
        // For "42" the value goes from 0 to 4 to 42.
        index = index * 10 + (digit - '0');
    }
    return PlaylistTrackReference{index, QString::fromUtf8(payload.mid(lineFeed + 1))};
}

std::unique_ptr<QMimeData> PlaylistRowDrag::mimeData(const PlaylistTrackReference& reference)
{
    if (reference.index < 0 || reference.trackID.isEmpty())
        return nullptr;
    const QByteArray payload = encode(reference);
    if (payload.size() > kMaxPayloadBytes)
        return nullptr;
    auto data = std::make_unique<QMimeData>();
    data->setData(kMimeType, payload);
    return data;
}

std::optional<PlaylistTrackReference> PlaylistRowDrag::read(const QMimeData& data)
{
    if (!data.hasFormat(kMimeType))
        return std::nullopt;
    return decode(data.data(kMimeType));
}

} // namespace vesk
