#include "VeskCAFInfo.h"
#include "VeskPositionedCopy.h"

#include "core/VeskMetadataWriterError.h"
#include "VeskPositionedRead.h"
#include "VeskSourceFile.h"

#include "core/VeskPosixCalls.h"
#include "core/VeskTaskContext.h"

#include <QtEndian>

#include <algorithm>

#include <cerrno>
#include <unistd.h>

namespace vesk::VeskCAFInfo {

namespace {

constexpr qint64 kMaximumInfoBytes = 16 * 1024 * 1024;

struct Chunk {
    QByteArray type;
    qint64 offset = 0; // of the 12-byte header
    qint64 end = 0;    // after the body
};

VeskError malformed(const char* detail)
{
    return VeskMetadataWriterError::malformedFile(QString::fromLatin1(detail));
}

VeskResult<QList<Chunk>> chunks(int descriptor, qint64 size)
{
    auto head = readAt(descriptor, 0, 8, 8, QStringLiteral("CAF header"));
    if (!head)
        return head.error();
    if (!head->startsWith("caff") || qFromBigEndian<quint16>(head->constData() + 4) != 1)
        return malformed("CAF header");
    QList<Chunk> list;
    qint64 position = 8;
    while (position < size) {
        auto header = readAt(descriptor, position, 12, 12, QStringLiteral("CAF chunk length"));
        if (!header)
            return header.error();
        Chunk chunk;
        chunk.type = header->left(4);
        chunk.offset = position;
        const qint64 length = static_cast<qint64>(bigEndian64At(*header, 4));
        // Only the audio data, when it is the last chunk, may leave its
        // length open (-1) and run to the end of the file.
        if (length == -1 && chunk.type == "data")
            chunk.end = size;
        else if (length < 0 || length > size - position - 12)
            return malformed("CAF chunk length");
        else
            chunk.end = position + 12 + length;
        list.append(chunk);
        position = chunk.end;
    }
    return list;
}

VeskResult<Entries> parseInfo(const QByteArray& body)
{
    if (body.size() < 4)
        return malformed("CAF info chunk");
    const quint32 count = bigEndian32At(body, 0);
    // Each entry takes at least two bytes (two empty strings), so a count
    // the chunk cannot hold is refused before anything is reserved.
    if (count > quint64(body.size() - 4) / 2)
        return malformed("CAF info entry count");
    Entries entries;
    qsizetype position = 4;
    auto nextString = [&](QString& out) {
        const qsizetype end = body.indexOf('\0', position);
        if (end < 0)
            return false;
        out = QString::fromUtf8(body.constData() + position, end - position);
        position = end + 1;
        return true;
    };
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        QString value;
        if (!nextString(key) || !nextString(value))
            return malformed("CAF info entry");
        entries.append({key, value});
    }
    return entries;
}

QByteArray serializeInfo(const Entries& entries)
{
    QByteArray body(4, '\0');
    qToBigEndian<quint32>(quint32(entries.size()), body.data());
    for (const auto& [key, value] : entries) {
        body += key.toUtf8();
        body += '\0';
        body += value.toUtf8();
        body += '\0';
    }
    QByteArray chunk("info");
    QByteArray length(8, '\0');
    qToBigEndian<quint64>(quint64(body.size()), length.data());
    return chunk + length + body;
}

const QString kTrackKey = QStringLiteral("track number");

// The keys a tag write may set, each with the payload's value; "comment" is
// another program's spelling of "comments". The track number carries its
// total ("3/12"), the half the payload leaves taken from `currentTrack`.
QList<std::pair<QStringList, std::optional<QString>>> keyValues(
    const VeskTagPayload& payload, const QString& currentTrack)
{
    return {
        {{QStringLiteral("title")}, payload.title},
        {{QStringLiteral("artist")}, payload.artist},
        {{QStringLiteral("album")}, payload.album},
        {{QStringLiteral("composer")}, payload.composer},
        {{QStringLiteral("lyricist")}, payload.lyricist},
        {{QStringLiteral("genre")}, payload.genre},
        {{QStringLiteral("year")}, decimalTagText(payload.year)},
        {{kTrackKey}, numberOfTotal(payload.trackNumber, payload.trackCount, currentTrack)},
        {{QStringLiteral("tempo")}, decimalTagText(payload.bpm)},
        {{QStringLiteral("comments"), QStringLiteral("comment")}, payload.comment},
    };
}

QString currentValue(const Entries& entries, const QString& key)
{
    for (const auto& [entryKey, value] : entries)
        if (entryKey.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

Entries payloadEntries(const VeskTagPayload& payload, const Entries& old)
{
    Entries entries;
    for (const auto& [keys, value] : keyValues(payload, currentValue(old, kTrackKey)))
        if (auto text = writtenText(value))
            entries.append({keys.first(), *text});
    return entries;
}

QStringList unwritable(const VeskTagPayload& payload, const Entries& written)
{
    QStringList names;
    if (!payload.textTags)
        return payload.artworkData && !payload.artworkData->isEmpty() ? QStringList{QStringLiteral("artwork")}
                                                                       : names;
    if (writtenText(payload.albumArtist))
        names << QStringLiteral("album artist");
    if (payload.discNumber || payload.discCount)
        names << QStringLiteral("disc number");
    // A total goes only after a track number, the payload's or the file's.
    const bool trackWritten = std::any_of(
        written.begin(), written.end(), [](const auto& entry) { return entry.first == kTrackKey; });
    if (payload.trackCount && !trackWritten)
        names << QStringLiteral("track count");
    if (writtenText(payload.lyrics))
        names << QStringLiteral("lyrics");
    if (payload.artworkData && !payload.artworkData->isEmpty())
        names << QStringLiteral("artwork");
    return names;
}

VeskStatus copyRange(const VeskSourceFile& source, qint64 from, qint64 to, int destination, const QString& path)
{
    const VeskResult<qint64> reached = copyPositioned(source, from, destination, path, to);
    if (!reached)
        return reached.error();
    if (*reached < to)
        return malformed("CAF chunk length");
    return {};
}

} // namespace

bool isManagedKey(const QString& key, const VeskTagPayload& payload)
{
    if (!payload.textTags)
        return false;
    for (const auto& [keys, value] : keyValues(payload, QString()))
        if (value && keys.contains(key, Qt::CaseInsensitive))
            return true;
    return false;
}

VeskResult<Entries> read(int descriptor, qint64 size)
{
    auto list = chunks(descriptor, size);
    if (!list)
        return list.error();
    Entries entries;
    for (const Chunk& chunk : *list) {
        if (chunk.type != "info")
            continue;
        auto body = readAt(descriptor, chunk.offset + 12, chunk.end - chunk.offset - 12, kMaximumInfoBytes,
            QStringLiteral("CAF info chunk"));
        if (!body)
            return body.error();
        auto parsed = parseInfo(*body);
        if (!parsed)
            return parsed.error();
        entries += *parsed;
    }
    return entries;
}

VeskResult<QStringList> write(const VeskSourceFile& source, const VeskTagPayload& payload, int destination,
    const QString& destinationPath)
{
    auto list = chunks(source.descriptor(), source.size());
    if (!list)
        return list.error();
    auto old = read(source.descriptor(), source.size());
    if (!old)
        return old.error();
    qsizetype infoCount = 0;
    bool hasData = false;
    for (const Chunk& chunk : *list) {
        infoCount += chunk.type == "info";
        hasData = hasData || chunk.type == "data";
    }
    if (!hasData)
        return malformed("CAF without audio data");

    Entries entries;
    for (const auto& entry : *old)
        if (!isManagedKey(entry.first, payload))
            entries.append(entry);
    const Entries written = payload.textTags ? payloadEntries(payload, *old) : Entries();
    entries += written;
    const QByteArray info = serializeInfo(entries);

    auto writeBytes = [&](const QByteArray& bytes) {
        return posixcalls::writeAll(destination, bytes.constData(), std::size_t(bytes.size()), destinationPath);
    };
    if (auto head = readAt(source.descriptor(), 0, 8, 8, QStringLiteral("CAF header")); !head)
        return head.error();
    else if (auto written = writeBytes(*head); !written)
        return written.error();
    bool infoWritten = false;
    for (const Chunk& chunk : *list) {
        if (chunk.type == "info" || (chunk.type == "data" && !infoWritten && infoCount == 0)) {
            if (!infoWritten && (entries.size() > 0 || infoCount > 0))
                if (auto written = writeBytes(info); !written)
                    return written.error();
            infoWritten = true;
            if (chunk.type == "info")
                continue;
        }
        if (auto copied = copyRange(source, chunk.offset, chunk.end, destination, destinationPath); !copied)
            return copied.error();
    }
    return unwritable(payload, written);
}

} // namespace vesk::VeskCAFInfo
