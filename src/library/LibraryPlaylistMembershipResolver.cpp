/*
 * Works out which library records a saved playlist holds, as positions in the record list. A
 * manual playlist is resolved by looking up its ids; a smart one by testing records against rules
 * prepared once, then sorting and cutting to its limit. Rules on playlist folders need a map of
 * folder names by track id, which a caller builds first and passes in; the export snapshot builds
 * it itself when needed. Long walks poll for cancellation and then return an error instead of a
 * partial list.
 */
#include "LibraryPlaylistMembershipResolver.h"

#include "core/icu/IcuCollation.h"
#include "LibraryLimits.h"
#include "LibraryNormalization.h"
#include "LibraryTextFolding.h"
#include "LibraryTimestamp.h"

#include <core/VeskTaskContext.h>

#include <QSet>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <map>
#include <vector>

namespace vesk::LibraryPlaylistMembershipResolver {

namespace {

// The check intervals say how many items a loop handles between polls for cancellation. Item 0
// polls too, so even a short walk notices a task that is already cancelled.
constexpr qsizetype kManualCheckInterval = 1024;
constexpr qsizetype kSmartCheckInterval = 512;
constexpr qsizetype kFolderCheckInterval = 256;
constexpr qsizetype kPlaylistCheckInterval = 64;
constexpr qsizetype kNameSetCheckInterval = 512;
constexpr qsizetype kExportPlaylistCheckInterval = 32;
constexpr qsizetype kMaxExportFolderDepth = 32;
constexpr qint64 kMaxRating = 5;

// Numbers typed into rules use "." whatever the user's locale.
std::optional<double> parseRuleNumber(const QString& value)
{
    const QByteArray text = value.trimmed().toUtf8();
    if (text.isEmpty())
        return std::nullopt;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double number = strtod_l(text.constData(), &end, cLocale);
    // The number must use up the whole text: "4.5" parses, while "4,5" stops at the comma and
    // counts as no number.
    if (end != text.constData() + text.size())
        return std::nullopt;
    return number;
}

// The view points into the record or into the folder names, so it must not outlive either of them.
QStringView textValue(SmartPlaylistField field, const LibraryTrackRecord& r, QStringView folderNames)
{
    return field == SmartPlaylistField::playlistFolder ? folderNames : QStringView(textOf(field, r));
}

bool combinedMatch(const QList<PreparedRule>& rules, bool matchesAll, const LibraryTrackRecord& record,
    QStringView folderNames)
{
    // Without rules each record matches, also in the any-rule mode, where the loop below would
    // find no match and return false.
    if (rules.isEmpty())
        return true;
    if (matchesAll) {
        for (const PreparedRule& rule : rules) {
            if (!matches(rule, record, folderNames))
                return false;
        }
        return true;
    }
    for (const PreparedRule& rule : rules) {
        if (matches(rule, record, folderNames))
            return true;
    }
    return false;
}

QStringView folderNamesOf(const LibraryTrackRecord& record, const LibraryFolderNamesMap& map)
{
    // An empty map is answered before the canonical id is made, which spares that work for each
    // record when no folder names were built.
    if (map.isEmpty())
        return {};
    const auto it = map.constFind(LibraryNormalization::canonicalID(record.id));
    return it == map.constEnd() ? QStringView() : QStringView(*it);
}

qint64 lookUp(const LibraryTrackIndex& index, const QString& id, qsizetype recordCount)
{
    const auto it = index.constFind(LibraryNormalization::canonicalID(id));
    // A position outside the record list counts as not found, so callers can subscript the list
    // with any result that is not -1.
    if (it == index.constEnd() || *it < 0 || *it >= recordCount)
        return -1;
    return *it;
}

// Keeps the playlist's own order and its repeated ids. Ids without a record are left out, so the
// result can be shorter than the playlist and its slots need not line up with trackIDs.
VeskResult<QList<qint64>> manualMembers(const SavedPlaylist& playlist, const LibraryRecordList& records,
    const LibraryTrackIndex& index, bool checks)
{
    QList<qint64> result;
    result.reserve(playlist.trackIDs.size());
    for (qsizetype i = 0; i < playlist.trackIDs.size(); ++i) {
        if (checks && i % kManualCheckInterval == 0 && VeskTaskContext::isCancelled())
            return VeskError::cancelled();
        const qint64 position = lookUp(index, playlist.trackIDs[i], records.size());
        if (position >= 0)
            result.append(position);
    }
    return result;
}

// Sorts member positions as sortsBefore orders their records, with the
// collation keys of the texts computed once per member instead of once per
// comparison. With `keep` set, only that many first positions are put in
// order (and kept): the same result as sorting all and cutting.
void sortMembers(QList<qint64>& positions, const LibraryRecordList& records,
    SmartPlaylistSortField field, bool ascending, std::optional<qint64> keep)
{
    const qsizetype n = positions.size();
    std::vector<QByteArray> primaryKeys;
    if (isTextSort(field)) {
        primaryKeys.resize(static_cast<size_t>(n));
        for (qsizetype i = 0; i < n; ++i)
            primaryKeys[static_cast<size_t>(i)] = IcuCollation::sortKey(sortText(records[positions[i]], field));
    }
    // Title keys are made only when two members tie on the sort field, and then kept. The vector
    // has its full size from the start, so a reference to one key stays valid while another is
    // being made.
    std::vector<std::optional<QByteArray>> titleKeys(static_cast<size_t>(n));
    auto titleKey = [&](size_t slot) -> const QByteArray& {
        // In a title sort the primary key already is the title's key, so none is made a second
        // time.
        if (field == SmartPlaylistSortField::title)
            return primaryKeys[slot];
        if (!titleKeys[slot])
            titleKeys[slot] = IcuCollation::sortKey(records[positions[static_cast<qsizetype>(slot)]].effectiveSortTitle());
        return *titleKeys[slot];
    };
    // Slots are sorted instead of the positions themselves because the keys are stored by slot.
    // The positions must stay as they are until the sorted list has been read out of them.
    std::vector<size_t> order(static_cast<size_t>(n));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto before = [&](size_t x, size_t y) {
        const LibraryTrackRecord& a = records[positions[static_cast<qsizetype>(x)]];
        const LibraryTrackRecord& b = records[positions[static_cast<qsizetype>(y)]];
        int primary = isTextSort(field) ? primaryKeys[x].compare(primaryKeys[y]) : comparePrimary(a, b, field);
        // The direction turns only the primary field around. With ratings 3, 5, 3 sorted
        // descending, the 5 comes first and the two 3s still follow in ascending title order.
        if (primary != 0)
            return ascending ? primary < 0 : primary > 0;
        const int byTitle = titleKey(x).compare(titleKey(y));
        if (byTitle != 0)
            return byTitle < 0;
        // Neither sort below is stable, so the id decides between records that tie on everything
        // else and keeps the result repeatable.
        return idBefore(a, b);
    };
    if (keep && *keep < n) {
        std::partial_sort(order.begin(), order.begin() + *keep, order.end(), before);
        order.resize(static_cast<size_t>(*keep));
    } else {
        std::sort(order.begin(), order.end(), before);
    }
    QList<qint64> sorted;
    sorted.reserve(static_cast<qsizetype>(order.size()));
    for (size_t slot : order)
        sorted.append(positions[static_cast<qsizetype>(slot)]);
    positions = std::move(sorted);
}

VeskResult<QList<qint64>> smartMembers(const SavedPlaylist& playlist, const LibraryRecordList& records,
    const LibraryFolderNamesMap& folderNames, bool checks, bool countOnly)
{
    const QList<PreparedRule> rules = prepare(playlist.rules);
    const std::optional<qint64> limit = effectiveLimit(playlist);
    // Stopping early is right only when later matches cannot change the result: for a count, or
    // when members stay in record order. With a sort field, all matches are needed before the
    // first ones can be picked. With a limit of 25 and 400 matches, a count stops at 25, while a
    // sorted list gathers all 400.
    const bool stopAtLimit = limit && (countOnly || !playlist.smartSortField);
    QList<qint64> retained;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (checks && i % kSmartCheckInterval == 0 && VeskTaskContext::isCancelled())
            return VeskError::cancelled();
        const LibraryTrackRecord& record = records[i];
        if (!combinedMatch(rules, playlist.matchesAllRules, record, folderNamesOf(record, folderNames)))
            continue;
        retained.append(i);
        if (stopAtLimit && retained.size() >= *limit)
            break;
    }
    if (countOnly)
        return retained;
    // A missing direction means ascending. The limit is passed along so that only the members to
    // be kept are put in order.
    if (playlist.smartSortField)
        sortMembers(retained, records, *playlist.smartSortField, playlist.smartSortAscending.value_or(true), limit);
    if (limit && retained.size() > *limit)
        retained.resize(*limit);
    return retained;
}

// Sets of folder names, each numbered once: set 0 is the empty set.
class FolderNameSets {
public:
    // The number is the name's index in m_names. Folders with the same name share one number, so
    // that name shows up once in a set's text.
    int nameNumber(const QString& name)
    {
        const auto found = m_nameNumbers.constFind(name);
        if (found != m_nameNumbers.constEnd())
            return *found;
        m_names.append(name);
        m_nameNumbers.insert(name, static_cast<int>(m_names.size() - 1));
        return static_cast<int>(m_names.size() - 1);
    }

