#include "LibraryTextColumn.h"

#include "core/icu/IcuCollation.h"
#include "LibraryParallelRange.h"
#include "LibraryTextFolding.h"

#include <algorithm>
#include <iterator>
#include <numeric>

namespace vesk {

namespace {

constexpr quint32 kUnknownCode = 0xFFFFFFFFu;
constexpr qsizetype kRecordsPerPart = 16384;
constexpr qsizetype kTextsPerPart = 2048;
// Texts no record holds any more stay in the list until it grows this far
// beyond the records; then the column starts afresh.
constexpr qsizetype kSpareDistinctTexts = 4096;
// Texts added since the last ordering are merged into it while there is at
// least this many ordered texts per new one; beyond, all are sorted anew.
constexpr size_t kOrderedTextsPerMergedText = 8;

} // namespace

void LibraryTextColumn::clear()
{
    m_codes.clear();
    m_texts.clear();
    m_codeByText.clear();
    m_folded.clear();
    m_sortKeys.clear();
    m_ranks = {};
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

void LibraryTextColumn::update(qsizetype count, const std::vector<qsizetype>* changed, const TextAt& textAt)
{
    const bool afresh = !changed || m_texts.size() > 2 * count + kSpareDistinctTexts;
    if (afresh) {
        clear();
        ++m_epoch;
    }
    const size_t known = m_codes.size();
    m_codes.resize(static_cast<size_t>(count), kUnknownCode);
    if (afresh) {
        // The records' texts are looked up on all cores first (each record
        // is a cache miss of its own), then coded in order. Texts many
        // records share are only pointed at, not copied: a copy would make
        // every thread write their one reference count.
        std::vector<const QString*> texts(static_cast<size_t>(count), nullptr);
        std::vector<QString> made(static_cast<size_t>(count));
        LibraryParallelRange::forEachPart(count, kRecordsPerPart, [&](qsizetype begin, qsizetype end) {
            QString scratch;
            for (qsizetype i = begin; i < end; ++i) {
                const QString& text = textAt(i, scratch);
                const auto slot = static_cast<size_t>(i);
                if (&text == &scratch) {
                    made[slot] = std::move(scratch);
                    texts[slot] = &made[slot];
                    scratch = QString();
                } else {
                    texts[slot] = &text;
                }
            }
        });
        for (size_t i = 0; i < texts.size(); ++i)
            m_codes[i] = codeFor(*texts[i]);
    } else {
        QString scratch;
        auto recode = [&](qsizetype position) {
            m_codes[static_cast<size_t>(position)] = codeFor(textAt(position, scratch));
        };
        for (const qsizetype position : *changed) {
            if (position >= 0 && position < count)
                recode(position);
        }
        // Records added at the end are among the changed ones; this only
        // makes sure no record is left without a code.
        for (auto slot = known; slot < m_codes.size(); ++slot) {
            if (m_codes[slot] == kUnknownCode)
                recode(static_cast<qsizetype>(slot));
        }
    }
}

void LibraryTextColumn::remove(const std::vector<qsizetype>& positions)
{
    if (positions.empty())
        return;
    auto removed = positions.cbegin();
    auto kept = m_codes.begin() + std::min<qsizetype>(*removed, qsizetype(m_codes.size()));
    for (auto code = kept; code != m_codes.end(); ++code) {
        if (removed != positions.cend() && *removed == code - m_codes.begin()) {
            ++removed;
            continue;
        }
        *kept++ = *code;
    }
    m_codes.erase(kept, m_codes.end());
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
const std::vector<quint32>& LibraryTextColumn::placesFor(Places& places, Before before)
{
    const auto total = static_cast<size_t>(m_texts.size());
    const auto known = static_cast<size_t>(places.textCount);
    if (known == total)
        return places.of;
    if (known == 0 || places.order.size() != known || total - known > known / kOrderedTextsPerMergedText) {
        places.order.resize(total);
        std::iota(places.order.begin(), places.order.end(), 0u);
        std::sort(places.order.begin(), places.order.end(), before);
    } else {
        // A few new texts (an edit, a play of a new file): merged into the
        // kept order instead of sorting every text again.
        std::vector<quint32> added(total - known);
        std::iota(added.begin(), added.end(), static_cast<quint32>(known));
        std::sort(added.begin(), added.end(), before);
        std::vector<quint32> merged;
        merged.reserve(total);
        std::merge(places.order.cbegin(), places.order.cend(), added.cbegin(), added.cend(), std::back_inserter(merged),
            before);
        places.order = std::move(merged);
    }
    places.of.assign(total, 0);
    quint32 place = 0;
    for (size_t i = 0; i < total; ++i) {
        if (i > 0 && before(places.order[i - 1], places.order[i]))
            ++place;
        places.of[places.order[i]] = place;
    }
    places.textCount = m_texts.size();
    return places.of;
}

} // namespace vesk
