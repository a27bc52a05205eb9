/*
 * Works out which library records a smart playlist's rules take in, and lists them in the order it
 * sorts by. Record fields are gathered into columns with one entry per record, made when first
 * asked for and kept between calls. Both matching and order call follow first, which brings the
 * columns up to date from the library's change notes. matching then folds the rules one by one
 * into a flag per record; count tallies these flags, and members turns them into positions,
 * through order when a sort field is set.
 */
#include "LibrarySmartPlaylistEvaluator.h"

#include "LibraryNormalization.h"
#include "LibraryParallelRange.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace vesk {

namespace R = LibraryPlaylistMembershipResolver;

namespace {

constexpr qsizetype kRecordsPerPart = 16384;
constexpr qsizetype kTextsPerPart = 16384;
// The rule outcomes kept per distinct text stay below this size in all;
// past it they are all let go and worked out again as rules ask.
constexpr qsizetype kMaxVerdictBytes = 32 * 1024 * 1024;
// An order is brought up to date record by record while changes touch at
// most one record in this many; more, and it is sorted afresh.
constexpr qsizetype kRecordsPerReorderedRecord = 64;

// The unnamed last parameter is the record's present mark. fill sets it to 1 for new entries and
// numbers and flags leave it so; only dates write it.
void numberOf(SmartPlaylistField field, const LibraryTrackRecord& r, double& value, char&)
{
    value = R::numberOf(field, r);
}

void dateOf(SmartPlaylistField field, const LibraryTrackRecord& r, qint64& value, char& present)
{
    // An absent date is stored as 0, which is also a real moment, so the present mark is what
    // tells the two apart.
    const std::optional<qint64> date = R::dateOf(field, r);
    value = date.value_or(0);
    present = date ? 1 : 0;
}

void flagOf(SmartPlaylistField field, const LibraryTrackRecord& r, char& value, char&)
{
    value = R::flagOf(field, r) ? 1 : 0;
}

// Fills a column's values for the records at `changed`, or for every
// record when it is null.
template <typename T, typename Get>
void fill(std::vector<T>& values, std::vector<char>& present, SmartPlaylistField field,
    const LibraryRecordList& records, const std::vector<qsizetype>* changed, Get get)
{
    // Both vectors get their full size before any part runs: the threads write by index, each to
    // its own entries, and the storage must not move under them. The marks are chars because
    // neighbouring entries of a std::vector<bool> share a byte and could not be written from two
    // threads.
    const auto count = static_cast<size_t>(records.size());
    values.resize(count, T());
    present.resize(count, 1);
    // Null and empty differ here: null refills every record, an empty list refills none.
    if (changed) {
        for (const qsizetype i : *changed) {
            if (i >= 0 && i < records.size())
                get(field, records[i], values[static_cast<size_t>(i)], present[static_cast<size_t>(i)]);
        }
        return;
    }
    LibraryParallelRange::forEachPart(records.size(), kRecordsPerPart, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            get(field, records[i], values[static_cast<size_t>(i)], present[static_cast<size_t>(i)]);
    });
}

// A record's folder-names text, looked up by its canonical id.
LibraryTextColumn::TextAt folderNameLookup(const LibraryFolderNamesMap& names, const LibraryRecordList& records)
{
    // The lookup holds the names and records by reference, so it may only be used while both live.
    // It returns a reference as well, hence the static empty text for records without names.
    return [&names, &records](qsizetype i, QString&) -> const QString& {
        static const QString none;
        if (names.isEmpty())
            return none;
        const auto found = names.constFind(LibraryNormalization::canonicalID(records[i].id));
        return found == names.constEnd() ? none : *found;
    };
}

} // namespace

