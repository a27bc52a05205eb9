#include "VeskGraphemeCursor.h"

namespace vesk {

VeskGraphemeCursor::VeskGraphemeCursor(const QString& text, qsizetype start)
    : m_text(text)
    , m_finder(QTextBoundaryFinder::Grapheme, m_text)
{
    seek(start);
}

void VeskGraphemeCursor::seek(qsizetype position)
{
    m_start = qBound<qsizetype>(0, position, m_text.size());
    m_end = m_start;
    if (atEnd())
        return;
    m_finder.setPosition(m_start);
    const qsizetype next = m_finder.toNextBoundary();
    m_end = next < 0 ? m_text.size() : next;
}

char32_t VeskGraphemeCursor::firstCodePoint() const
{
    if (atEnd())
        return 0;
    const QChar first = m_text.at(m_start);
    if (first.isHighSurrogate() && m_start + 1 < m_end && m_text.at(m_start + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, m_text.at(m_start + 1));
    return first.unicode();
}

void VeskGraphemeCursor::advance()
{
    if (atEnd())
        return;
    m_start = m_end;
    if (atEnd())
        return;
    const qsizetype next = m_finder.toNextBoundary();
    m_end = next < 0 ? m_text.size() : next;
}

} // namespace vesk
