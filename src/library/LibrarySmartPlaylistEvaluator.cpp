#include "LibrarySmartPlaylistEvaluator.h"

#include "LibraryParallelRange.h"

#include <algorithm>
#include <mutex>

namespace vesk {

namespace R = LibraryPlaylistMembershipResolver;

namespace {

constexpr qsizetype kRecordsPerPart = 16384;
constexpr qsizetype kTextsPerPart = 16384;
// Below one open record per this many distinct texts, a text rule tests
// only the texts of the open records.
constexpr qsizetype kFewRecordsRatio = 4;

} // namespace

void LibrarySmartPlaylistEvaluator::follow(const Library& library)
{
    if (m_revision == library.revision)
        return;
    m_revision = library.revision;
    for (auto& [field, text] : m_ruleTexts)
        text.current = false;
    for (auto& [field, text] : m_sortTexts)
        text.current = false;
    m_ids.current = false;
    for (auto& [field, column] : m_numbers)
        column.current = false;
    for (auto& [field, column] : m_dates)
        column.current = false;
    for (auto& [field, column] : m_flags)
        column.current = false;
}

const LibraryFolderNamesMap& LibrarySmartPlaylistEvaluator::folderNames(const Library& library)
{
    const bool current = m_haveFolderNames && library.folders.constData() == m_namedFolders.constData()
        && library.folders.size() == m_namedFolders.size() && library.playlists.constData() == m_namedPlaylists.constData()
        && library.playlists.size() == m_namedPlaylists.size();
    if (!current) {
        m_folderNames = R::folderNamesByTrackID(library.folders, library.playlists, false).valueOr(LibraryFolderNamesMap());
        m_namedFolders = library.folders;
        m_namedPlaylists = library.playlists;
        m_haveFolderNames = true;
        ++m_folderNamesGeneration;
    }
    return m_folderNames;
}

LibraryTextColumn& LibrarySmartPlaylistEvaluator::ruleTexts(SmartPlaylistField field, const Library& library)
{
    Text& text = m_ruleTexts[field];
    if (text.current)
        return text.column;
    const QList<LibraryTrackRecord>& records = library.records;
    if (field == SmartPlaylistField::playlistFolder) {
        // Looked up by the canonical ids, which the id column keeps from one
        // revision to the next; while neither the names nor the ids change,
        // the column holds as it is.
        static const QString none;
        const LibraryFolderNamesMap& names = folderNames(library);
        LibraryTextColumn& ids = idTexts(library);
        const std::pair<quint64, quint64> sources(m_folderNamesGeneration, ids.generation());
        if (m_folderColumnSources != sources) {
            const std::vector<QString>& canonical = ids.canonicalTexts();
            const std::vector<quint32>& idCodes = ids.codes();
            text.column.update(records.size(), [&](qsizetype i, QString&) -> const QString& {
                if (names.isEmpty())
                    return none;
                const auto found = names.constFind(canonical[idCodes[static_cast<size_t>(i)]]);
                return found == names.constEnd() ? none : *found;
            });
            m_folderColumnSources = sources;
        }
    } else {
        text.column.update(records.size(),
            [&](qsizetype i, QString&) -> const QString& { return R::textOf(field, records[i]); });
    }
    text.current = true;
    return text.column;
}

LibraryTextColumn& LibrarySmartPlaylistEvaluator::sortTexts(SmartPlaylistSortField field, const Library& library)
{
    Text& text = m_sortTexts[field];
    if (!text.current) {
        const QList<LibraryTrackRecord>& records = library.records;
        text.column.update(records.size(), [&](qsizetype i, QString& scratch) -> const QString& {
            return R::sortText(records[i], field, scratch);
        });
        text.current = true;
    }
    return text.column;
}

LibraryTextColumn& LibrarySmartPlaylistEvaluator::idTexts(const Library& library)
{
    if (!m_ids.current) {
        const QList<LibraryTrackRecord>& records = library.records;
        m_ids.column.update(records.size(), [&](qsizetype i, QString&) -> const QString& { return records[i].id; });
        m_ids.current = true;
    }
    return m_ids.column;
}

template <typename T, typename Get>
const LibrarySmartPlaylistEvaluator::Column<T>& LibrarySmartPlaylistEvaluator::column(
    std::map<SmartPlaylistField, Column<T>>& columns, SmartPlaylistField field, const Library& library, Get get)
{
    Column<T>& column = columns[field];
    if (column.current)
        return column;
    const QList<LibraryTrackRecord>& records = library.records;
    column.values.assign(static_cast<size_t>(records.size()), T());
    column.present.assign(static_cast<size_t>(records.size()), 1);
    LibraryParallelRange::forEachPart(records.size(), kRecordsPerPart, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            get(records[i], column.values[static_cast<size_t>(i)], column.present[static_cast<size_t>(i)]);
    });
    column.current = true;
    return column;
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
        for (qsizetype i = 0; i < n; ++i) {
            char& flag = flags[static_cast<size_t>(i)];
            if (all ? flag != 0 : flag == 0)
                flag = holds(static_cast<size_t>(i)) ? 1 : 0;
        }
    };
    if (isNumeric(field)) {
        const auto& values = column(m_numbers, field, library, [field](const LibraryTrackRecord& r, double& v, char&) {
            v = R::numberOf(field, r);
        }).values;
        const double operand = rule.numericValue.value_or(0.0);
        fold([&](size_t i) { return R::numberHolds(comparison, values[i], operand); });
        return;
    }
    if (isDate(field)) {
        const auto& dates = column(m_dates, field, library, [field](const LibraryTrackRecord& r, qint64& v, char& has) {
            const std::optional<qint64> date = R::dateOf(field, r);
            v = date.value_or(0);
            has = date ? 1 : 0;
        });
        if (!rule.dateValue) {
            fold([](size_t) { return false; });
            return;
        }
        const qint64 operand = rule.dateValue->toMSecsSinceEpoch();
        fold([&](size_t i) { return dates.present[i] && R::dateHolds(comparison, dates.values[i], operand); });
        return;
    }
    if (isBoolean(field)) {
        const auto& values = column(m_flags, field, library, [field](const LibraryTrackRecord& r, char& v, char&) {
            v = R::flagOf(field, r) ? 1 : 0;
        }).values;
        fold([&](size_t i) { return R::flagHolds(comparison, values[i] != 0); });
        return;
    }
    // A text rule is decided once per distinct text, then looked up per
    // record; when earlier rules leave few records to decide, only their
    // texts are tested.
    LibraryTextColumn& texts = ruleTexts(field, library);
    const std::vector<QString>& folded = texts.foldedTexts();
    const auto distinct = static_cast<qsizetype>(folded.size());
    const std::vector<quint32>& codes = texts.codes();
    const QString operand = rule.foldedValue.value_or(QString());
    const auto open = static_cast<qsizetype>(std::count(flags.cbegin(), flags.cend(), all ? 1 : 0));
    if (open * kFewRecordsRatio < distinct) {
        enum : char { no, yes, unknown };
        std::vector<char> holds(folded.size(), unknown);
        fold([&](size_t i) {
            char& known = holds[codes[i]];
            if (known == unknown)
                known = R::textHolds(comparison, folded[codes[i]], operand) ? yes : no;
            return known == yes;
        });
        return;
    }
    std::vector<char> holds(folded.size());
    LibraryParallelRange::forEachPart(distinct, kTextsPerPart, [&](qsizetype begin, qsizetype end) {
        for (auto code = static_cast<size_t>(begin); code < static_cast<size_t>(end); ++code)
            holds[code] = R::textHolds(comparison, folded[code], operand) ? 1 : 0;
    });
    fold([&](size_t i) { return holds[codes[i]] != 0; });
}