void LibrarySmartPlaylistEvaluator::follow(const Library& library)
{
    const quint64 stamp = library.changes.stamp();
    const qsizetype count = library.records.size();
    if (m_seenStamp == stamp && m_seenCount == count)
        return;
    // Only the records stamped since the last look are looked at again;
    // without a trustworthy account (a list of another size), all are.
    std::optional<std::vector<qsizetype>> changed;
    if (m_seenStamp && library.changes.size() == count)
        changed = library.changes.changedSince(*m_seenStamp);
    // Moved on only after changedSince has read the old stamp; the other way round, the changes in
    // between would never be seen.
    m_seenStamp = stamp;
    m_seenCount = count;
    // Points into `changed`, which lives until this call ends. It is null on the first look, when
    // the sizes differ and when the notes no longer reach back far enough, and each column is then
    // refilled whole.
    const std::vector<qsizetype>* which = changed ? &*changed : nullptr;
    const LibraryRecordList& records = library.records;
    // Only columns made earlier are updated here; one not yet asked for is built whole at its
    // first use.
    for (auto& entry : m_ruleTexts) {
        const SmartPlaylistField field = entry.first;
        entry.second.update(count, which,
            [&](qsizetype i, QString&) -> const QString& { return R::textOf(field, records[i]); });
    }
    for (auto& entry : m_sortTexts) {
        const SmartPlaylistSortField field = entry.first;
        entry.second.update(count, which, [&](qsizetype i, QString& scratch) -> const QString& {
            return R::sortText(records[i], field, scratch);
        });
    }
    for (auto& [field, column] : m_numbers)
        fill(column.values, column.present, field, records, which, numberOf);
    for (auto& [field, column] : m_dates)
        fill(column.values, column.present, field, records, which, dateOf);
    for (auto& [field, column] : m_flags)
        fill(column.values, column.present, field, records, which, flagOf);
    // The folder names of changed records, while the names themselves hold
    // (otherwise folderTexts makes the column anew).
    if (m_folderTexts && m_folderColumnNames == m_folderNamesGeneration)
        m_folderTexts->update(count, which, folderNameLookup(m_folderNames, records));
}

const LibraryFolderNamesMap& LibrarySmartPlaylistEvaluator::folderNames(const Library& library)
{
    // The kept copies share their storage with the library's lists. A change to the library's list
    // moves it to other storage, while the copy keeps the old address from being used again, so
    // the same address and size mean the same content.
    const bool current = m_haveFolderNames && library.folders.constData() == m_namedFolders.constData()
        && library.folders.size() == m_namedFolders.size() && library.playlists.constData() == m_namedPlaylists.constData()
        && library.playlists.size() == m_namedPlaylists.size();
    if (!current) {
        // When the names cannot be worked out, an empty map takes their place and counts as
        // current until the folders or playlists change.
        m_folderNames = R::folderNamesByTrackID(library.folders, library.playlists, false).valueOr(LibraryFolderNamesMap());
        m_namedFolders = library.folders;
        m_namedPlaylists = library.playlists;
        m_haveFolderNames = true;
        // Tells folderTexts that its column was made from older names.
        ++m_folderNamesGeneration;
    }
    return m_folderNames;
}

LibraryTextColumn& LibrarySmartPlaylistEvaluator::ruleTexts(SmartPlaylistField field, const Library& library)
{
    // Folder names depend on folders and playlists as well as on the record, so their column has
    // its own test of being current.
    if (field == SmartPlaylistField::playlistFolder)
        return folderTexts(library);
    // A column found needs no check of its own: follow has already brought it up to date for this
    // library.
    const auto found = m_ruleTexts.find(field);
    if (found != m_ruleTexts.end())
        return found->second;
    LibraryTextColumn& texts = m_ruleTexts[field];
    const LibraryRecordList& records = library.records;
    texts.update(records.size(), nullptr,
        [&](qsizetype i, QString&) -> const QString& { return R::textOf(field, records[i]); });
    return texts;
}

// Made anew when the names change; records that change are looked up again
// as they change (follow).
LibraryTextColumn& LibrarySmartPlaylistEvaluator::folderTexts(const Library& library)
{
    // Must come before the generations are compared, as this call may raise the one compared
    // against.
    const LibraryFolderNamesMap& names = folderNames(library);
    if (!m_folderTexts)
        m_folderTexts.emplace();
    if (m_folderColumnNames != m_folderNamesGeneration) {
        m_folderTexts->update(library.records.size(), nullptr, folderNameLookup(names, library.records));
        m_folderColumnNames = m_folderNamesGeneration;
    }
    return *m_folderTexts;
}

LibraryTextColumn& LibrarySmartPlaylistEvaluator::sortTexts(SmartPlaylistSortField field, const Library& library)
{
    const auto found = m_sortTexts.find(field);
    if (found != m_sortTexts.end())
        return found->second;
    LibraryTextColumn& texts = m_sortTexts[field];
    const LibraryRecordList& records = library.records;
    texts.update(records.size(), nullptr, [&](qsizetype i, QString& scratch) -> const QString& {
        return R::sortText(records[i], field, scratch);
    });
    return texts;
}

