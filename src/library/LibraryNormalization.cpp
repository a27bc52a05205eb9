/*
 * Brings library values into the form they are stored in: texts trimmed and cut, numbers clamped,
 * rule comparisons fitted to their field, folders and playlists put in a fixed order.
 * normalizeRecordInPlace is the centre: it runs a record's fields through the small text and
 * number helpers, then settles the play range and the CUE segment, where later fields depend on
 * earlier ones. Several text helpers scan first and hand back the string they were given when
 * nothing needs changing. canonicalID gives the key form of an id.
 */
#include "LibraryNormalization.h"

#include "core/VeskText.h"

#include "core/icu/IcuCollation.h"
#include "LibraryLimits.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vesk::LibraryNormalization {

namespace {

constexpr qsizetype kMaxTitleCharacters = 512;
constexpr qsizetype kMaxGenreCharacters = 256;
constexpr qsizetype kMaxReleaseDateCharacters = 64;
constexpr qsizetype kMaxCommentCharacters = 4096;
constexpr qsizetype kMaxLyricsCharacters = 64000;
constexpr qsizetype kMaxBarcodeCharacters = 128;
constexpr qsizetype kMaxVirtualSubtitleCharacters = 4096;
constexpr qsizetype kMaxArtworkSearchTermCharacters = 8192;
constexpr qsizetype kMaxFileFormatCharacters = 32;
constexpr qsizetype kMaxRuleValueCharacters = 512;
constexpr qint64 kMaxTrackNumber = 100000;
constexpr qint64 kMaxDiscNumber = 10000;
constexpr qint64 kMaxRating = 5;
constexpr qint64 kMaxStoredPlayCount = 1000000000;
constexpr double kMaxCustomVolume = 2.0;

// Already one-space separated, without whitespace at either end.
bool isCollapsed(const QString& text)
{
    const qsizetype n = text.size();
    if (n == 0)
        return true;
    const QChar* data = text.constData();
    if (data[0].isSpace() || data[n - 1].isSpace())
        return false;
    // Both ends are known not to be whitespace, so only the inner characters are left and i + 1
    // stays inside the text. A single plain space passes; a double space, a tab or a line break
    // fails.
    for (qsizetype i = 1; i < n - 1; ++i) {
        const QChar c = data[i];
        if (c.unicode() == u' ') {
            if (data[i + 1].unicode() == u' ')
                return false;
        } else if (c.isSpace()) {
            return false;
        }
    }
    return true;
}

QString collapsed(const QString& text)
{
    if (isCollapsed(text))
        return text;
    return text.simplified();
}

LibraryOptionalInteger clampedOptional(LibraryOptionalInteger value, qint64 high)
{
    if (!value)
        return std::nullopt;
    // A negative number becomes 0 rather than absent, so -4 is stored as 0.
    return std::clamp<qint64>(*value, 0, high);
}

bool isFiniteNonNegative(const std::optional<double>& value)
{
    return value && std::isfinite(*value) && *value >= 0;
}


bool isAllowed(SmartPlaylistField field, SmartPlaylistComparison c)
{
    using C = SmartPlaylistComparison;
    if (isNumeric(field))
        return c == C::equals || c == C::notEquals || c == C::greaterThan || c == C::lessThan;
    if (isDate(field))
        return c == C::before || c == C::after;
    if (isBoolean(field))
        return c == C::isTrue || c == C::isFalse;
    // Fields that are neither numeric, date nor boolean are compared as text. They share equals
    // and notEquals with the numeric ones.
    return c == C::contains || c == C::doesNotContain || c == C::equals || c == C::notEquals;
}

// Tests the field kinds in the same order as isAllowed, and must return a comparison that
// isAllowed accepts for that kind; otherwise normalizedRule would give out a rule that is still
// invalid.
SmartPlaylistComparison replacementComparison(SmartPlaylistField field)
{
    if (isNumeric(field))
        return SmartPlaylistComparison::greaterThan;
    if (isDate(field))
        return SmartPlaylistComparison::after;
    if (isBoolean(field))
        return SmartPlaylistComparison::isTrue;
    return SmartPlaylistComparison::contains;
}

QString upperCased(const QString& text)
{
    // Only a non-ASCII character or a to z can change in upper case, so "FLAC" comes back as the
    // same shared string.
    for (QChar c : text) {
        if (c.unicode() >= 0x80 || (c.unicode() >= u'a' && c.unicode() <= u'z'))
            return text.toUpper();
    }
    return text;
}

// Sorts small keys that hold positions instead of the entries themselves. `parentOf` gives an
// entry's parent id, or nothing for the top level.
template <typename Entry, typename ParentOf>
void sortCanonically(QList<Entry>& entries, ParentOf parentOf)
{
    struct Keyed {
        QString parentText; // empty for the top level
        bool topLevel;
        qsizetype position;
    };
    std::vector<Keyed> keys;
    keys.reserve(entries.size());
    // Each parent id is turned into text once, and siblings share that string.
    QHash<QUuid, QString> parentTexts;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const std::optional<QUuid> parent = parentOf(entries[i]);
        if (!parent) {
            keys.push_back({QString(), true, i});
            continue;
        }
        auto it = parentTexts.find(*parent);
        if (it == parentTexts.end())
            it = parentTexts.insert(*parent, parent->toString(QUuid::WithoutBraces).toUpper());
        keys.push_back({*it, false, i});
    }
    // The comparison reads names from `entries`, so nothing may be moved out of it until the sort
    // is done. Being stable, it leaves entries with the same parent and equally ranked names in
    // their old order.
    std::stable_sort(keys.begin(), keys.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.topLevel != b.topLevel)
            return !a.topLevel;
        if (!a.topLevel) {
            const int byParent = QStringView(a.parentText).compare(QStringView(b.parentText));
            if (byParent != 0)
                return byParent < 0;
        }
        return IcuCollation::compare(entries[a.position].name, entries[b.position].name) < 0;
    });
    QList<Entry> sorted;
    sorted.reserve(entries.size());
    // Each position occurs in exactly one key, so no entry is moved from twice.
    for (const Keyed& key : keys)
        sorted.append(std::move(entries[key.position]));
    entries = std::move(sorted);
}

} // namespace