    int setNumber(std::vector<int> names)
    {
        // Sorting and removing repeats give each set one form: {3, 1, 3} and {1, 3} both become
        // {1, 3} and get the same number.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        // The map takes a copy of the names as its key, which leaves the vector intact to be moved
        // into m_sets when the set is new.
        const auto [at, added] = m_setNumbers.try_emplace(names, static_cast<int>(m_sets.size()));
        if (added)
            m_sets.push_back(std::move(names));
        return at->second;
    }

    int unionOf(int a, int b)
    {
        // Equal sets and the empty set 0 are answered without the cache, which covers the first
        // union for a track id.
        if (a == b || b == 0)
            return a;
        if (a == 0)
            return b;
        // The smaller number goes into the upper 32 bits, so the unions of 2 with 5 and of 5 with
        // 2 share one cache entry.
        const quint64 key = (quint64(quint32(std::min(a, b))) << 32) | quint32(std::max(a, b));
        const auto found = m_unions.constFind(key);
        if (found != m_unions.constEnd())
            return *found;
        std::vector<int> both = m_sets[static_cast<size_t>(a)];
        both.insert(both.end(), m_sets[static_cast<size_t>(b)].cbegin(), m_sets[static_cast<size_t>(b)].cend());
        const int number = setNumber(std::move(both));
        m_unions.insert(key, number);
        return number;
    }

