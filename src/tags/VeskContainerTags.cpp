#include "VeskContainerTags.h"
#include "VeskPositionedCopy.h"

#include "core/VeskMetadataWriterError.h"
#include "VeskCAFInfo.h"
#include "VeskChunkTags.h"
#include "VeskID3FrameMeaning.h"
#include "VeskID3TagEdit.h"
#include "VeskID3v2Tag.h"
#include "VeskImageInfo.h"
#include "VeskMP4ItemList.h"
#include "VeskMP4ItemMeaning.h"
#include "VeskSourceFile.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskPosixCalls.h"
#include "core/VeskStagingFileLock.h"
#include "core/VeskTaskContext.h"
#include "core/VeskUuid.h"
#include "platform/ffmpeg/FfmpegPacketDigest.h"
#include "platform/taglib/VeskTagLibContainer.h"
#include "platform/taglib/VeskTagLibMetadataItems.h"

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <tuple>
#include <unistd.h>

namespace vesk {

namespace {


enum class Kind { mp4, wave, aiff, caf };

std::optional<Kind> kindOf(const QString& extension)
{
    if (extension == QLatin1String("m4a") || extension == QLatin1String("mp4") || extension == QLatin1String("mov"))
        return Kind::mp4;
    if (extension == QLatin1String("wav"))
        return Kind::wave;
    if (extension == QLatin1String("aif") || extension == QLatin1String("aiff"))
        return Kind::aiff;
    if (extension == QLatin1String("caf"))
        return Kind::caf;
    return std::nullopt;
}

const char* demuxerName(Kind kind)
{
    switch (kind) {
    case Kind::mp4:
        return "mov";
    case Kind::wave:
        return "wav";
    case Kind::aiff:
        return "aiff";
    case Kind::caf:
        return "caf";
    }
    return "";
}

// ---- MP4 -------------------------------------------------------------------

const QString kLyricistItem = QStringLiteral("----:com.apple.iTunes:LYRICIST");
const QString kTrackItem = QStringLiteral("trkn");
const QString kDiscItem = QStringLiteral("disk");

// The text items a tag write may set, each with the payload's value.
QList<std::pair<QString, std::optional<QString>>> mp4Texts(const VeskTagPayload& payload)
{
    return {
        {QStringLiteral("\u00A9nam"), payload.title},
        {QStringLiteral("\u00A9ART"), payload.artist},
        {QStringLiteral("aART"), payload.albumArtist},
        {QStringLiteral("\u00A9alb"), payload.album},
        {QStringLiteral("\u00A9gen"), payload.genre},
        {QStringLiteral("\u00A9wrt"), payload.composer},
        {kLyricistItem, payload.lyricist},
        {QStringLiteral("\u00A9day"), decimalTagText(payload.year)},
        {QStringLiteral("\u00A9cmt"), payload.comment},
        {QStringLiteral("\u00A9lyr"), payload.lyrics},
    };
}

// Every item key that holds a value of a field the payload sets; "gnre" (a
// genre by number) goes with the text genre so that no second genre stays
// beside a new one.
QStringList managedMP4Keys(const VeskTagPayload& payload)
{
    QStringList keys;
    if (payload.textTags) {
        for (const auto& [key, value] : mp4Texts(payload))
            if (value)
                keys << key;
        if (payload.genre)
            keys << QStringLiteral("gnre");
        if (payload.trackNumber || payload.trackCount)
            keys << kTrackItem;
        if (payload.discNumber || payload.discCount)
            keys << kDiscItem;
        if (payload.bpm)
            keys << QStringLiteral("tmpo");
    }
    if (payload.artworkData)
        keys << QStringLiteral("covr");
    return keys;
}

// A number and its total share one item: the half the payload leaves keeps
// the file's value.
void setMP4Pair(VeskTagLibContainer& file, const QString& key, std::optional<int> number, std::optional<int> total,
    std::pair<int, int> current)
{
    if (number || total)
        file.setMP4NumberPair(key, number.value_or(current.first), total.value_or(current.second));
}

void editMP4(VeskTagLibContainer& file, const VeskTagPayload& payload)
{
    const std::pair<int, int> track = file.mp4NumberPair(kTrackItem);
    const std::pair<int, int> disc = file.mp4NumberPair(kDiscItem);
    for (const QString& key : managedMP4Keys(payload))
        file.removeMP4Item(key);
    if (payload.textTags) {
        for (const auto& [key, value] : mp4Texts(payload))
            if (auto text = writtenText(value))
                file.setMP4Text(key, *text);
        setMP4Pair(file, kTrackItem, payload.trackNumber, payload.trackCount, track);
        setMP4Pair(file, kDiscItem, payload.discNumber, payload.discCount, disc);
        if (payload.bpm)
            file.setMP4Number(QStringLiteral("tmpo"), *payload.bpm);
    }
    if (payload.artworkData && !payload.artworkData->isEmpty())
        file.setMP4Pictures({*payload.artworkData});
}

// What `items` say (see comparableMP4Item), in a fixed order.
QList<VeskMP4Item> sortedByMeaning(const QList<VeskMP4Item>& items)
{
    QList<VeskMP4Item> meaning;
    for (const VeskMP4Item& item : items)
        meaning.append(comparableMP4Item(item));
    std::sort(meaning.begin(), meaning.end(), [](const VeskMP4Item& a, const VeskMP4Item& b) {
        return a.key != b.key ? a.key < b.key : a.atom < b.atom;
    });
    return meaning;
}

// The items a write must keep, by what they say: the library's save may lay
// an item out anew or turn a numbered genre into its name without losing it.
QList<VeskMP4Item> unmanagedMP4Items(const QList<VeskMP4Item>& items, const VeskTagPayload& payload)
{
    QList<QByteArray> managed;
    for (const QString& key : managedMP4Keys(payload))
        managed.append(key.toLatin1());
    QList<VeskMP4Item> kept;
    for (const VeskMP4Item& item : items)
        if (!managed.contains(item.key))
            kept.append(item);
    return sortedByMeaning(kept);
}

// ---- ID3v2 chunk (WAVE, AIFF) ----------------------------------------------

// The INFO list fields that hold the same meaning as the payload's values,
// with the index of that value in infoValues.
const std::pair<const char*, int> kInfoFields[] = {
    {"INAM", 0}, {"IART", 1}, {"IPRD", 2}, {"IGNR", 3}, {"ICMT", 4}, {"ICRD", 5}, {"IPRT", 6}};
// Another field that readers take for the track number; written only where
// a file already has it, and never left behind with an old number.
const QByteArray kInfoTrackAlias("ITRK");
constexpr int kInfoTrackIndex = 6;

// An AIFF file's own text chunks that hold the payload's values; like the
// INFO list, written only where the file has them, so that no old value
// stays beside the new one.
const std::pair<const char*, int> kAIFFTextChunks[] = {{"NAME", 0}, {"AUTH", 1}, {"ANNO", 4}};

// The values in the order the INFO list and text chunk tables index; absent
// where the payload leaves the field. These fields hold a number alone,
// without its total.
std::array<std::optional<QString>, 7> infoValues(const VeskTagPayload& payload)
{
    return {payload.title, payload.artist, payload.album, payload.genre, payload.comment,
        decimalTagText(payload.year), decimalTagText(payload.trackNumber)};
}

// How a write goes into a WAVE or AIFF file. Every value it sets goes into
// the other forms the file holds (the INFO list, the AIFF text chunks) where
// they can take it; `id3` is what goes into its ID3 chunk besides (made when
// it has none), absent when nothing does: a value the file keeps in its
// other forms alone stays there alone. An ID3 chunk made for a file read by
// its INFO list carries the list's values too, which the list keeps as it
// has them. `commentForms`: the forms the ID3 chunk keeps its comment in.
struct ChunkWrite {
    std::optional<VeskTagPayload> id3;
    VeskID3CommentForms commentForms;
};

void editID3Frames(VeskTagLibContainer& file, const VeskTagPayload& payload, const VeskID3CommentForms& commentForms)
{
    if (payload.textTags) {
        // A track's total that only the INFO list holds stays with it.
        QString track = file.id3Text("TRCK");
        const auto info = infoListFields(file.infoList());
        for (const QByteArray& id : {QByteArray("IPRT"), kInfoTrackAlias})
            for (const auto& [field, value] : info ? *info : QList<QPair<QByteArray, QByteArray>>{})
                if (track.isEmpty() && field == id)
                    track = infoFieldText(value);
        const auto texts = id3TextValues(payload, track, file.id3Text("TPOS"));
        for (const auto& [id, value] : texts) {
            if (!value)
                continue;
            for (const QByteArray& alias : id3FramesMeaning(id))
                file.removeID3Frames(alias);
            if (auto text = writtenText(value))
                file.addID3Text(QByteArray(id), *text);
        }
        if (payload.comment) {
            file.removeID3Frames("COMM", true);
            file.removeID3UserTexts(QStringLiteral("comment"));
            if (auto comment = writtenText(payload.comment)) {
                if (commentForms.comment)
                    file.addID3Comment(*comment);
                if (commentForms.userTextDescription)
                    file.addID3UserText(*commentForms.userTextDescription, *comment);
            }
        }
        if (payload.lyrics) {
            file.removeID3Frames("USLT", true);
            if (auto lyrics = writtenText(payload.lyrics))
                file.addID3Lyrics(*lyrics);
        }
    }
    if (payload.artworkData) {
        file.removeID3Frames("APIC");
        if (!payload.artworkData->isEmpty())
            file.addID3Picture(*payload.artworkData, VeskImageInfo::sniffMimeType(*payload.artworkData));
    }
}

void editID3(VeskTagLibContainer& file, const VeskTagPayload& payload, const ChunkWrite& how)
{
    if (how.id3)
        editID3Frames(file, *how.id3, how.commentForms);
    if (payload.textTags) {
        const auto values = infoValues(payload);
        if (file.hasInfoList()) {
            // The fields the write sets are written anew, the others kept
            // as their tools wrote them.
            const QByteArray before = file.infoList();
            QByteArray list = before;
            for (const auto& [id, index] : kInfoFields)
                if (values[index])
                    list = infoListWithField(list, QByteArray(id), writtenText(values[index]).value_or(QString()));
            const auto fields = infoListFields(before);
            auto isAlias = [](const auto& field) { return field.first == kInfoTrackAlias; };
            if (values[kInfoTrackIndex] && fields && std::any_of(fields->begin(), fields->end(), isAlias))
                list = infoListWithField(list, kInfoTrackAlias, writtenText(values[kInfoTrackIndex]).value_or(QString()));
            if (list != before)
                file.setInfoList(list);
        }
        for (const auto& [id, index] : kAIFFTextChunks)
            if (values[index] && file.hasTextChunk(QByteArray(id)))
                file.setTextChunk(QByteArray(id), writtenText(values[index]).value_or(QString()));
    }
}

// The frames a write must keep, by what they say in ID3v2.4, the version the
// library saves: its save turns v2.3 frames into their v2.4 forms.
QList<VeskID3Frame> unmanagedFrames(const QList<VeskID3Frame>& frames, int version, const VeskTagPayload& payload)
{
    const VeskID3TextValues texts = id3TextValuesOver(payload, frames);
    QList<VeskID3Frame> unmanaged;
    for (const VeskID3Frame& frame : frames)
        if (!isReplacedByWrite(frame, payload, texts))
            unmanaged.append(frame);
    return id3FramesSortedByMeaning(unmanaged, version);
}

QList<QPair<QByteArray, QByteArray>> unmanagedTextChunks(
    QList<QPair<QByteArray, QByteArray>> chunks, const VeskTagPayload& payload)
{
    const auto values = infoValues(payload);
    chunks.removeIf([&](const QPair<QByteArray, QByteArray>& chunk) {
        return chunk.second.isEmpty()
            || (payload.textTags
                && std::any_of(std::begin(kAIFFTextChunks), std::end(kAIFFTextChunks), [&](const auto& managed) {
                       return chunk.first == managed.first && values[managed.second].has_value();
                   }));
    });
    std::sort(chunks.begin(), chunks.end());
    return chunks;
}

QList<QPair<QByteArray, QByteArray>> unmanagedInfo(
    QList<QPair<QByteArray, QByteArray>> fields, const VeskTagPayload& payload)
{
    const auto values = infoValues(payload);
    // An empty field says nothing; the library's save leaves it out.
    fields.removeIf([&](const QPair<QByteArray, QByteArray>& field) {
        if (field.second.isEmpty())
            return true;
        if (!payload.textTags)
            return false;
        if (field.first == kInfoTrackAlias)
            return values[kInfoTrackIndex].has_value();
        return std::any_of(std::begin(kInfoFields), std::end(kInfoFields),
            [&](const auto& info) { return field.first == info.first && values[info.second].has_value(); });
    });
    std::sort(fields.begin(), fields.end());
    return fields;
}

// ---- Values the file holds already -----------------------------------------

using TextField = std::optional<QString> VeskTagPayload::*;
using NumberField = std::optional<int> VeskTagPayload::*;

// One field a write may set; a number and its total go together, as the
// formats keep them in one item.
struct Field {
    TextField text = nullptr;
    NumberField number = nullptr;
    NumberField total = nullptr;
    bool artwork = false;
};

constexpr Field kFields[] = {
    {&VeskTagPayload::title},
    {&VeskTagPayload::artist},
    {&VeskTagPayload::albumArtist},
    {&VeskTagPayload::album},
    {&VeskTagPayload::genre},
    {&VeskTagPayload::composer},
    {&VeskTagPayload::lyricist},
    {&VeskTagPayload::comment},
    {&VeskTagPayload::lyrics},
    {nullptr, &VeskTagPayload::year},
    {nullptr, &VeskTagPayload::trackNumber, &VeskTagPayload::trackCount},
    {nullptr, &VeskTagPayload::discNumber, &VeskTagPayload::discCount},
    {nullptr, &VeskTagPayload::bpm},
    {nullptr, nullptr, nullptr, true},
};

// The part of `payload` that sets `field` and nothing else.
VeskTagPayload partSetting(const VeskTagPayload& payload, const Field& field)
{
    VeskTagPayload part;
    part.textTags = payload.textTags;
    if (field.text)
        part.*field.text = payload.*field.text;
    for (NumberField number : {field.number, field.total})
        if (number)
            part.*number = payload.*number;
    if (field.artwork)
        part.artworkData = payload.artworkData;
    return part;
}

void leaveAlone(VeskTagPayload& payload, const Field& field)
{
    if (field.text)
        (payload.*field.text).reset();
    for (NumberField number : {field.number, field.total})
        if (number)
            (payload.*number).reset();
    if (field.artwork)
        payload.artworkData.reset();
}

// `payload` with the fields besides that `other` sets, as `other` sets them.
VeskTagPayload withFieldsOf(VeskTagPayload payload, const VeskTagPayload& other)
{
    for (const Field& field : kFields) {
        if (setsAnyValue(partSetting(payload, field)))
            continue;
        if (field.text)
            payload.*field.text = other.*field.text;
        for (NumberField number : {field.number, field.total})
            if (number)
                payload.*number = other.*number;
        if (field.artwork)
            payload.artworkData = other.artworkData;
    }
    return payload;
}

QByteArray bigEndian16(int value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian<quint16>(quint16(value), bytes.data());
    return bytes;
}

// A track or disc item's number and total; 0 and 0 when absent.
std::pair<int, int> mp4PairOf(const QList<VeskMP4Item>& items, const QByteArray& key)
{
    for (const VeskMP4Item& item : items) {
        if (item.key != key)
            continue;
        const auto data = mp4DataAtoms(item);
        if (!data || data->isEmpty() || data->first().value.size() < 6)
            return {0, 0};
        const QByteArray& value = data->first().value;
        return {qFromBigEndian<quint16>(value.constData() + 2), qFromBigEndian<quint16>(value.constData() + 4)};
    }
    return {0, 0};
}

// The items editMP4 leaves for the text and number fields `part` sets.
QList<VeskMP4Item> writtenMP4Items(const QList<VeskMP4Item>& items, const VeskTagPayload& part)
{
    constexpr quint32 kText = 1;
    constexpr quint32 kInteger = 21;
    QList<VeskMP4Item> written;
    if (!part.textTags)
        return written;
    for (const auto& [key, value] : mp4Texts(part))
        if (auto text = writtenText(value))
            written.append(makeMP4Item(key.toLatin1(), {{kText, text->toUtf8()}}));
    for (const auto& [key, number, total] : {std::tuple{kTrackItem, part.trackNumber, part.trackCount},
             std::tuple{kDiscItem, part.discNumber, part.discCount}}) {
        if (!number && !total)
            continue;
        const QByteArray name = key.toLatin1();
        const auto current = mp4PairOf(items, name);
        written.append(makeMP4Item(name, {{0, bigEndian16(0) + bigEndian16(number.value_or(current.first))
                                                 + bigEndian16(total.value_or(current.second)) + bigEndian16(0)}}));
    }
    if (part.bpm)
        written.append(makeMP4Item("tmpo", {{kInteger, bigEndian16(*part.bpm)}}));
    return written;
}

// Whether writing `part` changes what the file's items say. A cover is the
// same when the file holds that image and no other, whatever kind of image
// its item calls it.
bool mp4WriteChanges(const QList<VeskMP4Item>& items, const VeskTagPayload& part)
{
    QList<QByteArray> keys;
    for (const QString& key : managedMP4Keys(part))
        keys.append(key.toLatin1());
    QList<QByteArray> pictures;
    QList<VeskMP4Item> before;
    for (const VeskMP4Item& item : items) {
        if (item.key == "covr" && part.artworkData) {
            const auto data = mp4DataAtoms(item);
            if (!data)
                return true;
            for (const VeskMP4Data& picture : *data)
                pictures.append(picture.value);
        } else if (keys.contains(item.key)) {
            before.append(item);
        }
    }
    if (part.artworkData && pictures != (part.artworkData->isEmpty() ? QList<QByteArray>{} : QList{*part.artworkData}))
        return true;
    return sortedByMeaning(before) != sortedByMeaning(writtenMP4Items(items, part));
}

// The whole number a text starts with (after blanks and a sign): a date
// holds its year, "03" and "3/12" the number 3.
std::optional<int> leadingNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype end = trimmed.startsWith(u'-') || trimmed.startsWith(u'+') ? 1 : 0;
    while (end < trimmed.size() && trimmed.at(end).isDigit())
        ++end;
    bool ok = false;
    const int number = trimmed.left(end).toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// Whether writing `part` changes the INFO list: a field of its meaning that
// says something else (one holding a number says its number). Readers read
// the list for what it holds when the file has no ID3 tag: then (`readFirst`)
// a field the write would add is a change too; else a value goes into the
// list only beside a change the ID3 chunk needs anyway.
bool infoWriteChanges(const QList<QPair<QByteArray, QByteArray>>& fields, const VeskTagPayload& part, bool readFirst)
{
    const auto values = infoValues(part);
    auto changes = [&](const QByteArray& id, int index, bool mayLack) {
        const std::optional<QString> text = writtenText(values[index]);
        bool held = false;
        for (const auto& [fieldID, stored] : fields) {
            if (fieldID != id || stored.isEmpty())
                continue;
            held = true;
            const QString storedText = infoFieldText(stored);
            const bool same = text
                && (index >= 5 ? leadingNumber(storedText) && leadingNumber(storedText) == leadingNumber(*text)
                               : storedText == *text);
            if (!same)
                return true;
        }
        return text && !held && !mayLack;
    };
    for (const auto& [id, index] : kInfoFields)
        if (values[index] && changes(QByteArray(id), index, !readFirst))
            return true;
    return values[kInfoTrackIndex] && changes(kInfoTrackAlias, kInfoTrackIndex, true);
}

// Whether writing `part` changes an AIFF file's text chunks, which a write
// touches only where the file has them.
bool textChunkWriteChanges(const QList<QPair<QByteArray, QByteArray>>& chunks, const VeskTagPayload& part)
{
    const auto values = infoValues(part);
    for (const auto& [id, index] : kAIFFTextChunks) {
        if (!values[index])
            continue;
        QList<QByteArray> held;
        for (const auto& [chunkID, body] : chunks) {
            if (chunkID != id)
                continue;
            QByteArray text = body;
            while (text.endsWith('\0'))
                text.chop(1);
            held.append(text);
        }
        const std::optional<QString> text = writtenText(values[index]);
        if (!held.isEmpty() && held != (text ? QList{text->toUtf8()} : QList<QByteArray>{}))
            return true;
    }
    return false;
}

// Whether an ID3 chunk's `frames` hold a value of a field `payload` sets:
// frames its write would replace.
bool id3HoldsAField(const QList<VeskID3Frame>& frames, const VeskTagPayload& payload)
{
    const VeskID3TextValues texts = id3TextValuesOver(payload, frames);
    return std::any_of(frames.begin(), frames.end(),
        [&](const VeskID3Frame& frame) { return isReplacedByWrite(frame, payload, texts); });
}

// Whether an ID3 chunk holds any value a tag write sets, rather than only
// pictures or frames no write touches (the artwork batch gives a file read
// by its INFO list or text chunks a chunk holding its cover alone).
bool id3HoldsTexts(const QList<VeskID3Frame>& frames)
{
    VeskTagPayload everyField;
    for (const Field& field : kFields) {
        if (field.text)
            everyField.*field.text = QString();
        for (NumberField number : {field.number, field.total})
            if (number)
                everyField.*number = 0;
    }
    return id3HoldsAField(frames, everyField);
}

// Whether the INFO list has a field, not empty, for each value `part` sets.
bool infoHoldsFields(const QList<QPair<QByteArray, QByteArray>>& fields, const VeskTagPayload& part)
{
    const auto values = infoValues(part);
    auto has = [&](const QByteArray& id) {
        return std::any_of(fields.begin(), fields.end(),
            [&](const auto& field) { return field.first == id && !field.second.isEmpty(); });
    };
    for (const auto& [id, index] : kInfoFields)
        if (values[index] && !has(QByteArray(id)) && !(index == kInfoTrackIndex && has(kInfoTrackAlias)))
            return false;
    return true;
}

// Whether `part` is read from, and written to, the forms a WAVE or AIFF file
// holds besides its ID3 chunk (its INFO list; its text chunks) alone: they
// can hold every value it sets, its ID3 chunk holds none of them, and the
// file keeps them there. A WAVE file's list takes any value it has a field
// for, where it holds that field or the ID3 chunk holds no values of a
// write (none at all, or the cover alone); an AIFF file's chunks take only
// the ones it has. Values are so compared and written where the file keeps
// them, whether that is the ID3 chunk, the other forms or some of each.
bool heldByOtherForms(const VeskChunkTags& tags, Kind kind, const VeskTagPayload& part)
{
    if (!part.textTags || part.artworkData || part.trackCount || id3HoldsAField(tags.id3Frames, part))
        return false;
    VeskTagPayload rest = part;
    for (TextField text : {&VeskTagPayload::title, &VeskTagPayload::artist, &VeskTagPayload::album,
             &VeskTagPayload::genre, &VeskTagPayload::comment})
        (rest.*text).reset();
    rest.year.reset();
    rest.trackNumber.reset();
    const auto values = infoValues(part);
    const auto isSet = [](const auto& value) { return value.has_value(); };
    if (setsAnyValue(rest) || std::none_of(values.begin(), values.end(), isSet))
        return false;
    if (kind == Kind::wave)
        return !tags.infoFields.isEmpty()
            && (infoHoldsFields(tags.infoFields, part) || !id3HoldsTexts(tags.id3Frames));
    for (qsizetype index = 0; index < qsizetype(values.size()); ++index) {
        if (!values[index])
            continue;
        const bool held = std::any_of(std::begin(kAIFFTextChunks), std::end(kAIFFTextChunks), [&](const auto& chunk) {
            return chunk.second == index
                && std::any_of(tags.textChunks.begin(), tags.textChunks.end(),
                    [&](const auto& present) { return present.first == chunk.first; });
        });
        if (!held)
            return false;
    }
    return true;
}

// Whether writing `part` changes a WAVE or AIFF file's tags. With
// `otherFormsMayStandIn`, a value the file keeps in its other forms alone
// is read there (see heldByOtherForms), since it is written there alone.
// A value its ID3 chunk holds is read from that chunk alone, whatever the
// INFO list or a text chunk says of it (other tools may have left another
// value there): the same value is then no edit, and neither form is written.
bool chunkWriteChanges(const VeskChunkTags& tags, Kind kind, const VeskTagPayload& part, bool otherFormsMayStandIn)
{
    if (otherFormsMayStandIn && heldByOtherForms(tags, kind, part))
        return kind == Kind::wave ? infoWriteChanges(tags.infoFields, part, true)
                                  : textChunkWriteChanges(tags.textChunks, part);
    if (!id3WriteChangesNothing(tags.id3Frames, tags.id3Version, part))
        return true;
    if (id3HoldsAField(tags.id3Frames, part))
        return false;
    if (kind == Kind::wave)
        return infoWriteChanges(tags.infoFields, part, false);
    return textChunkWriteChanges(tags.textChunks, part);
}

// A write's payload, without the fields that would change nothing a reader
// finds in the file, and how a WAVE or AIFF file takes it.
struct WritePlan {
    VeskTagPayload payload;
    ChunkWrite chunk;
};

// `payload` without the fields whose writing would change nothing a reader
// finds in the file: each is left as the file has it, so that writing back
// what was read leaves the file untouched. What is left goes into the forms
// the file holds.
VeskResult<WritePlan> withoutHeldFields(Kind kind, const VeskSourceFile& source, const VeskTagPayload& payload)
{
    auto leaveHeld = [&payload](const auto& changes) {
        VeskTagPayload left = payload;
        for (const Field& field : kFields) {
            const VeskTagPayload part = partSetting(payload, field);
            if (setsAnyValue(part) && !changes(part))
                leaveAlone(left, field);
        }
        return left;
    };
    WritePlan plan;
    if (kind == Kind::mp4) {
        auto items = readMP4Items(source.descriptor(), source.size());
        if (!items)
            return items.error();
        plan.payload = leaveHeld([&](const VeskTagPayload& part) { return mp4WriteChanges(*items, part); });
        return plan;
    }
    if (kind == Kind::caf) {
        auto entries = VeskCAFInfo::read(source.descriptor(), source.size());
        if (!entries)
            return entries.error();
        plan.payload = leaveHeld([&](const VeskTagPayload& part) { return VeskCAFInfo::writeChanges(*entries, part); });
        return plan;
    }
    auto tags = readChunkTags(source.descriptor(), source.size());
    if (!tags)
        return tags.error();
    plan.chunk.commentForms = id3CommentForms(tags->id3Frames);
    plan.payload = leaveHeld([&](const VeskTagPayload& part) { return chunkWriteChanges(*tags, kind, part, true); });
    // The ID3 chunk takes the values the other forms do not keep alone; a
    // file without ID3 frames gains one only for such a value.
    VeskTagPayload id3 = plan.payload;
    bool id3Changes = false;
    for (const Field& field : kFields) {
        const VeskTagPayload part = partSetting(plan.payload, field);
        if (!setsAnyValue(part))
            continue;
        if (heldByOtherForms(*tags, kind, part))
            leaveAlone(id3, field);
        else
            id3Changes = true;
    }
    if (!id3Changes)
        return plan;
    // A new chunk is then what readers read of a WAVE file: it carries the
    // INFO list's values too. A chunk the file holds already (its cover,
    // say) is left to hold what it holds.
    if (tags->id3Frames.isEmpty() && kind == Kind::wave && !tags->infoFields.isEmpty())
        id3 = leaveHeld([&](const VeskTagPayload& part) { return chunkWriteChanges(*tags, kind, part, false); });
    plan.chunk.id3 = std::move(id3);
    return plan;
}

// ---- The copy and its checks -----------------------------------------------

VeskStatus copyWhole(const VeskSourceFile& source, int destination, const QString& path)
{
    const VeskResult<qint64> reached = copyPositioned(source, 0, destination, path);
    if (!reached)
        return reached.error();
    if (*reached != source.size())
        return VeskMetadataWriterError::exportFailed(QStringLiteral("the file changed while it was copied"));
    return {};
}

VeskTagLibContainer::Format tagLibFormat(Kind kind)
{
    return kind == Kind::mp4 ? VeskTagLibContainer::Format::mp4
        : kind == Kind::wave ? VeskTagLibContainer::Format::wave
                             : VeskTagLibContainer::Format::aiff;
}

// What must survive a write: the unmanaged items, read by our own readers.
struct KeptItems {
    QList<VeskMP4Item> mp4;
    QList<VeskID3Frame> id3;
    QList<QPair<QByteArray, QByteArray>> info;
    QList<QPair<QByteArray, QByteArray>> text;
    VeskCAFInfo::Entries caf;
    friend bool operator==(const KeptItems&, const KeptItems&) = default;
};

VeskResult<KeptItems> keptItems(Kind kind, int descriptor, qint64 size, const VeskTagPayload& payload)
{
    KeptItems kept;
    switch (kind) {
    case Kind::mp4: {
        auto items = readMP4Items(descriptor, size);
        if (!items)
            return items.error();
        kept.mp4 = unmanagedMP4Items(*items, payload);
        break;
    }
    case Kind::wave:
    case Kind::aiff: {
        auto tags = readChunkTags(descriptor, size);
        if (!tags)
            return tags.error();
        kept.id3 = unmanagedFrames(tags->id3Frames, tags->id3Version, payload);
        kept.info = unmanagedInfo(tags->infoFields, payload);
        kept.text = unmanagedTextChunks(tags->textChunks, payload);
        break;
    }
    case Kind::caf: {
        auto entries = VeskCAFInfo::read(descriptor, size);
        if (!entries)
            return entries.error();
        for (const auto& entry : *entries)
            if (!VeskCAFInfo::isManagedKey(entry.first, payload))
                kept.caf.append(entry);
        break;
    }
    }
    return kept;
}

VeskStatus verifyCopy(Kind kind, const VeskSourceFile& source, const QString& staged, const KeptItems& before,
    const VeskTagPayload& payload)
{
    auto opened = VeskAtomicPersistence::openRegularFile(staged);
    if (!opened || opened->size < 1) {
        if (opened)
            ::close(opened->descriptor);
        return VeskMetadataWriterError::exportFailed(QStringLiteral("the copy is empty or unsafe"));
    }
    auto after = keptItems(kind, opened->descriptor, opened->size, payload);
    ::close(opened->descriptor);
    if (!after) {
        if (after.error().isCancelled())
            return after.error();
        return VeskMetadataWriterError::exportFailed(QStringLiteral("the copy\u2019s tags could not be read back"));
    }
    if (!(*after == before))
        return VeskMetadataWriterError::exportFailed(QStringLiteral("items the write does not manage were not kept"));

    auto oldAudio = audioPacketDigest(source.path(), demuxerName(kind));
    auto newAudio = audioPacketDigest(staged, demuxerName(kind));
    if (!oldAudio || !newAudio) {
        const VeskError& error = !oldAudio ? oldAudio.error() : newAudio.error();
        if (error.isCancelled())
            return error;
        return VeskMetadataWriterError::exportFailed(QStringLiteral("the audio could not be compared"));
    }
    if (!(*oldAudio == *newAudio) || oldAudio->packetCount == 0)
        return VeskMetadataWriterError::exportFailed(QStringLiteral("the audio of the copy differs"));
    return {};
}

QString stagingPath(const QString& path)
{
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.vesk-export-") + makeUuidString() + QLatin1Char('.') + info.suffix().left(32);
}

// The text of an ID3 chunk's comment when a write of `text` would change its
// form (its language, say); none when the chunk's comments say just what
// that write would make them say, in the forms the chunk keeps them.
std::optional<QString> commentInAnotherForm(const VeskChunkTags& tags, const QString& text)
{
    if (framesByMeaning(id3CommentFramesOf(tags.id3Frames), tags.id3Version)
        == framesByMeaning(id3CommentFrames(id3CommentForms(tags.id3Frames), text), 4))
        return std::nullopt;
    return id3CommentText(tags.id3Frames);
}

// The first non-blank value the library's tag reader gives the item `key`.
std::optional<QString> readValue(const VeskTagLibMetadataItems& items, const QString& key)
{
    for (const VeskMetadataItem& item : items.all)
        if (item.key == key && item.stringValue && !item.stringValue->trimmed().isEmpty())
            return item.stringValue;
    return std::nullopt;
}

} // namespace

bool isContainerExtension(const QString& extension)
{
    return kindOf(extension).has_value();
}

VeskResult<QStringList> writeContainerTags(
    const QString& path, const VeskTagPayload& requested, const VeskBeforeReplacing& beforeReplacing)
{
    const auto kind = kindOf(QFileInfo(path).suffix().toLower());
    if (!kind)
        return VeskMetadataWriterError::unsupportedFormat(QFileInfo(path).suffix().toUpper());
    // A write of pictures alone has nothing to put into a CAF file; saying
    // so is better than rewriting it and reporting artwork as embedded.
    if (*kind == Kind::caf && !requested.textTags)
        return VeskMetadataWriterError::unsupportedFormat(QStringLiteral("artwork in CAF files"));
    auto source = VeskSourceFile::open(path);
    if (!source)
        return source.error();
    if (source->size() <= 0)
        return VeskMetadataWriterError::malformedFile(QStringLiteral("empty file"));
    // A CAF file's entries, read by our own reader (TagLib reads none).
    std::optional<VeskCAFInfo::Entries> cafEntries;
    if (*kind == Kind::caf) {
        auto entries = VeskCAFInfo::read(source->descriptor(), source->size());
        if (!entries)
            return entries.error();
        cafEntries = std::move(*entries);
    }
    // The date as the library reads it back (a CAF file's as it holds it),
    // and an ID3 chunk's comment (MP4 and CAF comments have no language or
    // description to lose): values the file holds already are left as the
    // file has them.
    VeskTagPayload payload = requested;
    if (payload.textTags && (payload.year || payload.comment)) {
        std::optional<QString> comment;
        if (*kind != Kind::mp4 && *kind != Kind::caf && payload.comment)
            if (auto tags = readChunkTags(source->descriptor(), source->size()))
                comment = commentInAnotherForm(*tags, *payload.comment);
        const std::optional<QString> date = cafEntries
            ? VeskCAFInfo::dateText(*cafEntries)
            : readValue(veskReadTagLibMetadataItems(source->path()), QStringLiteral("date"));
        payload = withoutUnchangedValues(payload, date, comment);
    }
    ChunkWrite how;
    if (setsAnyValue(payload)) {
        auto changing = withoutHeldFields(*kind, *source, payload);
        if (!changing)
            return changing.error();
        payload = changing->payload;
        how = changing->chunk;
    }
    // What a CAF file cannot hold is named whether or not the file changes.
    const QStringList notHeld = cafEntries ? VeskCAFInfo::fieldsNotHeld(requested, *cafEntries) : QStringList{};
    if (!setsAnyValue(payload))
        return notHeld;

    // What must survive is learned from the very file that is copied: all
    // but the fields the write sets in any of the file's forms.
    const VeskTagPayload managed = how.id3 ? withFieldsOf(payload, *how.id3) : payload;
    auto before = keptItems(*kind, source->descriptor(), source->size(), managed);
    if (!before)
        return before.error();

    const QString staged = stagingPath(source->path());
    auto handle = VeskAtomicPersistence::makeFileHandle(staged);
    if (!handle)
        return handle.error();
    auto held = VeskStagingFileLock::hold(handle->descriptor(), staged);
    auto fail = [&](const VeskError& error) -> VeskResult<QStringList> {
        VeskAtomicPersistence::closeFileHandle(*handle);
        (void)VeskAtomicPersistence::removeItemIfPresent(staged);
        return error;
    };
    if (!held)
        return fail(held.error());

    QStringList notWritten;
    if (*kind == Kind::caf) {
        auto written = VeskCAFInfo::write(*source, payload, handle->descriptor(), staged);
        if (!written)
            return fail(written.error());
        notWritten = notHeld;
    } else if (auto copied = copyWhole(*source, handle->descriptor(), staged); !copied) {
        return fail(copied.error());
    }
    if (auto closed = handle->close(); !closed)
        return fail(closed.error());
    if (*kind != Kind::caf) {
        auto file = VeskTagLibContainer::open(staged, tagLibFormat(*kind));
        if (!file)
            return fail(VeskMetadataWriterError::exportFailed(QStringLiteral("the container could not be read")));
        if (*kind == Kind::mp4)
            editMP4(**file, payload);
        else
            editID3(**file, payload, how);
        if (auto saved = (*file)->save(); !saved)
            return fail(VeskMetadataWriterError::exportFailed(QStringLiteral("the container could not be written")));
    }
    if (auto cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return fail(cancelled.error());
    if (auto verified = verifyCopy(*kind, *source, staged, *before, managed); !verified)
        return fail(verified.error());
    if (auto synced = VeskAtomicPersistence::synchronizeFile(staged); !synced)
        return fail(synced.error());
    if (beforeReplacing)
        if (auto ready = beforeReplacing(*source); !ready)
            return fail(ready.error());

    const VeskStatus committed = source->commitStagedCopy(
        staged, VeskMetadataWriterError::exportFailed(QStringLiteral("the file changed while it was written")));
    (void)VeskAtomicPersistence::removeItemIfPresent(staged);
    if (!committed)
        return committed.error();
    return notWritten;
}

} // namespace vesk
