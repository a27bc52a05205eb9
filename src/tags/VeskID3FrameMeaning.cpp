/*
 * Reduces ID3 frames to what they say, so that tags can be compared and read without regard to
 * text encoding or version. comparableFramePayload is the base: it decodes a frame's strings and
 * joins them again as UTF-8, each closed by a zero byte, and the readers of dates, comments and
 * descriptions split that form with comparableTexts. version4Frames moves v2.3 frames to their
 * v2.4 names first, and framesByMeaning combines both steps and also evens out genres.
 */
#include "VeskID3FrameMeaning.h"

#include "VeskID3v2Tag.h"

#include "platform/taglib/VeskID3v1Genres.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace vesk {

namespace {

// The strings of `bytes` in ID3 text encoding `encoding`, split at their
// terminators; an empty last string (a closing terminator) is dropped.
QStringList decodedStrings(quint8 encoding, const QByteArray& bytes)
{
    QStringList strings;
    // Encodings 1 and 2 are UTF-16, whose units and terminators take two bytes; 0 is Latin-1 and 3
    // is UTF-8.
    const bool wide = encoding == 1 || encoding == 2;
    qsizetype start = 0;
    auto decode = [&](qsizetype from, qsizetype to) {
        const QByteArray part = bytes.mid(from, to - from);
        if (!wide)
            return encoding == 3 ? QString::fromUtf8(part) : QString::fromLatin1(part);
        // Encoding 2 is big-endian and encoding 1 falls back to little-endian, but a byte-order
        // mark overrides either. The mark is looked for in each string, since every string of a
        // frame may carry its own.
        bool bigEndian = encoding == 2;
        qsizetype at = 0;
        if (part.size() >= 2 && uchar(part[0]) == 0xFF && uchar(part[1]) == 0xFE) {
            bigEndian = false;
            at = 2;
        } else if (part.size() >= 2 && uchar(part[0]) == 0xFE && uchar(part[1]) == 0xFF) {
            bigEndian = true;
            at = 2;
        }
        QString text;
        // An odd byte at the end makes no unit and is left out.
        for (; at + 1 < part.size(); at += 2)
            text.append(QChar(bigEndian ? (uchar(part[at]) << 8) | uchar(part[at + 1])
                                        : (uchar(part[at + 1]) << 8) | uchar(part[at])));
        return text;
    };
    const qsizetype step = wide ? 2 : 1;
    // Wide text is stepped in whole units, because zero bytes of two neighbours can touch:
    // little-endian "A" and U+0100 are 41 00 00 01, where a bytewise search would find a
    // terminator in the middle.
    for (qsizetype at = 0; at + step <= bytes.size(); at += step) {
        if (bytes.at(at) == 0 && (!wide || bytes.at(at + 1) == 0)) {
            strings.append(decode(start, at));
            start = at + step;
        }
    }
    // Text without a closing terminator still counts as a string.
    if (start < bytes.size())
        strings.append(decode(start, bytes.size()));
    return strings;
}

bool isTextFrame(const QByteArray& id)
{
    return id.startsWith('T');
}

// The strings of a text frame's comparable payload.
QStringList comparableTexts(const QByteArray& comparable)
{
    QStringList texts;
    for (const QByteArray& part : comparable.split('\0'))
        texts.append(QString::fromUtf8(part));
    // split returns at least one part, even for empty input, so there is always one to remove.
    // "a", 0, "b", 0 splits into "a", "b" and "", and a payload without any zero byte gives no
    // texts.
    texts.removeLast(); // after the last terminator
    return texts;
}

// The inverse of comparableTexts: every text gets its terminator, the last one too.
QByteArray comparableFromTexts(const QStringList& texts)
{
    QByteArray comparable;
    for (const QString& text : texts)
        comparable += text.toUtf8() + '\0';
    return comparable;
}

// The genre a reference names: a number of the genre table, "RX" or "CR".
QString referencedGenre(const QString& reference)
{
    if (reference == QLatin1String("RX"))
        return QStringLiteral("Remix");
    if (reference == QLatin1String("CR"))
        return QStringLiteral("Cover");
    // An empty result means "not a reference", which lets genreNames keep the value as a plain
    // name.
    if (reference.isEmpty() || reference.size() > 3
        || !std::all_of(reference.begin(), reference.end(), [](QChar c) { return c.isDigit(); }))
        return {};
    return id3v1GenreName(reference.toInt());
}

QStringList genreNames(const QStringList& values)
{
    QStringList names;
    for (QString value : values) {
        // ID3v2.3 puts "(n)" references before an optional refinement, and
        // escapes a refinement that begins with "(" as "((".
        bool referenced = false;
        // "(17)Live" gives "Rock" and leaves "Live" as the refinement. An unclosed bracket or an
        // unknown reference ends the loop, and the rest is kept as it is spelled.
        while (value.startsWith(QLatin1Char('(')) && !value.startsWith(QLatin1String("(("))) {
            const qsizetype close = value.indexOf(QLatin1Char(')'));
            const QString name = close < 0 ? QString() : referencedGenre(value.mid(1, close - 1));
            if (name.isEmpty())
                break;
            names.append(name);
            referenced = true;
            value = value.mid(close + 1);
        }
        // "((Live)" stands for the name "(Live)".
        if (value.startsWith(QLatin1String("((")))
            value.remove(0, 1);
        // Without this, a bare "(17)" would add an empty name beside "Rock" and no longer equal a
        // plain "Rock".
        if (referenced && value.isEmpty())
            continue;
        const QString name = referencedGenre(value);
        names.append(name.isEmpty() ? value : name);
    }
    // Order and repeats carry no meaning here, so "17" and "Rock" in one frame become a single
    // name.
    names.sort();
    names.removeDuplicates();
    return names;
}

// The index of the one frame with `id`, or -1 when there is none or more.
qsizetype onlyFrame(const QList<VeskID3Frame>& frames, const char* id)
{
    qsizetype found = -1;
    for (qsizetype index = 0; index < frames.size(); ++index) {
        if (frames.at(index).id != id)
            continue;
        // Several frames with one identifier leave open which is meant, so they count as none.
        if (found >= 0)
            return -1;
        found = index;
    }
    return found;
}

// The one text of a frame, decoded; empty when it holds none or several.
QString onlyText(const VeskID3Frame& frame)
{
    const QStringList texts = comparableTexts(comparableFramePayload(frame));
    return texts.size() == 1 ? texts.first() : QString();
}

bool isDigits(const QString& text, qsizetype count)
{
    return text.size() == count
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// ID3v2.3's "DDMM", a day that `year` has.
bool isDayAndMonth(const QString& text, int year)
{
    // The digits are tested first so that toInt sees only numbers. The year decides about leap
    // days: "2902" is valid for 2000 but not for 1999.
    return isDigits(text, 4) && QDate::isValid(year, text.mid(2, 2).toInt(), text.left(2).toInt());
}

// ID3v2.3's "HHMM".
bool isHoursAndMinutes(const QString& text)
{
    return isDigits(text, 4) && text.left(2).toInt() < 24 && text.mid(2, 2).toInt() < 60;
}

// A UTF-8 text frame body.
QByteArray utf8TextBody(const QString& text)
{
    // The leading byte 3 marks UTF-8. No terminator is needed, as decodedStrings takes an open
    // last string.
    return QByteArray(1, '\x03') + text.toUtf8();
}

} // namespace

QByteArray comparableFramePayload(const VeskID3Frame& frame)
{
    const bool text = isTextFrame(frame.id);
    const bool described = frame.id == "COMM" || frame.id == "USLT";
    if ((!text && !described) || frame.payload.isEmpty())
        return frame.payload;
    const quint8 encoding = quint8(frame.payload.at(0));
    // An unknown encoding or a body too short for its language code cannot be decoded, so it is
    // compared byte for byte.
    if (encoding > 3 || (described && frame.payload.size() < 4))
        return frame.payload;
    const qsizetype textStart = described ? 4 : 1;
    // The three language bytes stay in front, so comments in different languages remain different.
    // The body 0, "eng", 0, "Hi" becomes "eng", 0, "Hi", 0.
    QByteArray comparable = described ? frame.payload.mid(1, 3) : QByteArray();
    for (const QString& string : decodedStrings(encoding, frame.payload.mid(textStart)))
        comparable += string.toUtf8() + '\0';
    return comparable;
}

QList<VeskID3Frame> version4Frames(QList<VeskID3Frame> frames)
{
    // The people list keeps its body: v2.4's "TIPL" has the same layout.
    for (VeskID3Frame& frame : frames)
        if (frame.id == "IPLS")
            frame.id = "TIPL";
    // These indexes hold only until frames are removed below, so the recording time has to be
    // built before that.
    const qsizetype year = onlyFrame(frames, "TYER");
    const qsizetype date = onlyFrame(frames, "TDAT");
    const qsizetype time = onlyFrame(frames, "TIME");
    if (year >= 0 && date >= 0) {
        const QString yearText = onlyText(frames.at(year));
        const QString dateText = onlyText(frames.at(date)); // DDMM
        // Year "1999" with date "0102" and time "1230" becomes "1999-02-01T12:30". A bad time
        // costs only the time, while a bad date leaves the year's body alone.
        if (isDigits(yearText, 4) && isDayAndMonth(dateText, yearText.toInt())) {
            QString recorded = yearText + QLatin1Char('-') + dateText.mid(2, 2) + QLatin1Char('-') + dateText.left(2);
            const QString timeText = time >= 0 ? onlyText(frames.at(time)) : QString(); // HHMM
            if (isHoursAndMinutes(timeText))
                recorded += QLatin1Char('T') + timeText.left(2) + QLatin1Char(':') + timeText.mid(2, 2);
            frames[year].payload = utf8TextBody(recorded);
        }
    }
    // v2.4 has no frames for a day, a time of day or the audio's size: what
    // did not go into the recording time above is dropped.
    frames.removeIf([](const VeskID3Frame& frame) {
        return frame.id == "TDAT" || frame.id == "TIME" || frame.id == "TSIZ";
    });
    // A year alone, and an original release year, are valid v2.4
    // timestamps as they are spelled.
    for (VeskID3Frame& frame : frames) {
        if (frame.id == "TYER")
            frame.id = "TDRC";
        else if (frame.id == "TORY")
            frame.id = "TDOR";
    }
    return frames;
}

std::optional<QString> id3DateText(const QList<VeskID3Frame>& frames, int majorVersion)
{
    // A v2.3 tag is converted first because its date is spread over several frames; in other
    // versions only "TDRC" itself is looked at.
    for (const VeskID3Frame& frame : majorVersion == 3 ? version4Frames(frames) : frames)
        if (frame.id == "TDRC")
            if (const QString text = frameText(frame); !text.trimmed().isEmpty())
                return text;
    return std::nullopt;
}

std::optional<QString> id3CommentText(const QList<VeskID3Frame>& frames)
{
    // Both comment forms are searched in tag order, and a blank one does not end the search.
    for (const VeskID3Frame& frame : frames) {
        if (isUserTextComment(frame)) {
            const QStringList texts = comparableTexts(comparableFramePayload(frame));
            if (texts.size() >= 2 && !texts.at(1).trimmed().isEmpty())
                return texts.at(1);
            continue;
        }
        if (frame.id != "COMM" || !VeskID3v2::hasEmptyDescription(frame.payload))
            continue;
        // Language, then the description and the text, each terminated.
        const QByteArray comparable = comparableFramePayload(frame);
        // A body that could not be decoded comes back as it is and may be shorter than the
        // language code skipped below.
        if (comparable.size() < 3)
            continue;
        const QStringList texts = comparableTexts(comparable.mid(3));
        // The first text is the description, so the comment is the second.
        if (texts.size() >= 2 && !texts.at(1).trimmed().isEmpty())
            return texts.at(1);
    }
    return std::nullopt;
}

QString userTextDescription(const VeskID3Frame& frame)
{
    if (frame.id != "TXXX")
        return {};
    const QStringList texts = comparableTexts(comparableFramePayload(frame));
    return texts.isEmpty() ? QString() : texts.first();
}

bool isUserTextComment(const VeskID3Frame& frame)
{
    return frame.id == "TXXX" && userTextDescription(frame).compare(QLatin1String("comment"), Qt::CaseInsensitive) == 0;
}

QString frameText(const VeskID3Frame& frame)
{
    const QStringList texts = comparableTexts(comparableFramePayload(frame));
    return texts.isEmpty() ? QString() : texts.first();
}

QList<VeskID3Frame> framesByMeaning(const QList<VeskID3Frame>& frames, int majorVersion)
{
    const QList<VeskID3Frame> upgraded = majorVersion == 3 ? version4Frames(frames) : frames;
    QList<VeskID3Frame> meaning;
    meaning.reserve(upgraded.size());
    for (const VeskID3Frame& frame : upgraded) {
        VeskID3Frame comparable{frame.id, comparableFramePayload(frame)};
        // Genres are compared by name, as a saved tag may spell "(17)" as "Rock".
        if (comparable.id == "TCON")
            comparable.payload = comparableFromTexts(genreNames(comparableTexts(comparable.payload)));
        meaning.append(std::move(comparable));
    }
    return meaning;
}

} // namespace vesk