    // The set's names in ascending case-insensitive locale order, joined by
    // one space; made once per set.
    QString text(int set)
    {
        // Sets may have been added since the last call, so the text list catches up with m_sets
        // here; the set number must be one that setNumber gave out.
        if (m_texts.size() <= static_cast<size_t>(set))
            m_texts.resize(m_sets.size());
        std::optional<QString>& text = m_texts[static_cast<size_t>(set)];
        if (!text) {
            QStringList names;
            for (int name : m_sets[static_cast<size_t>(set)])
                names.append(m_names[name]);
            std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
                const int order = IcuCollation::compare(a, b);
                // Names that collate as equal are ordered by plain comparison, so the text does
                // not depend on the order in which folders were seen.
                return order != 0 ? order < 0 : a < b;
            });
            text = names.join(u' ');
        }
        return *text;
    }

private:
    QList<QString> m_names;
    QHash<QString, int> m_nameNumbers;
    // The empty set is entered here and in m_setNumbers alike, so that number 0 means the same in
    // both from the start.
    std::vector<std::vector<int>> m_sets{std::vector<int>()};
    std::map<std::vector<int>, int> m_setNumbers{{std::vector<int>(), 0}};
    QHash<quint64, int> m_unions;
    std::vector<std::optional<QString>> m_texts;
};

} // namespace

