#pragma once

#include "icu/IcuCharacterBreaks.h"

#include <QString>
#include <QStringView>

namespace vesk {

// Walks a text one user-perceived character (extended grapheme cluster) at a
// time. Positions are UTF-16 offsets into the text. The cursor keeps its own
// (implicitly shared) copy of the text, so the caller's string may go away.
class VeskGraphemeCursor {
public:
    // Starts at `start`, which must be a character boundary of `text` (0 and
    // the text's length always are).
    explicit VeskGraphemeCursor(const QString& text, qsizetype start = 0);

    bool atEnd() const { return m_start >= m_text.size(); }
    // Where the current character begins and where it ends.
    qsizetype position() const { return m_start; }
    qsizetype end() const { return m_end; }
    // The current character; empty at the end.
    QStringView current() const { return QStringView(m_text).mid(m_start, m_end - m_start); }
    // The first code point of the current character; 0 at the end.
    char32_t firstCodePoint() const;
    // Whether the current character is exactly `c` (no combining marks).
    bool is(QChar c) const { return m_end - m_start == 1 && m_text.at(m_start) == c; }

    void advance();
    // Moves to `position`, which must be a character boundary.
    void seek(qsizetype position);

    // Cursors are neither copied nor moved: the boundaries are found in the
    // cursor's own copy of the text, in place.
    VeskGraphemeCursor(const VeskGraphemeCursor&) = delete;
    VeskGraphemeCursor& operator=(const VeskGraphemeCursor&) = delete;

private:
    QString m_text;
    IcuCharacterBreaks m_breaks;
    qsizetype m_start = 0;
    qsizetype m_end = 0;
};

} // namespace vesk
