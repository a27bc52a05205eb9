/*
 * Finds character boundaries by attaching an ICU break iterator to the text and clamping positions
 * before each query. The constructor borrows the thread's spare iterator or opens one, and the
 * destructor returns it to the spare slot of the thread it runs on. While m_iterator is null, the
 * queries step by code points and only look for surrogate pairs.
 */
#include "IcuCharacterBreaks.h"

#include <unicode/ubrk.h>

#include <limits>
#include <memory>

namespace vesk {

namespace {

struct IteratorCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
using OwnedIterator = std::unique_ptr<UBreakIterator, IteratorCloser>;

// The spare iterator of this thread, while no object has borrowed it.
thread_local OwnedIterator t_spareIterator;

OwnedIterator borrowIterator()
{
    if (t_spareIterator)
        return std::move(t_spareIterator);
    UErrorCode status = U_ZERO_ERROR;
    OwnedIterator opened(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    if (U_FAILURE(status))
        return nullptr;
    return opened;
}

void giveBackIterator(OwnedIterator iterator)
{
    // If the slot is already filled, `iterator` is closed as it goes out of scope, so a thread
    // keeps at most one spare.
    if (!t_spareIterator)
        t_spareIterator = std::move(iterator);
}

} // namespace

IcuCharacterBreaks::IcuCharacterBreaks(QStringView text)
    : m_text(text)
{
    // ICU offsets are int32_t. A longer text leaves m_iterator null, so the casts in the queries
    // stay in range.
    if (text.size() > std::numeric_limits<int32_t>::max())
        return;
    OwnedIterator iterator = borrowIterator();
    if (!iterator)
        return;
    UErrorCode status = U_ZERO_ERROR;
    static_assert(sizeof(QChar) == sizeof(UChar));
    ubrk_setText(iterator.get(), reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        // The iterator is still reusable, since each borrower sets its own text first.
        giveBackIterator(std::move(iterator));
        return;
    }
    m_iterator = iterator.release();
}

IcuCharacterBreaks::~IcuCharacterBreaks()
{
    if (m_iterator)
        giveBackIterator(OwnedIterator(m_iterator));
}

qsizetype IcuCharacterBreaks::following(qsizetype position) const
{
    if (position >= m_text.size())
        return m_text.size();
    // A negative position counts as 0, so the result is the end of the first character, not 0.
    if (position < 0)
        position = 0;
    if (!m_iterator)
        return followingCodePoint(position);
    const int32_t next = ubrk_following(m_iterator, static_cast<int32_t>(position));
    return next == UBRK_DONE ? m_text.size() : next;
}

qsizetype IcuCharacterBreaks::preceding(qsizetype position) const
{
    if (position <= 0)
        return 0;
    if (position > m_text.size())
        position = m_text.size();
    if (!m_iterator)
        return precedingCodePoint(position);
    // ICU moves a position inside a surrogate pair back to the start of the
    // pair before it looks for the boundary before that; the end of the pair
    // gives the boundary before the position itself.
    if (position < m_text.size() && m_text[position - 1].isHighSurrogate() && m_text[position].isLowSurrogate())
        ++position;
    // For 'a' followed by a surrogate pair (length 3), position 2 has become 3 here, and the
    // result is 1; ICU given 2 would answer 0.
    const int32_t previous = ubrk_preceding(m_iterator, static_cast<int32_t>(position));
    return previous == UBRK_DONE ? 0 : previous;
}

bool IcuCharacterBreaks::isBoundary(qsizetype position) const
{
    if (position < 0 || position > m_text.size())
        return false;
    // Both ends return here, so the fallback below can read the units on either side of
    // `position`.
    if (position == 0 || position == m_text.size())
        return true;
    if (!m_iterator)
        return !(m_text[position - 1].isHighSurrogate() && m_text[position].isLowSurrogate());
    return ubrk_isBoundary(m_iterator, static_cast<int32_t>(position)) != 0;
}

qsizetype IcuCharacterBreaks::followingCodePoint(qsizetype position) const
{
    // Needs 0 <= position < length, which following() ensures. An unpaired surrogate counts as one
    // code point.
    const bool pair = m_text[position].isHighSurrogate() && position + 1 < m_text.size()
        && m_text[position + 1].isLowSurrogate();
    return position + (pair ? 2 : 1);
}

qsizetype IcuCharacterBreaks::precedingCodePoint(qsizetype position) const
{
    // Needs 1 <= position <= length; the test for 2 keeps the second lookup from reading before
    // the text.
    const bool pair = m_text[position - 1].isLowSurrogate() && position >= 2 && m_text[position - 2].isHighSurrogate();
    return position - (pair ? 2 : 1);
}

} // namespace vesk