std::vector<char> LibrarySmartPlaylistEvaluator::matching(const SavedPlaylist& smart, const Library& library)
{
    follow(library);
    const QList<R::PreparedRule> rules = R::prepare(smart.rules);
    const bool all = smart.matchesAllRules || rules.isEmpty();
    std::vector<char> flags(static_cast<size_t>(library.records.size()), all ? 1 : 0);
    for (const R::PreparedRule& rule : rules)
        applyRule(rule, all, library, flags);
    return flags;
}

qint64 LibrarySmartPlaylistEvaluator::count(const SavedPlaylist& smart, const Library& library)
{
    const std::vector<char> flags = matching(smart, library);
    const auto found = static_cast<qint64>(std::count(flags.cbegin(), flags.cend(), 1));
    const std::optional<qint64> limit = R::effectiveLimit(smart);
    return limit ? std::min(found, *limit) : found;
}

QList<qint64> LibrarySmartPlaylistEvaluator::members(const SavedPlaylist& smart, const Library& library)
{
    const std::vector<char> flags = matching(smart, library);
    const std::optional<qint64> limit = R::effectiveLimit(smart);
    QList<qint64> positions;
    positions.reserve(static_cast<qsizetype>(std::count(flags.cbegin(), flags.cend(), 1)));
    for (size_t i = 0; i < flags.size(); ++i) {
        if (!flags[i])
            continue;
        positions.append(static_cast<qint64>(i));
        if (!smart.smartSortField && limit && positions.size() >= *limit)
            break;
    }
    if (smart.smartSortField)
        sortMembers(positions, smart, library);
    if (limit && positions.size() > *limit)
        positions.resize(*limit);
    return positions;
}