template <typename T, typename Get>
const LibrarySmartPlaylistEvaluator::Column<T>& LibrarySmartPlaylistEvaluator::column(
    std::map<SmartPlaylistField, Column<T>>& columns, SmartPlaylistField field, const Library& library, Get get)
{
    const auto found = columns.find(field);
    if (found != columns.end())
        return found->second;
    // A std::map leaves its entries in place as others are added, so the returned reference
    // outlasts the making of further columns.
    Column<T>& column = columns[field];
    fill(column.values, column.present, field, library.records, nullptr, get);
    return column;
}

// Returns one char per distinct text, indexed by the code a record holds for its text: 1 where the
// rule holds. The reference is good only until the next new rule is asked for, since making room
// may drop all kept outcomes.
const std::vector<char>& LibrarySmartPlaylistEvaluator::verdicts(SmartPlaylistField field,
    SmartPlaylistComparison comparison, const QString& operand, LibraryTextColumn& texts)
{
    const std::vector<QString>& folded = texts.foldedTexts();
    const auto distinct = static_cast<qsizetype>(folded.size());
    VerdictKey key(static_cast<int>(field), comparison, operand);
    auto found = m_verdicts.find(key);
    if (found == m_verdicts.end()) {
        // With 200,000 distinct texts, 167 rules take 33,400,000 bytes and fit under the limit of
        // 33,554,432; the 168th would reach 33,600,000, so all are dropped before it is added.
        if (m_verdictBytes + distinct > kMaxVerdictBytes) {
            m_verdicts.clear();
            m_verdictBytes = 0;
        }
        found = m_verdicts.emplace(std::move(key), Verdicts{}).first;
    }
    Verdicts& kept = found->second;
    // Outcomes serve only the epoch they were tested under, and never more texts than the column
    // has now. Otherwise they start over, with their bytes taken off the total first.
    if (kept.epoch != texts.epoch() || static_cast<qsizetype>(kept.holds.size()) > distinct) {
        m_verdictBytes -= static_cast<qsizetype>(kept.holds.size());
        kept.holds.clear();
        kept.epoch = texts.epoch();
    }
    // Only texts the column gained since the rule was last asked are tested.
    const auto done = static_cast<qsizetype>(kept.holds.size());
    if (done < distinct) {
        // With 1000 outcomes kept and 1040 distinct texts, 40 are tested: the parts run from 0 to
        // 40 and `done` shifts them to codes 1000 to 1039. The pointer is taken after the resize,
        // which may move the storage.
        kept.holds.resize(static_cast<size_t>(distinct));
        m_verdictBytes += distinct - done;
        char* holds = kept.holds.data();
        LibraryParallelRange::forEachPart(distinct - done, kTextsPerPart, [&](qsizetype begin, qsizetype end) {
            for (qsizetype code = done + begin; code < done + end; ++code)
                holds[code] = R::textHolds(comparison, folded[static_cast<size_t>(code)], operand) ? 1 : 0;
        });
    }
    return kept.holds;
}