qsizetype characterCount(const QString& text)
{
    return VeskText::graphemeCount(text);
}

QString cutToCharacters(const QString& text, qsizetype maxCharacters)
{
    // A limit of zero or less gives an empty string that is not null.
    if (maxCharacters <= 0)
        return QStringLiteral("");
    // A character takes at least one UTF-16 unit: a text of no more units
    // than the limit fits without counting its characters.
    if (text.size() <= maxCharacters)
        return text;
    return VeskText::prefixGraphemes(text, maxCharacters);
}

QString normalizedName(const QString& text, const QString& fallback, qsizetype maxCharacters)
{
    QString result = collapsed(text);
    if (result.isEmpty())
        result = fallback;
    // The fallback is cut to the limit as well, though its whitespace is left alone.
    return cutToCharacters(result, maxCharacters);
}

LibraryOptionalText normalizedOptionalText(const LibraryOptionalText& text, qsizetype maxCharacters)
{
    if (!text)
        return std::nullopt;
    const QString result = collapsed(*text);
    if (result.isEmpty())
        return std::nullopt;
    return cutToCharacters(result, maxCharacters);
}

LibraryOptionalText trimmedText(const LibraryOptionalText& text, qsizetype maxCharacters)
{
    if (!text)
        return std::nullopt;
    // The emptiness test must come first, since front() and back() need at least one character.
    const bool clean = text->isEmpty() || (!text->front().isSpace() && !text->back().isSpace());
    const QString result = clean ? *text : text->trimmed();
    if (result.isEmpty())
        return std::nullopt;
    return cutToCharacters(result, maxCharacters);
}

