#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace vesk {

// The tag values one write puts into a file. Every text and number field is
// "set or leave":
// - absent: the file's values for that field stay exactly as they are,
//   present or absent, in every frame, key, item or chunk that carries that
//   meaning (aliases included, such as ID3v2.3's date frames beside the
//   year, or a genre by number beside the genre's name);
// - present: the field's old values, aliases included, are replaced by this
//   one; a present value that is blank after trimming removes them and
//   writes nothing. A written text is written as given, untrimmed.
// A number and its total that a format keeps as one item ("3/12") are
// written together; the half that is absent is then taken from the file.
// `artworkData` absent leaves the file's pictures alone; present (even
// empty) replaces them all.
struct VeskTagPayload {
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> albumArtist;
    std::optional<QString> album;
    std::optional<QString> genre;
    std::optional<QString> composer;
    std::optional<QString> lyricist;
    std::optional<int> year;
    std::optional<int> trackNumber;
    std::optional<int> trackCount;
    std::optional<int> discNumber;
    std::optional<int> discCount;
    std::optional<int> bpm;
    std::optional<QString> comment;
    std::optional<QString> lyrics;
    std::optional<QByteArray> artworkData;
    // False when only the pictures are to be replaced: the file's text tags
    // then stay exactly as they are, whatever the text fields hold.
    bool textTags = true;

    friend bool operator==(const VeskTagPayload&, const VeskTagPayload&) = default;
};

struct LibraryTrackRecord;
// The values a library record holds of its own, and `artworkData`. A field
// is present only when the record has a value that did not come from the
// file's place alone: a text that is not blank, a number that is there, and
// a title, artist or album that differs from the one the library derives
// from the file name and folders (a record noted from the queue starts with
// those). A CUE virtual track's title names a segment, not the file, and is
// never written into the whole file. Values are written as the record holds
// them.
VeskTagPayload tagPayload(const LibraryTrackRecord& record, std::optional<QByteArray> artworkData);

// Whether writing `payload` may change anything: it carries artwork, or it
// sets a text or number field and is not a write of pictures alone.
bool setsAnyValue(const VeskTagPayload& payload);

// `payload` without the values the file holds already in a form of its own,
// given the texts a tag reader takes for the file's date and comment: a
// year that is the year of the file's date (its first four characters) when
// that date is more than the year, so that a full date such as
// "2022-07-14" is not cut to "2022"; and a comment whose text, trimmed, is
// the file's, so that the comment keeps its language and description (a
// caller whose format has no such form passes no comment). Writing back what
// was read from a file then leaves these values as the file has them.
VeskTagPayload withoutUnchangedValues(VeskTagPayload payload, const std::optional<QString>& fileDate,
    const std::optional<QString>& fileComment);

// A payload text to write: the value when it is not blank, else nothing (a
// present blank value only removes).
std::optional<QString> writtenText(const std::optional<QString>& value);

// A payload number as tag text: decimal, or nothing when absent.
inline std::optional<QString> decimalTagText(std::optional<int> value)
{
    return value ? std::optional<QString>(QString::number(*value)) : std::nullopt;
}

// A number and its total kept as one text item ("3/12", "3"), given what the
// item holds now: absent when the payload sets neither half (the item is
// left alone); else the new text, each half the payload leaves taken from
// `current` as it is spelled there, and blank when no number is left (the
// item is removed: a total alone is not written).
std::optional<QString> numberOfTotal(std::optional<int> number, std::optional<int> total, const QString& current);

// The two halves of a "number/total" text, trimmed; the total is empty when
// there is no slash.
std::pair<QString, QString> numberAndTotalOf(const QString& text);

// The ID3 text frames a tag write may set, in the order they are written,
// each with the value to set (absent: the frame is left alone), given the
// texts the file's "TRCK" and "TPOS" frames hold now.
using VeskID3TextValue = std::pair<const char*, std::optional<QString>>;
std::array<VeskID3TextValue, 11> id3TextValues(
    const VeskTagPayload& payload, const QString& currentTrack, const QString& currentDisc);

// Every ID3 frame that carries the meaning of the managed frame `id`: the
// frame itself, and for "TDRC" ID3v2.3's year, date, time and recording
// dates frames.
QList<QByteArray> id3FramesMeaning(const QByteArray& id);

} // namespace vesk