// Parses each operand once, before the walk over the records. At most one of the three values is
// set, depending on the kind of field; an operand that does not parse leaves it unset, and matches
// decides what that means. Boolean rules get no value, since their comparison alone says what is
// asked.
QList<PreparedRule> prepare(const QList<SmartPlaylistRule>& rules)
{
    QList<PreparedRule> prepared;
    prepared.reserve(rules.size());
    for (const SmartPlaylistRule& rule : rules) {
        PreparedRule p{rule, std::nullopt, std::nullopt, std::nullopt};
        if (isNumeric(rule.field)) {
            p.numericValue = parseRuleNumber(rule.value);
        } else if (isDate(rule.field)) {
            std::optional<QDateTime> date = LibraryTimestamp::parseInternetDateTime(QStringView(rule.value));
            if (!date)
                date = LibraryTimestamp::parsePlainDate(rule.value);
            if (date) // held in UTC so that every test compares plain instants
                p.dateValue = QDateTime::fromMSecsSinceEpoch(date->toMSecsSinceEpoch(), Qt::UTC);
        } else if (!isBoolean(rule.field)) {
            // The operand is folded here because matches compares it with the folded text of the
            // record.
            p.foldedValue = LibraryTextFolding::fold(rule.value);
        }
        prepared.append(std::move(p));
    }
    return prepared;
}

bool matches(const PreparedRule& prepared, const LibraryTrackRecord& record, QStringView folderNames)
{
    const SmartPlaylistField field = prepared.rule.field;
    const SmartPlaylistComparison comparison = prepared.rule.comparison;
    // An operand that is not a number counts as 0, so "greater than" with such a value holds for
    // records whose number is above 0.
    if (isNumeric(field))
        return numberHolds(comparison, numberOf(field, record), prepared.numericValue.value_or(0.0));
    if (isDate(field)) {
        const std::optional<qint64> value = dateOf(field, record);
        // A date missing on either side fails the rule whatever the comparison, so a record
        // without a last played date is neither before nor after any day.
        if (!prepared.dateValue || !value)
            return false;
        return dateHolds(comparison, *value, prepared.dateValue->toMSecsSinceEpoch());
    }
    if (isBoolean(field))
        return flagHolds(comparison, flagOf(field, record));
    // One buffer per thread is used again for each record, so text rules need not allocate a new
    // string each time. Its content holds only until the next call on the same thread.
    thread_local QString folded;
    LibraryTextFolding::foldInto(textValue(field, record, folderNames), folded);
    return textHolds(comparison, folded, prepared.foldedValue ? *prepared.foldedValue : QString());
}

// Absent numbers read as 0, so a record without a year meets a rule such as year less than 1990.
double numberOf(SmartPlaylistField field, const LibraryTrackRecord& r)
{
    switch (field) {
    case SmartPlaylistField::year: return static_cast<double>(r.year.value_or(0));
    case SmartPlaylistField::trackNumber: return static_cast<double>(r.trackNumber.value_or(0));
    case SmartPlaylistField::discNumber: return static_cast<double>(r.discNumber.value_or(0));
    case SmartPlaylistField::bpm: return static_cast<double>(r.bpm.value_or(0));
    // Ratings outside 0 to 5 are pulled to the nearer end, here and in valueSortKey, so a stored 7
    // both matches and sorts as 5.
    case SmartPlaylistField::rating: return static_cast<double>(std::clamp<qint64>(r.rating, 0, kMaxRating));
    case SmartPlaylistField::playCount: return static_cast<double>(r.playCount);
    default: return 0;
    }
}

std::optional<qint64> dateOf(SmartPlaylistField field, const LibraryTrackRecord& r)
{
    if (field == SmartPlaylistField::dateAdded)
        return r.dateAdded.toMSecsSinceEpoch();
    if (field == SmartPlaylistField::lastPlayed && r.lastPlayed)
        return r.lastPlayed->toMSecsSinceEpoch();
    return std::nullopt;
}

// Any field other than favorite reads the compilation flag, so callers must have checked that the
// field is boolean. An unset flag counts as false.
bool flagOf(SmartPlaylistField field, const LibraryTrackRecord& r)
{
    return field == SmartPlaylistField::favorite ? r.isFavorite : r.isCompilation.value_or(false);
}