void LibrarySmartPlaylistEvaluator::applyRule(const R::PreparedRule& rule, bool all, const Library& library,
    std::vector<char>& flags)
{
    const SmartPlaylistField field = rule.rule.field;
    const SmartPlaylistComparison comparison = rule.rule.comparison;
    const qsizetype n = library.records.size();
    // Folds the rule's outcome for record i into the playlist's flags: a
    // quick walk over columns, cheaper on one thread than handed out.
    auto fold = [&](auto holds) {
        // A record whose fate is settled is not tested again. When all rules must hold, only flags
        // still at 1 are tested and may drop to 0; when any is enough, only those still at 0 are
        // tested and may rise to 1.
        for (qsizetype i = 0; i < n; ++i) {
            char& flag = flags[static_cast<size_t>(i)];
            if (all ? flag != 0 : flag == 0)
                flag = holds(static_cast<size_t>(i)) ? 1 : 0;
        }
    };
    if (isNumeric(field)) {
        const auto& values = column(m_numbers, field, library, numberOf).values;
        // A rule without a number compares against 0, unlike a date rule without a date, which
        // holds for no record.
        const double operand = rule.numericValue.value_or(0.0);
        fold([&](size_t i) { return R::numberHolds(comparison, values[i], operand); });
        return;
    }
    if (isDate(field)) {
        const auto& dates = column(m_dates, field, library, dateOf);
        if (!rule.dateValue) {
            // Folded rather than skipped: it clears every flag when all rules must hold, and
            // leaves the flags as they are when any is enough.
            fold([](size_t) { return false; });
            return;
        }
        const qint64 operand = rule.dateValue->toMSecsSinceEpoch();
        // The present mark is tested first, or a record without a date would be compared as if its
        // date were 0.
        fold([&](size_t i) { return dates.present[i] && R::dateHolds(comparison, dates.values[i], operand); });
        return;
    }
    if (isBoolean(field)) {
        const auto& values = column(m_flags, field, library, flagOf).values;
        fold([&](size_t i) { return R::flagHolds(comparison, values[i] != 0); });
        return;
    }
    // A text rule is decided once per distinct text, then looked up per
    // record.
    LibraryTextColumn& texts = ruleTexts(field, library);
    const std::vector<char>& holds = verdicts(field, comparison, rule.foldedValue.value_or(QString()), texts);
    const std::vector<quint32>& codes = texts.codes();
    // Two lookups per record: one whose text has code 7 reads holds[7], however many records share
    // that text.
    fold([&](size_t i) { return holds[codes[i]] != 0; });
}

// Keeps the flags of the last playlist asked for, so count and then members on an unchanged
// playlist and library fold the rules once. The next call for another playlist overwrites the
// flags behind the returned reference.
const std::vector<char>& LibrarySmartPlaylistEvaluator::matching(const SavedPlaylist& smart, const Library& library)
{
    follow(library);
    if (m_haveMatch && m_match.id == smart.id && m_match.revision == library.revision
        && m_match.all == smart.matchesAllRules && m_match.rules == smart.rules
        && m_match.flags.size() == static_cast<size_t>(library.records.size()))
        return m_match.flags;
    const QList<R::PreparedRule> rules = R::prepare(smart.rules);
    // Without rules every record is a member. Taken as "any rule", an empty list would leave all
    // flags at 0.
    const bool all = smart.matchesAllRules || rules.isEmpty();
    // Cleared while the flags are rebuilt in place, so that flags left half folded by an exception
    // are not taken for a finished answer.
    m_haveMatch = false;
    m_match.flags.assign(static_cast<size_t>(library.records.size()), all ? 1 : 0);
    for (const R::PreparedRule& rule : rules)
        applyRule(rule, all, library, m_match.flags);
    m_match.id = smart.id;
    m_match.rules = smart.rules;
    // The playlist's own setting is kept, not `all`, because the test above compares with it. For
    // a playlist without rules the two can differ, and the kept flags would then never be found
    // again.
    m_match.all = smart.matchesAllRules;
    m_match.revision = library.revision;
    m_haveMatch = true;
    return m_match.flags;
}

qint64 LibrarySmartPlaylistEvaluator::count(const SavedPlaylist& smart, const Library& library)
{
    const std::vector<char>& flags = matching(smart, library);
    const auto found = static_cast<qint64>(std::count(flags.cbegin(), flags.cend(), 1));
    const std::optional<qint64> limit = R::effectiveLimit(smart);
    // A sort decides which records a limit keeps but not how many, so no order is needed here: 300
    // matches under a limit of 25 give 25.
    return limit ? std::min(found, *limit) : found;
}

QList<qint64> LibrarySmartPlaylistEvaluator::members(const SavedPlaylist& smart, const Library& library)
{
    const std::vector<char>& flags = matching(smart, library);
    const std::optional<qint64> limit = R::effectiveLimit(smart);
    const qint64 wanted = limit.value_or(std::numeric_limits<qint64>::max());
    QList<qint64> positions;
    positions.reserve(static_cast<qsizetype>(std::min<qint64>(wanted, std::count(flags.cbegin(), flags.cend(), 1))));
    // Without a sort field the members come in library order, and the limit keeps the earliest.
    if (!smart.smartSortField) {
        for (size_t i = 0; i < flags.size() && positions.size() < wanted; ++i) {
            if (flags[i])
                positions.append(static_cast<qint64>(i));
        }
        return positions;
    }
    // The members are picked out of the sort's order of every record.
    const std::vector<quint32>& ordered
        = order(*smart.smartSortField, smart.smartSortAscending.value_or(true), library);
    // order leaves the flags alone, so the reference from matching still holds. With the order 3,
    // 0, 2, 1, records 0, 2 and 3 flagged and a limit of 2, the members are 3 and 0.
    for (const quint32 position : ordered) {
        if (positions.size() >= wanted)
            break;
        if (flags[position])
            positions.append(static_cast<qint64>(position));
    }
    return positions;
}

