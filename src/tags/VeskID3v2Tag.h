#pragma once

#include "VeskID3Frame.h"

#include "core/VeskResult.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// An ID3v2.3 or v2.4 tag as read from the start of a file.
struct VeskID3v2Tag {
    QList<VeskID3Frame> frames;
    // The first byte after the tag and its footer; 0 when there is no tag.
    qint64 audioStart = 0;
    // 3 or 4; 0 when there is no tag.
    int majorVersion = 0;
};

// Reading and writing ID3v2 tags without losing what a tag holds: a tag that
// cannot be rewritten faithfully (v2.2, unsynchronisation, compressed,
// encrypted or grouped frames, dirty padding, bad sizes) is refused instead
// of being converted.
namespace VeskID3v2 {

// Largest tag body a file may announce, and a new tag may have, so that a
// written file can always be read again: 64 MiB less header and footer.
inline constexpr qint64 kMaximumTagBytes = 67'108'844;
// Largest single picture frame body.
inline constexpr qint64 kMaximumPictureFrameBytes = 16'777'215;

// Parses `bytes`, which run from the start of the file at least to the end of
// the tag and footer. Bytes without a tag give no frames and audio start 0.
VeskResult<VeskID3v2Tag> parse(const QByteArray& bytes);

QByteArray syncSafeBytes(quint32 value);
quint32 syncSafeValue(const QByteArray& bytes);

// Frame header (identifier, sync-safe size, no flags) followed by the body.
QByteArray serializeFrame(const VeskID3Frame& frame);
// An ID3v2.4.0 tag without padding, extended header or footer holding
// `frames`; refused when larger than a reader accepts.
VeskResult<QByteArray> serializeTag(const QList<VeskID3Frame>& frames);

// A UTF-8 text frame, or nothing when `value` is absent or blank; the
// untrimmed value is written.
std::optional<VeskID3Frame> makeTextFrame(const QByteArray& id, const std::optional<QString>& value);
// "COMM" / "USLT" with language "eng" and an empty description.
VeskID3Frame makeCommentFrame(const QString& text);
VeskID3Frame makeLyricsFrame(const QString& text);
// "TXXX" in UTF-8 with `description` and one text.
VeskID3Frame makeUserTextFrame(const QString& description, const QString& text);
// "APIC" front cover with the sniffed MIME type.
VeskID3Frame makePictureFrame(const QByteArray& image);

// Whether an "APIC" body holds `image`, byte for byte, as its front cover
// (picture type 3), whatever its MIME type and description say.
bool isFrontCoverOf(const QByteArray& payload, const QByteArray& image);

// Whether a "COMM" or "USLT" body has an empty description. Described ones
// (a player's gapless data, for one) belong to other programs.
bool hasEmptyDescription(const QByteArray& payload);

} // namespace VeskID3v2

} // namespace vesk