// Returns a reference into the record, or to a shared empty string for fields without text here,
// so the result must not outlive the record. The playlist folder field is one of these; textValue
// handles it.
const QString& textOf(SmartPlaylistField field, const LibraryTrackRecord& r)
{
    static const QString none;
    switch (field) {
    case SmartPlaylistField::title: return r.title;
    case SmartPlaylistField::artist: return r.artist;
    case SmartPlaylistField::album: return r.album;
    case SmartPlaylistField::genre: return r.genre;
    case SmartPlaylistField::composer: return r.composer;
    case SmartPlaylistField::work: return r.work;
    case SmartPlaylistField::movement: return r.movement;
    case SmartPlaylistField::albumArtist: return *r.albumArtist;
    case SmartPlaylistField::lyricist: return *r.lyricist;
    case SmartPlaylistField::comment: return *r.comment;
    case SmartPlaylistField::lyrics: return *r.lyrics;
    case SmartPlaylistField::originalReleaseDate: return *r.originalReleaseDate;
    case SmartPlaylistField::barcode: return *r.barcode;
    case SmartPlaylistField::format: return r.fileFormat;
    default: return none;
    }
}

bool numberHolds(SmartPlaylistComparison comparison, double value, double operand)
{
    using C = SmartPlaylistComparison;
    switch (comparison) {
    case C::equals: return value == operand;
    case C::notEquals: return value != operand;
    case C::greaterThan: return value > operand;
    case C::lessThan: return value < operand;
    default: return false;
    }
}

// Any comparison other than before is taken as after. Both are strict, so a date equal to the
// operand meets neither.
bool dateHolds(SmartPlaylistComparison comparison, qint64 value, qint64 operand)
{
    return comparison == SmartPlaylistComparison::before ? value < operand : value > operand;
}

bool flagHolds(SmartPlaylistComparison comparison, bool value)
{
    return comparison == SmartPlaylistComparison::isFalse ? !value : value;
}

// Both texts must be folded already. An empty operand is contained in any text, so contains then
// holds for each record and doesNotContain for none.
bool textHolds(SmartPlaylistComparison comparison, const QString& folded, const QString& operand)
{
    using C = SmartPlaylistComparison;
    switch (comparison) {
    case C::contains: return folded.contains(operand);
    case C::doesNotContain: return !folded.contains(operand);
    case C::equals: return folded == operand;
    case C::notEquals: return folded != operand;
    default: return false;
    }
}

std::optional<qint64> effectiveLimit(const SavedPlaylist& playlist)
{
    // A limit below 1 means no limit at all, not an empty playlist, so code that receives a limit
    // can count on at least 1.
    if (!playlist.smartLimit || *playlist.smartLimit < 1)
        return std::nullopt;
    return std::min(*playlist.smartLimit, kMaxSmartPlaylistLimit);
}

// Pairs compare by their first number, then by the second. A record without a year gives {0, 0}
// and one with year 0 gives {1, 0}, which a single number could not tell apart.
std::pair<qint64, qint64> valueSortKey(const LibraryTrackRecord& r, SmartPlaylistSortField field)
{
    switch (field) {
    case SmartPlaylistSortField::year: return {r.year ? 1 : 0, r.year.value_or(0)}; // absent below every year
    case SmartPlaylistSortField::rating: return {std::clamp<qint64>(r.rating, 0, kMaxRating), 0};
    case SmartPlaylistSortField::playCount: return {r.playCount, 0};
    case SmartPlaylistSortField::dateAdded: return {r.dateAdded.toMSecsSinceEpoch(), 0};
    case SmartPlaylistSortField::lastPlayed:
        // The lowest possible value puts records never played first in ascending order and last in
        // descending order.
        return {r.lastPlayed ? r.lastPlayed->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(), 0};
    default: return {0, 0};
    }
}