// The order of LibraryPlaylistMembershipResolver::sortsBefore, on keys
// gathered once per member: texts by their places in the collation order,
// other fields by their value keys, ties by the title's place and then by
// the id's place in code-point order.
void LibrarySmartPlaylistEvaluator::sortMembers(QList<qint64>& positions, const SavedPlaylist& smart,
    const Library& library)
{
    const SmartPlaylistSortField field = *smart.smartSortField;
    const bool ascending = smart.smartSortAscending.value_or(true);
    const std::optional<qint64> limit = R::effectiveLimit(smart);
    const QList<LibraryTrackRecord>& records = library.records;
    struct Keyed {
        std::pair<qint64, qint64> primary;
        quint32 title;
        quint32 id;
        qint64 position;
    };
    std::vector<Keyed> keyed(static_cast<size_t>(positions.size()));
    const std::vector<quint32>* primaryRanks = nullptr;
    const std::vector<quint32>* primaryCodes = nullptr;
    if (R::isTextSort(field)) {
        LibraryTextColumn& primary = sortTexts(field, library);
        primaryRanks = &primary.ranks();
        primaryCodes = &primary.codes();
    }
    LibraryTextColumn& titles = sortTexts(SmartPlaylistSortField::title, library);
    const std::vector<quint32>& titleRanks = titles.ranks();
    const std::vector<quint32>& titleCodes = titles.codes();
    LibraryTextColumn& ids = idTexts(library);
    const std::vector<quint32>& idRanks = ids.canonicalRanks();
    const std::vector<quint32>& idCodes = ids.codes();
    const qint64* members = positions.constData();
    LibraryParallelRange::forEachPart(positions.size(), kRecordsPerPart, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            const qint64 position = members[i];
            const auto slot = static_cast<size_t>(position);
            Keyed& k = keyed[static_cast<size_t>(i)];
            k.primary = primaryRanks ? std::pair<qint64, qint64>((*primaryRanks)[(*primaryCodes)[slot]], 0)
                                     : R::valueSortKey(records[position], field);
            k.title = titleRanks[titleCodes[slot]];
            k.id = idRanks[idCodes[slot]];
            k.position = position;
        }
    });
    const auto before = [ascending](const Keyed& a, const Keyed& b) {
        if (a.primary != b.primary)
            return ascending ? a.primary < b.primary : b.primary < a.primary;
        if (a.title != b.title)
            return a.title < b.title;
        return a.id < b.id;
    };
    if (limit && *limit < positions.size()) {
        std::partial_sort(keyed.begin(), keyed.begin() + *limit, keyed.end(), before);
        keyed.resize(static_cast<size_t>(*limit));
    } else {
        // Parts are sorted on all cores, then merged. The order is total
        // (no two records share an id), so the result is that of one sort.
        std::vector<qsizetype> partStarts;
        std::mutex partsLock;
        LibraryParallelRange::forEachPart(positions.size(), kRecordsPerPart, [&](qsizetype begin, qsizetype end) {
            std::sort(keyed.begin() + begin, keyed.begin() + end, before);
            const std::lock_guard<std::mutex> guard(partsLock);
            partStarts.push_back(begin);
        });
        std::sort(partStarts.begin(), partStarts.end());
        partStarts.push_back(positions.size());
        while (partStarts.size() > 2) {
            std::vector<qsizetype> merged;
            for (size_t i = 0; i + 1 < partStarts.size(); i += 2) {
                merged.push_back(partStarts[i]);
                if (i + 2 < partStarts.size())
                    std::inplace_merge(keyed.begin() + partStarts[i], keyed.begin() + partStarts[i + 1],
                        keyed.begin() + partStarts[i + 2], before);
            }
            merged.push_back(positions.size());
            partStarts = std::move(merged);
        }
    }
    positions.resize(static_cast<qsizetype>(keyed.size()));
    for (size_t i = 0; i < keyed.size(); ++i)
        positions[static_cast<qsizetype>(i)] = keyed[i].position;
}

} // namespace vesk
