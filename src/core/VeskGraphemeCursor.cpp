/*
 * Steps through a text by holding the bounds of one character: the end is the boundary found after
 * the start, so advancing makes the old end the new start.
 */
#include "VeskGraphemeCursor.h"

namespace vesk {

VeskGraphemeCursor::VeskGraphemeCursor(const QString& text, qsizetype start)
    : m_text(text)
    , m_breaks(m_text)
{
    seek(start);
}

void VeskGraphemeCursor::seek(qsizetype position)
{
    m_start = qBound<qsizetype>(0, position, m_text.size());
    m_end = m_breaks.following(m_start);
}

char32_t VeskGraphemeCursor::firstCodePoint() const
{
    if (atEnd())
        return 0;
    const QChar first = m_text.at(m_start);
    // A surrogate without its partner is returned as its bare code unit.
    if (first.isHighSurrogate() && m_start + 1 < m_end && m_text.at(m_start + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, m_text.at(m_start + 1));
    return first.unicode();
}

void VeskGraphemeCursor::advance()
{
    if (atEnd())
        return;
    m_start = m_end;
    m_end = m_breaks.following(m_start);
}

} // namespace vesk