int comparePrimary(const LibraryTrackRecord& a, const LibraryTrackRecord& b, SmartPlaylistSortField field)
{
    if (isTextSort(field)) {
        // Each side needs its own scratch string: both returned references may point into scratch,
        // and a shared one would make the second text overwrite the first.
        QString x;
        QString y;
        return IcuCollation::compare(sortText(a, field, x), sortText(b, field, y));
    }
    const auto x = valueSortKey(a, field);
    const auto y = valueSortKey(b, field);
    return x < y ? -1 : (y < x ? 1 : 0);
}

bool isTextSort(SmartPlaylistSortField field)
{
    return field == SmartPlaylistSortField::title || field == SmartPlaylistSortField::artist
        || field == SmartPlaylistSortField::album || field == SmartPlaylistSortField::genre;
}

// Returns a copy, because the reference from the other overload may point into the local scratch
// string.
QString sortText(const LibraryTrackRecord& r, SmartPlaylistSortField field)
{
    QString scratch;
    return sortText(r, field, scratch);
}

namespace {

// A sort text of the record: the override when it holds more than white
// space, else the fallback; `scratch` holds a trimmed override.
const QString& overrideOr(const LibraryOptionalText& override, const QString& fallback, QString& scratch)
{
    if (!override || override->isEmpty())
        return fallback;
    const QString& text = *override;
    // Only a text with white space at an end is trimmed, so the usual case returns the record's
    // own string without a copy. An override of spaces alone trims to nothing and gives way to the
    // fallback.
    if (!text.front().isSpace() && !text.back().isSpace())
        return text;
    scratch = text.trimmed();
    return scratch.isEmpty() ? fallback : scratch;
}

} // namespace

const QString& sortText(const LibraryTrackRecord& r, SmartPlaylistSortField field, QString& scratch)
{
    switch (field) {
    case SmartPlaylistSortField::artist: {
        static const QString none;
        const QString& own = overrideOr(r.sortArtist, none, scratch);
        // The order is sort artist, album artist, artist. An empty first result means scratch
        // holds nothing that is still needed, so the second lookup may use it.
        return own.isEmpty() ? overrideOr(r.albumArtist, r.artist, scratch) : own;
    }
    case SmartPlaylistSortField::album: return overrideOr(r.sortAlbum, r.album, scratch);
    case SmartPlaylistSortField::genre: return r.genre;
    default: return overrideOr(r.sortTitle, r.title, scratch);
    }
}

bool idBefore(const LibraryTrackRecord& a, const LibraryTrackRecord& b)
{
    return IcuCollation::compareCodePoints(LibraryNormalization::canonicalID(a.id),
               LibraryNormalization::canonicalID(b.id)) < 0;
}

// Uses the same matching as members but skips the sort, so the number agrees with the size of the
// list members would return, limit included.
VeskResult<qint64> count(const SavedPlaylist& playlist, const LibraryRecordList& records,
    const LibraryTrackIndex& trackIndex, const LibraryFolderNamesMap& folderNames, bool checksCancellation)
{
    VeskResult<QList<qint64>> found = playlist.kind == SavedPlaylistKind::manual
        ? manualMembers(playlist, records, trackIndex, checksCancellation)
        : smartMembers(playlist, records, folderNames, checksCancellation, true);
    if (!found.ok())
        return found.error();
    return static_cast<qint64>(found->size());
}

VeskResult<QList<qint64>> members(const SavedPlaylist& playlist, const LibraryRecordList& records,
    const LibraryTrackIndex& trackIndex, const LibraryFolderNamesMap& folderNames, bool checksCancellation)
{
    if (playlist.kind == SavedPlaylistKind::manual)
        return manualMembers(playlist, records, trackIndex, checksCancellation);
    return smartMembers(playlist, records, folderNames, checksCancellation, false);
}

bool usesPlaylistFolder(const SavedPlaylist& playlist)
{
    return playlist.kind == SavedPlaylistKind::smart
        && std::any_of(playlist.rules.cbegin(), playlist.rules.cend(),
            [](const SmartPlaylistRule& r) { return r.field == SmartPlaylistField::playlistFolder; });
}

