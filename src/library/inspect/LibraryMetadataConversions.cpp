/*
 * Converts between the text of metadata edit fields and record values, and merges an edit into a
 * record. Two strict parsers check the text character by character before converting it, and the
 * field helpers build on them, adding a decimal comma or a rule for text that does not read. No
 * state is kept between calls. The merge at the end compares two snapshots of a record to decide
 * which fields overwrite a third.
 */
#include "library/inspect/LibraryMetadataConversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace vesk {

std::optional<qint64> parseWholeNumber(const QString& text)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    // An empty text or a lone sign ends here, which also makes the read of text[0] below valid.
    if (i == text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] < u'0' || text[j] > u'9')
            return std::nullopt;
    }
    // std::from_chars accepts a leading "-" but no "+", so only the plus is cut: "+42" is
    // converted as "42", "-42" as it stands.
    const std::string digits = text.mid(text[0] == u'+' ? 1 : 0).toStdString();
    qint64 value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // After the digit check only the range can fail: 9223372036854775808 is one above the largest
    // value and gives nothing.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::optional<double> parseDecimalNumber(const QString& text)
{
    // std::from_chars also reads "inf", "nan" and hexadecimal forms, so the
    // text is checked against the grammar first.
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto isDigit = [&](qsizetype k) { return k < n && text[k] >= u'0' && text[k] <= u'9'; };
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    while (isDigit(i)) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == u'.') {
        ++i;
        while (isDigit(i)) {
            ++i;
            ++digits;
        }
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
    // "-" do not.
    if (digits == 0)
        return std::nullopt;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        // An exponent mark needs at least one digit after its optional sign: "1e" and "1e+" fail,
        // "1e+3" reads as 1000.
        if (!isDigit(i))
            return std::nullopt;
        while (isDigit(i))
            ++i;
    }
    if (i != n)
        return std::nullopt;
    const std::string latin = text.mid(text.startsWith(u'+') ? 1 : 0).toStdString();
    double value = 0;
    const auto [end, error] = std::from_chars(latin.data(), latin.data() + latin.size(), value);
    if (error != std::errc() || end != latin.data() + latin.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

LibraryOptionalText optionalTextFromField(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

LibraryOptionalInteger optionalWholeNumberFromField(const QString& text)
{
    return parseWholeNumber(text.trimmed());
}

QString optionalWholeNumberText(LibraryOptionalInteger value)
{
    return value ? QString::number(*value) : QString();
}

double startTimeFromField(const QString& text, double previous)
{
    // Not trimmed, unlike the end time, so an empty field or " 1" keeps the previous value. "1,5"
    // gives 1.5; "1,234.5" becomes "1.234.5" and does not read.
    QString dotted = text;
    dotted.replace(u',', u'.');
    return parseDecimalNumber(dotted).value_or(previous);
}

std::optional<double> endTimeFromField(const QString& text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    trimmed.replace(u',', u'.');
    return parseDecimalNumber(trimmed);
}

QString secondsFieldText(double seconds)
{
    return QString::asprintf("%.2f", seconds);
}

QString endTimeFieldText(std::optional<double> seconds)
{
    return seconds ? secondsFieldText(*seconds) : QString();
}

QString trackVolumePercentText(double volume)
{
    // Clamped before the conversion: an out-of-range cast is undefined.
    const double percent = std::isfinite(volume) ? std::clamp(volume * 100.0, -1e15, 1e15) : 0.0;
    return QString::number(qint64(percent)) + u'%';
}

QString ratingChoiceText(qint64 rating)
{
    if (rating <= 0)
        return QStringLiteral("Unrated");
    // Limited before the narrowing to int, so a rating of 7 shows five stars and a huge one cannot
    // wrap.
    return QString(int(std::min<qint64>(rating, 5)), QChar(0x2605));
}

LibraryTrackRecord carryEditedTrackFields(const LibraryTrackRecord& opened, const LibraryTrackRecord& edited,
    LibraryTrackRecord current)
{
// Compares the edit with the opened record, never with the current one. If the title was "A" at
// opening, is still "A" in the edit and is now "B" in the library, "B" stays; if the edit says
// "C", "C" wins. An optional value cleared in the edit counts as a change too. A field without a
// line below keeps the library's value.
#define VESK_CARRY(field)                 \
    if (!(edited.field == opened.field)) \
        current.field = edited.field;
    VESK_CARRY(title)
    VESK_CARRY(sortTitle)
    VESK_CARRY(artist)
    VESK_CARRY(albumArtist)
    VESK_CARRY(sortArtist)
    VESK_CARRY(album)
    VESK_CARRY(sortAlbum)
    VESK_CARRY(genre)
    VESK_CARRY(composer)
    VESK_CARRY(lyricist)
    VESK_CARRY(work)
    VESK_CARRY(movement)
    VESK_CARRY(originalReleaseDate)
    VESK_CARRY(barcode)
    VESK_CARRY(year)
    VESK_CARRY(trackNumber)
    VESK_CARRY(trackCount)
    VESK_CARRY(discNumber)
    VESK_CARRY(discCount)
    VESK_CARRY(bpm)
    VESK_CARRY(isCompilation)
    VESK_CARRY(comment)
    VESK_CARRY(lyrics)
    VESK_CARRY(rating)
    VESK_CARRY(playCount)
    VESK_CARRY(customVolume)
    VESK_CARRY(startTime)
    VESK_CARRY(endTime)
#undef VESK_CARRY
    return current;
}

} // namespace vesk