std::optional<double> cueSegmentStart(const QString& recordID, const QString& path)
{
    static const QString marker = QStringLiteral("#cue=");
    const qsizetype prefixLength = path.size() + marker.size();
    if (!recordID.startsWith(path) || !QStringView(recordID).mid(path.size()).startsWith(marker))
        return std::nullopt;
    // The last colon is the one before the start time. In "/Music/Live.flac#cue=3:187.250" the
    // path and marker take 21 units and the colon is at 22, the earliest position allowed, as at
    // least one character must stand between marker and colon.
    const qsizetype colon = recordID.lastIndexOf(u':');
    if (colon < prefixLength + 1 || colon + 1 >= recordID.size())
        return std::nullopt;
    const QByteArray number = QStringView(recordID).mid(colon + 1).toLatin1();
    const char* begin = number.constData();
    const char* end = begin + number.size();
    // std::from_chars takes no leading plus sign, so it is skipped by hand.
    if (begin != end && *begin == '+')
        ++begin;
    double value = 0;
    // The parse does not depend on the locale: the decimal separator is a point. Requiring `stop`
    // to reach `end` refuses trailing text such as "12.5s".
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end || begin == end)
        return std::nullopt;
    // from_chars also reads "inf" and "nan", which are no usable times.
    if (!std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

std::optional<qint64> cueTrackNumber(const QString& recordID, const QString& path)
{
    static const QString marker = QStringLiteral("#cue=");
    if (!recordID.startsWith(path) || !QStringView(recordID).mid(path.size()).startsWith(marker))
        return std::nullopt;
    const qsizetype start = path.size() + marker.size();
    // Here the first colon after the marker ends the number, whereas cueSegmentStart looks for the
    // last one. A colon right at `start` means there is no number.
    const qsizetype colon = recordID.indexOf(u':', start);
    if (colon <= start)
        return std::nullopt;
    const QByteArray number = QStringView(recordID).mid(start, colon - start).toLatin1();
    qint64 value = 0;
    const auto [stop, error] = std::from_chars(number.constData(), number.constData() + number.size(), value);
    if (error != std::errc() || stop != number.constData() + number.size() || value < 0)
        return std::nullopt;
    return value;
}

QString fallbackTitle(const QString& path)
{
    // Only the last extension is dropped: "/Music/01. Intro.flac" gives "01. Intro".
    return QFileInfo(QDir::cleanPath(path)).completeBaseName();
}

// The order matters in the lower half: startTime is settled before endTime is checked against it,
// and the segment start before the segment end. `id` and `path` are read but not changed.
void normalizeRecordInPlace(LibraryTrackRecord& r, const QString& fallbackTitle)
{
    r.title = normalizedName(r.title, fallbackTitle, kMaxTitleCharacters);
    r.artist = normalizedName(r.artist, QString(), kMaxTitleCharacters);
    r.albumArtist = normalizedOptionalText(r.albumArtist, kMaxTitleCharacters);
    r.album = normalizedName(r.album, QString(), kMaxTitleCharacters);
    r.genre = normalizedName(r.genre, QString(), kMaxGenreCharacters);
    r.composer = normalizedName(r.composer, QString(), kMaxTitleCharacters);
    r.lyricist = normalizedOptionalText(r.lyricist, kMaxTitleCharacters);
    r.originalReleaseDate = normalizedOptionalText(r.originalReleaseDate, kMaxReleaseDateCharacters);
    r.trackNumber = clampedOptional(r.trackNumber, kMaxTrackNumber);
    r.trackCount = clampedOptional(r.trackCount, kMaxTrackNumber);
    r.discNumber = clampedOptional(r.discNumber, kMaxDiscNumber);
    r.discCount = clampedOptional(r.discCount, kMaxDiscNumber);
    // The tempo shares the disc number's limit of 10000.
    r.bpm = clampedOptional(r.bpm, kMaxDiscNumber);
    r.work = normalizedName(r.work, QString(), kMaxTitleCharacters);
    r.movement = normalizedName(r.movement, QString(), kMaxTitleCharacters);
    r.comment = trimmedText(r.comment, kMaxCommentCharacters);
    r.lyrics = trimmedText(r.lyrics, kMaxLyricsCharacters);
    r.barcode = normalizedOptionalText(r.barcode, kMaxBarcodeCharacters);
    r.sortTitle = normalizedOptionalText(r.sortTitle, kMaxTitleCharacters);
    r.sortArtist = normalizedOptionalText(r.sortArtist, kMaxTitleCharacters);
    r.sortAlbum = normalizedOptionalText(r.sortAlbum, kMaxTitleCharacters);
    r.rating = std::clamp<qint64>(r.rating, 0, kMaxRating);
    r.playCount = std::clamp<qint64>(r.playCount, 0, kMaxStoredPlayCount);
    // NaN must be caught first, because it fails both comparisons below and would otherwise be
    // kept. An infinite volume also becomes 1.0, not the maximum.
    if (!std::isfinite(r.customVolume))
        r.customVolume = 1.0;
    else if (r.customVolume <= 0)
        r.customVolume = 0.0;
    else if (r.customVolume > kMaxCustomVolume)
        r.customVolume = kMaxCustomVolume;
    if (!std::isfinite(r.startTime) || r.startTime <= 0)
        r.startTime = 0.0;
    // Compared with the corrected start: a start of -5 becomes 0, so an end of 3 stays, while a
    // start of 10 with an end of 8 loses the end.
    if (!(r.endTime && std::isfinite(*r.endTime) && *r.endTime > r.startTime))
        r.endTime = std::nullopt;
    r.fileFormat = upperCased(cutToCharacters(r.fileFormat, kMaxFileFormatCharacters));
    // A missing or unusable start is recovered from the id, if the id carries one after the path.
    if (!isFiniteNonNegative(r.virtualSegmentStart))
        r.virtualSegmentStart = cueSegmentStart(r.id, r.path);
    // Without a start the record is no segment, so the fields that describe one are cleared
    // together.
    if (!r.virtualSegmentStart) {
        r.virtualSegmentEnd = std::nullopt;
        r.virtualSubtitle = std::nullopt;
        r.virtualArtworkSearchTerm = std::nullopt;
        return;
    }
    // The end must lie after the start; an absent one stays absent.
    if (!(r.virtualSegmentEnd && std::isfinite(*r.virtualSegmentEnd)
            && *r.virtualSegmentEnd > *r.virtualSegmentStart))
        r.virtualSegmentEnd = std::nullopt;
    r.virtualSubtitle = trimmedText(r.virtualSubtitle, kMaxVirtualSubtitleCharacters);
    r.virtualArtworkSearchTerm = trimmedText(r.virtualArtworkSearchTerm, kMaxArtworkSearchTermCharacters);
}

LibraryTrackRecord normalizedRecord(const LibraryTrackRecord& record, const QString& fallbackTitle)
{
    LibraryTrackRecord copy = record;
    normalizeRecordInPlace(copy, fallbackTitle);
    return copy;
}

SmartPlaylistRule normalizedRule(const SmartPlaylistRule& rule)
{
    SmartPlaylistRule result = rule;
    result.value = cutToCharacters(rule.value, kMaxRuleValueCharacters);
    // A numeric field with `contains`, for example, gets greaterThan; the value is kept.
    if (!isAllowed(rule.field, rule.comparison))
        result.comparison = replacementComparison(rule.field);
    return result;
}

QList<SmartPlaylistRule> normalizedRules(const QList<SmartPlaylistRule>& rules)
{
    QList<SmartPlaylistRule> result;
    // Rules past the limit are dropped from the end, and the rest keep their order.
    const qsizetype count = std::min(rules.size(), kMaxPlaylistRules);
    result.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        result.append(normalizedRule(rules[i]));
    return result;
}

void sortFolders(QList<PlaylistFolder>& folders)
{
    sortCanonically(folders, [](const PlaylistFolder& f) { return f.parentID; });
}

void sortPlaylists(QList<SavedPlaylist>& playlists)
{
    sortCanonically(playlists, [](const SavedPlaylist& p) { return p.folderID; });
}

QString canonicalID(const QString& id)
{
    // Below U+0300 nothing decomposes or combines, so such text is already NFC.
    const qsizetype plain = std::find_if(id.cbegin(), id.cend(), [](QChar c) { return c.unicode() >= 0x300; }) - id.cbegin();
    if (plain == id.size())
        return id;
    // Most ids are NFC already: a quick check spares normalizing them anew.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        // The `false` says the text need not be null-terminated; this constructor only borrows the
        // characters, so `id` must outlive `text`.
        const icu::UnicodeString text(false, reinterpret_cast<const UChar*>(id.utf16()), static_cast<int32_t>(id.size()));
        // The quick check may also answer "maybe"; that, like "no" or an error, leads to the full
        // normalization below.
        if (nfc->quickCheck(text, status) == UNORM_YES && U_SUCCESS(status))
            return id;
    }
    return id.normalized(QString::NormalizationForm_C);
}

} // namespace vesk::LibraryNormalization