// Tells whether a smart playlist would match and place both versions of a record alike, so that
// swapping one for the other leaves its members as they are. It leans towards false: a difference
// in a field that a rule reads is enough, even if the rule would give the same answer for both.
bool readsAlike(const SavedPlaylist& smart, const LibraryTrackRecord& before, const LibraryTrackRecord& after)
{
    const auto sameID = [&] {
        return LibraryNormalization::canonicalID(before.id) == LibraryNormalization::canonicalID(after.id);
    };
    for (const SmartPlaylistRule& rule : smart.rules) {
        const SmartPlaylistField field = rule.field;
        if (field == SmartPlaylistField::playlistFolder) {
            // The folder names come from the manual playlists listing the id.
            if (!sameID())
                return false;
        } else if (isNumeric(field)) {
            if (numberOf(field, before) != numberOf(field, after))
                return false;
        } else if (isDate(field)) {
            if (dateOf(field, before) != dateOf(field, after))
                return false;
        } else if (isBoolean(field)) {
            if (flagOf(field, before) != flagOf(field, after))
                return false;
        } else {
            const QString& a = textOf(field, before);
            const QString& b = textOf(field, after);
            // The texts are compared unfolded, so a change of case alone counts as a difference. A
            // null and an empty QString compare as equal, hence the separate test.
            if (a != b || a.isNull() != b.isNull())
                return false;
        }
    }
    // Without a sort field members keep record order, so no further value of the record can move
    // it.
    if (!smart.smartSortField)
        return true;
    // Ties on the sort field go by the sort title, then by the id.
    return comparePrimary(before, after, *smart.smartSortField) == 0
        && IcuCollation::compare(before.effectiveSortTitle(), after.effectiveSortTitle()) == 0 && sameID();
}

// Gives each track id the names of the folders around the manual playlists that list it, ancestors
// included. An id listed in a playlist in "Live" under "Jazz" and in another in "Rock" gets "Jazz
// Live Rock". Ids found only in playlists outside folders get no entry.
VeskResult<LibraryFolderNamesMap> folderNamesByTrackID(const QList<PlaylistFolder>& folders,
    const QList<SavedPlaylist>& playlists, bool checks)
{
    QHash<QUuid, const PlaylistFolder*> byID;
    byID.reserve(folders.size());
    for (qsizetype i = 0; i < folders.size(); ++i) {
        // When two folders share an id, the first one in the list is used. The hash keeps pointers
        // into the list rather than copies.
        if (byID.contains(folders[i].id))
            continue;
        if (checks && i % kFolderCheckInterval == 0 && VeskTaskContext::isCancelled())
            return VeskError::cancelled();
        byID.insert(folders[i].id, &folders[i]);
    }
    // A record's names are one of few combinations: ids share numbered name
    // sets, so no set of texts is made per id.
    FolderNameSets sets;
    QHash<QString, int> setByID;
    for (qsizetype i = 0; i < playlists.size(); ++i) {
        const SavedPlaylist& playlist = playlists[i];
        if (playlist.kind != SavedPlaylistKind::manual)
            continue;
        if (checks && i % kPlaylistCheckInterval == 0 && VeskTaskContext::isCancelled())
            return VeskError::cancelled();
        if (!playlist.folderID)
            continue;
        std::vector<int> chain;
        QSet<QUuid> visited;
        std::optional<QUuid> current = playlist.folderID;
        // The visited set ends the walk when folders name each other as parents: A under B under A
        // gives A and B once each. An unknown parent also ends it, and the names found so far are
        // kept.
        while (current && !visited.contains(*current)) {
            const PlaylistFolder* folder = byID.value(*current, nullptr);
            if (!folder)
                break;
            visited.insert(*current);
            chain.push_back(sets.nameNumber(folder->name));
            current = folder->parentID;
        }
        if (chain.empty())
            continue;
        const int chainSet = sets.setNumber(std::move(chain));
        for (qsizetype j = 0; j < playlist.trackIDs.size(); ++j) {
            if (checks && j % kManualCheckInterval == 0 && VeskTaskContext::isCancelled())
                return VeskError::cancelled();
            // A new id starts with 0, the number of the empty set, so its first union simply gives
            // the set of this chain.
            int& set = setByID[LibraryNormalization::canonicalID(playlist.trackIDs[j])];
            set = sets.unionOf(set, chainSet);
        }
    }
    LibraryFolderNamesMap result;
    result.reserve(setByID.size());
    qsizetype entry = 0;
    for (auto it = setByID.cbegin(); it != setByID.cend(); ++it, ++entry) {
        if (checks && entry % kNameSetCheckInterval == 0 && VeskTaskContext::isCancelled())
            return VeskError::cancelled();
        result.insert(it.key(), sets.text(*it));
    }
    return result;
}