// The order of LibraryPlaylistMembershipResolver::sortsBefore, on keys
// gathered per record: texts by their places in the collation order, other
// fields by their value keys, ties by the title's place and then by the ids
// in code-point order (no two records share an id, so the order is total).
const std::vector<quint32>& LibrarySmartPlaylistEvaluator::order(SmartPlaylistSortField field, bool ascending,
    const Library& library)
{
    follow(library);
    // Each direction has an order of its own: ties go by ascending title in both, so one is not
    // simply the other reversed.
    const auto key = std::pair(field, ascending);
    const auto found = m_orders.find(key);
    const quint64 stamp = library.changes.stamp();
    if (found == m_orders.end()) {
        Order& made = m_orders[key];
        updateOrder(field, ascending, made.positions, nullptr, library);
        made.stamp = stamp;
        return made.positions;
    }
    Order& kept = found->second;
    // Each order carries its own stamp. It may last have been asked for many changes ago, while
    // follow has moved the columns' stamp on since.
    if (kept.stamp != stamp) {
        std::optional<std::vector<qsizetype>> changed;
        if (library.changes.size() == library.records.size())
            changed = library.changes.changedSince(kept.stamp);
        updateOrder(field, ascending, kept.positions, changed ? &*changed : nullptr, library);
        kept.stamp = stamp;
    }
    return kept.positions;
}

