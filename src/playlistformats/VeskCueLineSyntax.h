#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace vesk {

// The syntax of one line of a CUE sheet: which command it holds, its value,
// its words, and the numbers and times written in it. Every function takes a
// line already trimmed of white space at both ends, is pure, and costs time
// in proportion to the line and no memory beyond its result.
namespace VeskCueLineSyntax {

enum class Command { none, rem, file, track, title, performer, songwriter, catalog, pregap, index };

// Fields of a line are separated by spaces or tabs: sheets written by hand
// or by Windows tools use either.
bool isSeparator(QChar unit);

// The command a line begins with: its keyword in any case followed by a
// separator. A keyword standing alone is no command.
Command command(QStringView line);

// The value of a line: the text strictly between its first and last double
// quote when it has two or more; otherwise everything after its first
// separator, exactly as written (further separators kept); empty without one.
QString unquote(QStringView line);

// Whether `unquote` takes the value between quotes.
bool isQuoted(QStringView line);

// What the commands need of a line split at separators (empty pieces dropped):
// the first three words and the last one, as views into the line. Word 0 is
// the keyword.
struct Words {
    static constexpr int kCounted = 3;

    QStringView first[kCounted]; // empty where the line has fewer words
    QStringView last;
    int count = 0;               // the number of words, counted up to 3 only

    bool hasAtLeast(int n) const { return count >= n; }
};
Words words(QStringView line);

// A base-10 integer: an optional sign and ASCII digits only. Nothing for any
// other text and for a value beyond ±10^15, far outside every CUE range.
std::optional<qint64> decimalInteger(QStringView text);

// "mm:ss:ff" in CUE frames (1/75 second): exactly three base-10 integers,
// minutes 0 to 1000000, seconds 0 to 59, frames 0 to 74. Nothing otherwise.
std::optional<qint64> time(QStringView text);

} // namespace VeskCueLineSyntax

} // namespace vesk