// This is the order sortMembers builds with cached keys, worked out directly for two records. The
// two must change together, or a record placed with this one would not fit a list sorted by the
// other.
bool sortsBefore(const LibraryTrackRecord& a, const LibraryTrackRecord& b, SmartPlaylistSortField field, bool ascending)
{
    const int primary = comparePrimary(a, b, field);
    if (primary != 0)
        return ascending ? primary < 0 : primary > 0;
    const int byTitle = IcuCollation::compare(a.effectiveSortTitle(), b.effectiveSortTitle());
    if (byTitle != 0)
        return byTitle < 0;
    return idBefore(a, b);
}

// The playlists in the snapshot refer to tracks by position in the copied record list, so
// trackIndex must belong to these same records.
VeskResult<LibraryCollectionExportSnapshot> buildExportSnapshot(const LibraryRecordList& records,
    const QList<PlaylistFolder>& folders, const QList<SavedPlaylist>& playlists,
    const LibraryTrackIndex& trackIndex, bool includingSmartPlaylists)
{
    if (VeskTaskContext::isCancelled())
        return VeskError::cancelled();
    QHash<QUuid, const PlaylistFolder*> byID;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (byID.contains(folders[i].id))
            continue;
        if (i % kFolderCheckInterval == 0 && VeskTaskContext::isCancelled())
            return VeskError::cancelled();
        byID.insert(folders[i].id, &folders[i]);
    }
    LibraryFolderNamesMap folderNames;
    // Building the names walks the members of the manual playlists in folders, so it is done only
    // if an exported smart playlist has a rule on them.
    if (includingSmartPlaylists && std::any_of(playlists.cbegin(), playlists.cend(), usesPlaylistFolder)) {
        VeskResult<LibraryFolderNamesMap> built = folderNamesByTrackID(folders, playlists, true);
        if (!built.ok())
            return built.error();
        folderNames = std::move(built).value();
    }
    LibraryCollectionExportSnapshot snapshot;
    snapshot.tracks = records;
    qsizetype exported = 0;
    for (const SavedPlaylist& playlist : playlists) {
        if (!includingSmartPlaylists && playlist.kind != SavedPlaylistKind::manual)
            continue;
        // Only playlists that are exported are counted, so skipped ones do not throw off the check
        // interval.
        if (exported++ % kExportPlaylistCheckInterval == 0 && VeskTaskContext::isCancelled())
            return VeskError::cancelled();
        QStringList path;
        QSet<QUuid> visited;
        std::optional<QUuid> current = playlist.folderID;
        // Besides stopping at loops, the path ends after 32 folders. The walk starts at the
        // playlist, so a deeper path keeps its innermost folders and loses the outer ones.
        while (current && !visited.contains(*current) && path.size() < kMaxExportFolderDepth) {
            const PlaylistFolder* folder = byID.value(*current, nullptr);
            if (!folder)
                break;
            visited.insert(*current);
            path.append(folder->name);
            current = folder->parentID;
        }
        // Names were gathered from the inside out; after this the outermost folder comes first, as
        // in "Jazz", "Live".
        std::reverse(path.begin(), path.end());
        VeskResult<QList<qint64>> found = members(playlist, records, trackIndex, folderNames, true);
        if (!found.ok())
            return found.error();
        snapshot.playlists.append({playlist.name, path, std::move(found).value()});
    }
    return snapshot;
}

} // namespace vesk::LibraryPlaylistMembershipResolver