// Either moves just the changed records within the order, or, when `changed` is null or names too
// many, sorts all records afresh. The columns must already be up to date, as order sees to,
// because the keys are read from them.
void LibrarySmartPlaylistEvaluator::updateOrder(SmartPlaylistSortField field, bool ascending,
    std::vector<quint32>& positions, const std::vector<qsizetype>* changed, const Library& library)
{
    const LibraryRecordList& records = library.records;
    const qsizetype n = records.size();
    const std::vector<quint32>* primaryRanks = nullptr;
    const std::vector<quint32>* primaryCodes = nullptr;
    if (R::isTextSort(field)) {
        LibraryTextColumn& primary = sortTexts(field, library);
        primaryRanks = &primary.ranks();
        primaryCodes = &primary.codes();
    }
    LibraryTextColumn& titles = sortTexts(SmartPlaylistSortField::title, library);
    // Ranks and codes are fetched once here, before keyOf runs on several threads, which then only
    // read them.
    const std::vector<quint32>& titleRanks = titles.ranks();
    const std::vector<quint32>& titleCodes = titles.codes();
    auto keyOf = [&](quint32 position) {
        SortKey k;
        // A text's place becomes a pair so that text and value fields share one comparison: a
        // record with code 12, whose text ranks third from 0, gets (3, 0).
        k.primary = primaryRanks ? std::pair<qint64, qint64>((*primaryRanks)[(*primaryCodes)[position]], 0)
                                 : R::valueSortKey(records[position], field);
        k.title = titleRanks[titleCodes[position]];
        return k;
    };
    // Ties on both keys are rare: their ids are compared as they come.
    const auto before = [ascending, &records](const SortKey& a, quint32 x, const SortKey& b, quint32 y) {
        // Only the primary key turns round for a descending sort; titles and ids ascend in both
        // directions.
        if (a.primary != b.primary)
            return ascending ? a.primary < b.primary : b.primary < a.primary;
        if (a.title != b.title)
            return a.title < b.title;
        return R::idBefore(records[x], records[y]);
    };

    // Records added at the end are among the changed ones; a list that
    // shrank is sorted afresh.
    if (changed && static_cast<qsizetype>(changed->size()) * kRecordsPerReorderedRecord <= n
        && static_cast<qsizetype>(positions.size()) <= n) {
        // Of 64,000 records, up to 1,000 changed ones come this way, as 1,000 times 64 is 64,000.
        if (changed->empty())
            return;
        // The changed records leave the order and come back in their new
        // places, found by halving: the others keep their relative order.
        std::vector<char> moved(static_cast<size_t>(n), 0);
        std::vector<std::pair<SortKey, quint32>> returning;
        for (const qsizetype position : *changed) {
            // The mark also catches a position named twice, which would otherwise be put back
            // twice.
            if (position < 0 || position >= n || moved[static_cast<size_t>(position)])
                continue;
            moved[static_cast<size_t>(position)] = 1;
            returning.emplace_back(keyOf(static_cast<quint32>(position)), static_cast<quint32>(position));
        }
        // Sorted by their new keys, the returning records can be put back in one forward pass,
        // each search starting where the last one ended.
        std::sort(returning.begin(), returning.end(),
            [&](const auto& a, const auto& b) { return before(a.first, a.second, b.first, b.second); });
        // They must be gone before the search: their old places no longer fit their new keys, and
        // halving needs a range in order.
        std::erase_if(positions, [&](quint32 position) { return moved[position] != 0; });
        std::vector<quint32> merged;
        merged.reserve(static_cast<size_t>(n));
        auto from = positions.cbegin();
        // With 2, 0, 4 left in the order, and 3 belonging after 2 and 1 after 0, the first step
        // adds 2 and 3, the second 0 and 1, and the tail 4, giving 2, 3, 0, 1, 4. Keys of the
        // records left are worked out only where a search looks.
        for (const auto& [k, position] : returning) {
            const auto place = std::upper_bound(from, positions.cend(), k,
                [&, position = position](const SortKey& value, quint32 element) {
                    return before(value, position, keyOf(element), element);
                });
            merged.insert(merged.end(), from, place);
            merged.push_back(position);
            from = place;
        }
        merged.insert(merged.end(), from, positions.cend());
        if (static_cast<qsizetype>(merged.size()) == n) {
            positions = std::move(merged);
            return;
        }
        // A record neither kept nor returned: the account of changes missed
        // one; the order is made afresh.
    }

    // Holds the key beside its position, so that sorting need not go back to the columns at each
    // comparison.
    struct Keyed {
        SortKey key;
        quint32 position;
    };
    std::vector<Keyed> keyed(static_cast<size_t>(n));
    LibraryParallelRange::forEachPart(n, kRecordsPerPart, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            keyed[static_cast<size_t>(i)] = {keyOf(static_cast<quint32>(i)), static_cast<quint32>(i)};
    });
    const auto keyedBefore = [&](const Keyed& a, const Keyed& b) { return before(a.key, a.position, b.key, b.position); };
    // Parts are sorted on all cores, then merged. The order is total, so
    // the result is that of one sort.
    std::vector<qsizetype> partStarts;
    std::mutex partsLock;
    LibraryParallelRange::forEachPart(n, kRecordsPerPart, [&](qsizetype begin, qsizetype end) {
        std::sort(keyed.begin() + begin, keyed.begin() + end, keyedBefore);
        // The lock covers only the list of starts; the sorting before it runs unlocked, as each
        // part has its own range.
        const std::lock_guard<std::mutex> guard(partsLock);
        partStarts.push_back(begin);
    });
    // Parts finish in no fixed order. Once the starts are sorted and n is added, part i runs from
    // its start to the next one.
    std::sort(partStarts.begin(), partStarts.end());
    partStarts.push_back(n);
    // Each pass merges neighbouring parts in pairs and carries an odd one over. Starts 0, 16384,
    // 32768 with n = 40000 become 0, 32768, 40000, then 0, 40000, and two entries mean one sorted
    // run.
    while (partStarts.size() > 2) {
        std::vector<qsizetype> merged;
        for (size_t i = 0; i + 1 < partStarts.size(); i += 2) {
            merged.push_back(partStarts[i]);
            if (i + 2 < partStarts.size())
                std::inplace_merge(keyed.begin() + partStarts[i], keyed.begin() + partStarts[i + 1],
                    keyed.begin() + partStarts[i + 2], keyedBefore);
        }
        merged.push_back(n);
        partStarts = std::move(merged);
    }
    // Every entry is overwritten, so it does not matter that an update given up above has already
    // taken records out of `positions`.
    positions.resize(static_cast<size_t>(n));
    for (size_t i = 0; i < keyed.size(); ++i)
        positions[i] = keyed[i].position;
}

} // namespace vesk
