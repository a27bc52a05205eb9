#pragma once

#include <QStringView>

struct UBreakIterator;

namespace vesk {

// The boundaries between user-perceived characters (extended grapheme
// clusters) of one text, found by ICU's character break rules. Positions are
// UTF-16 offsets. The text is read in place, not copied: it must stay alive
// and unchanged while this object lives.
//
// Opening an ICU break iterator is costly, so each thread keeps one for
// reuse; an object borrows it for its lifetime and gives it back when it goes
// (an object made while another is alive on the same thread opens its own).
// Should ICU fail to provide one, every code point counts as a character, so
// a surrogate pair is still never split.
class IcuCharacterBreaks {
public:
    explicit IcuCharacterBreaks(QStringView text);
    ~IcuCharacterBreaks();

    IcuCharacterBreaks(const IcuCharacterBreaks&) = delete;
    IcuCharacterBreaks& operator=(const IcuCharacterBreaks&) = delete;

    // The first boundary after `position`; the text's length from the last
    // character on.
    qsizetype following(qsizetype position) const;
    // The last boundary before `position`; 0 up to the end of the first
    // character.
    qsizetype preceding(qsizetype position) const;
    // Whether a character begins or ends at `position` (0 and the length
    // always qualify; a position outside the text never does).
    bool isBoundary(qsizetype position) const;

private:
    qsizetype followingCodePoint(qsizetype position) const;
    qsizetype precedingCodePoint(qsizetype position) const;

    QStringView m_text;
    UBreakIterator* m_iterator = nullptr;
};

} // namespace vesk
