/*
 * Reads and rewrites the text entries of a CAF file's info chunks, leaving the audio and the other
 * chunks byte for byte as they were. Reading walks the chunk list and joins the entries of the
 * info chunks; writing merges the payload into those entries and streams the file to the
 * destination with one new info chunk. Whether a write is needed is decided separately, with the
 * same key table and value rules as the write, so the two have to be changed together. Fields the
 * format code has no key for are reported by name instead of being written.
 */
#include "VeskCAFInfo.h"
#include "VeskPositionedCopy.h"

#include "core/VeskMetadataWriterError.h"
#include "VeskPositionedRead.h"
#include "VeskSourceFile.h"

#include "core/VeskPosixCalls.h"
#include "core/VeskTaskContext.h"

#include <QtEndian>

#include <algorithm>
#include <utility>

#include <cerrno>
#include <unistd.h>

namespace vesk::VeskCAFInfo {

namespace {

// Applies to each info chunk's body by itself, not to the sum of them: 16 * 1024 * 1024 is
// 16,777,216 bytes.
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

// Lists the chunks in file order without reading their bodies. The file must start with "caff" and
// version 1 in the next two bytes; the two flag bytes after that are not looked at.
VeskResult<QList<Chunk>> chunks(int descriptor, qint64 size)
{
    auto head = readAt(descriptor, 0, 8, 8, QStringLiteral("CAF header"));
    if (!head)
        return head.error();
    if (!head->startsWith("caff") || qFromBigEndian<quint16>(head->constData() + 4) != 1)
        return malformed("CAF header");
    QList<Chunk> list;
    qint64 position = 8;
    // Every chunk takes at least its 12 header bytes, so the position moves forward each time and
    // the loop ends. The length is compared with what is left rather than added first, which keeps
    // a huge value from overflowing: at position 8 of a 100-byte file, 80 is the largest length
    // accepted.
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

// The body is a big-endian count followed by that many pairs of zero-terminated strings, key
// before value. A body of 10 bytes can hold at most (10 - 4) / 2 = 3 entries. Bytes after the last
// counted entry are ignored.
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
        // A string whose terminator is missing makes the whole chunk malformed, so no partial
        // entry list gets out.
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

// The length field covers the body with its 4 count bytes, but not the 12-byte header. One entry
// "title" = "A" makes a body of 4 + 6 + 2 = 12 bytes and a chunk of 24.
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
    // An absent value means the payload leaves that field alone; a value that is present but has
    // no text to write means its entry is to be removed. The first key in each list is the
    // spelling used for a new entry, and the order of the rows is the order in which new entries
    // are appended.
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

// The first match wins, ignoring case, which agrees with the write: there too the first entry of a
// field is the one that keeps its place. Gives an empty string when no entry matches.
QString currentValue(const Entries& entries, const QString& key)
{
    for (const auto& [entryKey, value] : entries)
        if (entryKey.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// The number, or number and total, a text holds ("3", "03", "3/12").
std::optional<std::pair<int, int>> numbersOf(const QString& text)
{
    const auto [numberText, totalText] = numberAndTotalOf(text);
    bool numberOk = false;
    bool totalOk = totalText.isEmpty();
    const int number = numberText.toInt(&numberOk);
    // A missing total becomes -1, so "3" and "3/12" stay different while "03" and "3" both give 3
    // and -1.
    const int total = totalText.isEmpty() ? -1 : totalText.toInt(&totalOk);
    if (!numberOk || !totalOk)
        return std::nullopt;
    return std::pair{number, total};
}

// Number fields compare by value, so a file holding "03" is not rewritten just to say "3". Text
// that does not parse as numbers matches only when it is identical.
bool sameValue(const QString& held, const QString& written, bool number)
{
    if (held == written)
        return true;
    if (!number)
        return false;
    const auto heldNumbers = numbersOf(held);
    return heldNumbers && heldNumbers == numbersOf(written);
}

} // namespace

// Names what the payload sets but the info chunk has no key for here. A payload without text tags
// can only miss its artwork. The track total is a special case: it has a place in the track number
// entry, and is named only when no number is there to carry it.
QStringList fieldsNotHeld(const VeskTagPayload& payload, const Entries& entries)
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
    if (payload.trackCount
        && !writtenText(numberOfTotal(payload.trackNumber, payload.trackCount, currentValue(entries, kTrackKey))))
        names << QStringLiteral("track count");
    if (writtenText(payload.lyrics))
        names << QStringLiteral("lyrics");
    if (payload.artworkData && !payload.artworkData->isEmpty())
        names << QStringLiteral("artwork");
    return names;
}

// Tells whether the text entries would come out different, so that a needless rewrite can be
// avoided. A payload without text tags changes no entries.
bool writeChanges(const Entries& entries, const VeskTagPayload& payload)
{
    if (!payload.textTags)
        return false;
    for (const auto& [keys, value] : keyValues(payload, currentValue(entries, kTrackKey))) {
        if (!value)
            continue;
        QStringList held;
        for (const auto& [key, text] : entries)
            if (keys.contains(key, Qt::CaseInsensitive))
                held.append(text);
        const std::optional<QString> written = writtenText(value);
        const bool number = keys.first() == QLatin1String("year") || keys.first() == kTrackKey
            || keys.first() == QLatin1String("tempo");
        // Exactly one entry should be held for a value and none for a removal. A file with both
        // "comment" and "comments" counts as changed even if the texts match, because the write
        // would merge them. Testing the size first also keeps first() away from an empty list.
        if (held.size() != (written ? 1 : 0) || (written && !sameValue(held.first(), *written, number)))
            return true;
    }
    return false;
}

std::optional<QString> dateText(const Entries& entries)
{
    // Blank text counts as no date; anything else is returned untrimmed, as the file holds it.
    const QString date = currentValue(entries, QStringLiteral("year"));
    return date.trimmed().isEmpty() ? std::nullopt : std::optional(date);
}

namespace {

// Copies the bytes from `from` up to, but not including, `to`. Stopping short of the end is an
// error, since the output would otherwise hold a chunk shorter than its header says.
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

// Fields the payload leaves unset do not count, so their keys are reported as not managed. Either
// spelling of the comment key matches, in any letter case.
bool isManagedKey(const QString& key, const VeskTagPayload& payload)
{
    if (!payload.textTags)
        return false;
    for (const auto& [keys, value] : keyValues(payload, QString()))
        if (value && keys.contains(key, Qt::CaseInsensitive))
            return true;
    return false;
}

// Entries of several info chunks are joined in file order, duplicates included; a file without
// such a chunk gives an empty list, not an error. One malformed info chunk fails the whole read.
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

// All parsing and checks of the source come before the first byte goes out, so a malformed file is
// refused with the destination untouched. A failure later on, while copying, leaves the
// destination incomplete.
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

    // A field's value takes the place and the key spelling of its first
    // entry; a field the file has no entry for follows the others.
    Entries entries;
    // The file's present track text fills in the half the payload leaves out: "3/10" with a new
    // total of 12 becomes "3/12".
    const auto fields = payload.textTags ? keyValues(payload, currentValue(*old, kTrackKey))
                                         : QList<std::pair<QStringList, std::optional<QString>>>{};
    QList<bool> placed(fields.size(), false);
    for (const auto& entry : *old) {
        qsizetype field = 0;
        // Looks for the field this entry belongs to, skipping fields the payload leaves unset.
        // Running off the end means the entry is carried over as it stands.
        while (field < fields.size()
            && !(fields.at(field).second && fields.at(field).first.contains(entry.first, Qt::CaseInsensitive)))
            ++field;
        if (field == fields.size()) {
            entries.append(entry);
            continue;
        }
        // Later entries of a field already met are dropped. With "comment" = "a", "comments" = "b"
        // and a new comment "c", the result is the single entry "comment" = "c".
        if (std::exchange(placed[field], true))
            continue;
        // No text to write means the entry is left out, which is how a field gets removed.
        if (auto text = writtenText(fields.at(field).second))
            entries.append({entry.first, *text});
    }
    for (qsizetype field = 0; field < fields.size(); ++field)
        if (auto text = writtenText(fields.at(field).second); text && !placed.at(field))
            entries.append({fields.at(field).first.first(), *text});
    const QByteArray info = serializeInfo(entries);

    auto writeBytes = [&](const QByteArray& bytes) {
        return posixcalls::writeAll(destination, bytes.constData(), std::size_t(bytes.size()), destinationPath);
    };
    // The 8 header bytes are copied from the source, so the flags keep their value.
    if (auto head = readAt(source.descriptor(), 0, 8, 8, QStringLiteral("CAF header")); !head)
        return head.error();
    else if (auto written = writeBytes(*head); !written)
        return written.error();
    bool infoWritten = false;
    for (const Chunk& chunk : *list) {
        // The new chunk replaces the first info chunk, or goes just before the audio data if there
        // is none. It cannot simply go at the end: audio data of open length runs to the end of
        // the file and would take it in.
        if (chunk.type == "info" || (chunk.type == "data" && !infoWritten && infoCount == 0)) {
            // A file that had no info chunk and gets no entries stays without one, while a file
            // that had one keeps a chunk even when its last entry is removed.
            if (!infoWritten && (entries.size() > 0 || infoCount > 0))
                if (auto written = writeBytes(info); !written)
                    return written.error();
            // Set even when nothing was written, so the decision is made once; further info chunks
            // are skipped because their entries are already merged.
            infoWritten = true;
            if (chunk.type == "info")
                continue;
        }
        // The range starts at the chunk's header, so type and length are copied unchanged, an open
        // length of -1 included.
        if (auto copied = copyRange(source, chunk.offset, chunk.end, destination, destinationPath); !copied)
            return copied.error();
    }
    // Reported only after the whole file has been written: fields without a place do not stop the
    // others from being saved.
    return fieldsNotHeld(payload, *old);
}

} // namespace vesk::VeskCAFInfo
