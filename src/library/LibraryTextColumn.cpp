#include "LibraryTextColumn.h"

#include "core/icu/IcuCollation.h"
#include "LibraryNormalization.h"
#include "LibraryParallelRange.h"
#include "LibraryTextFolding.h"

#include <algorithm>
#include <numeric>

namespace vesk {

namespace {

constexpr quint32 kUnknownCode = 0xFFFFFFFFu;
constexpr qsizetype kRecordsPerPart = 16384;
constexpr qsizetype kTextsPerPart = 2048;
// Texts no record holds any more stay in the list until it grows this far
// beyond the records; then the column starts afresh.
constexpr qsizetype kSpareDistinctTexts = 4096;

bool sameString(const QString& a, const QString& b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

} // namespace

void LibraryTextColumn::clear()
{
    m_sources.clear();
    m_codes.clear();
    m_texts.clear();
    m_codeByText.clear();
    m_folded.clear();
    m_sortKeys.clear();
    m_ranks = {};
    m_canonical.clear();
    m_canonicalRanks = {};
}

quint32 LibraryTextColumn::codeFor(const QString& text)
{
    const auto found = m_codeByText.constFind(text);
    if (found != m_codeByText.constEnd())
        return *found;
    const auto code = static_cast<quint32>(m_texts.size());
    m_texts.append(text);
    m_codeByText.insert(text, code);
    return code;
}

void LibraryTextColumn::update(qsizetype count, const TextAt& textAt)
{
    if (m_texts.size() > 2 * count + kSpareDistinctTexts)
        clear();
    const auto known = static_cast<qsizetype>(m_sources.size());
    m_sources.resize(static_cast<size_t>(count));
    m_codes.resize(static_cast<size_t>(count), kUnknownCode);
    // First mark, in parallel, the records whose text is not the one the
    // column holds; then give those their codes.
    LibraryParallelRange::forEachPart(count, kRecordsPerPart, [&](qsizetype begin, qsizetype end) {
        QString scratch;
        for (qsizetype i = begin; i < end; ++i) {
            // Texts many records share are only looked at, not copied: a
            // copy would make every thread write their one reference count.
            const QString& text = textAt(i, scratch);
            const auto slot = static_cast<size_t>(i);
            if (i < known && m_codes[slot] != kUnknownCode && sameString(text, m_sources[slot]))
                continue;
            m_sources[slot] = text;
            m_codes[slot] = kUnknownCode;
        }
    });
    bool changed = count != known;
    for (size_t i = 0; i < m_codes.size(); ++i) {
        if (m_codes[i] == kUnknownCode) {
            m_codes[i] = codeFor(m_sources[i]);
            changed = true;
        }
    }
    if (changed)
        ++m_generation;
}

template <typename T, typename Derive>
void LibraryTextColumn::extend(std::vector<T>& derived, Derive derive) const
{
    const size_t done = derived.size();
    const auto total = static_cast<size_t>(m_texts.size());
    if (done >= total)
        return;
    derived.resize(total);
    T* out = derived.data();
    const QString* texts = m_texts.constData();
    LibraryParallelRange::forEachPart(static_cast<qsizetype>(total - done), kTextsPerPart,
        [&](qsizetype begin, qsizetype end) {
            for (size_t i = done + static_cast<size_t>(begin); i < done + static_cast<size_t>(end); ++i)
                out[i] = derive(texts[i]);
        });
}

const std::vector<QString>& LibraryTextColumn::foldedTexts()
{
    extend(m_folded, [](const QString& text) { return LibraryTextFolding::fold(text); });
    return m_folded;
}

const std::vector<quint32>& LibraryTextColumn::ranks()
{
    extend(m_sortKeys, [](const QString& text) { return IcuCollation::sortKey(text); });
    return placesFor(m_ranks, [&](quint32 a, quint32 b) { return m_sortKeys[a] < m_sortKeys[b]; });
}

template <typename Before>
std::vector<quint32> LibraryTextColumn::placesBy(size_t total, Before before)
{
    std::vector<quint32> order(total);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), before);
    std::vector<quint32> places(total, 0);
    quint32 place = 0;
    for (size_t i = 0; i < total; ++i) {
        if (i > 0 && before(order[i - 1], order[i]))
            ++place;
        places[order[i]] = place;
    }
    return places;
}

const std::vector<QString>& LibraryTextColumn::canonicalTexts()
{
    extend(m_canonical, [](const QString& text) { return LibraryNormalization::canonicalID(text); });
    return m_canonical;
}

const std::vector<quint32>& LibraryTextColumn::canonicalRanks()
{
    canonicalTexts();
    return placesFor(m_canonicalRanks, [&](quint32 a, quint32 b) {
        return IcuCollation::compareCodePoints(m_canonical[a], m_canonical[b]) < 0;
    });
}

template <typename Before>
const std::vector<quint32>& LibraryTextColumn::placesFor(Places& places, Before before)
{
    if (places.textCount != m_texts.size()) {
        places.of = placesBy(static_cast<size_t>(m_texts.size()), before);
        places.textCount = m_texts.size();
    }
    return places.of;
}

} // namespace vesk
