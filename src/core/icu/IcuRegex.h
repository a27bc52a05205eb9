#pragma once

#include <QString>
#include <QStringView>

#include <unicode/parseerr.h>
#include <unicode/regex.h>
#include <unicode/utypes.h>

#include <memory>

namespace vesk {

// ICU's regular expressions as the program uses them, and what their errors
// mean to a person: ICU names an error only by its code
// ("U_REGEX_MISMATCHED_PAREN") and a column.
namespace IcuRegex {

// A compiled pattern, or what is wrong with it.
struct Compiled {
    // None when the pattern did not compile.
    std::unique_ptr<icu::RegexPattern> pattern;
    // For a pattern that did not compile: compileProblem() of the failure;
    // empty otherwise.
    QString problem;
};

// Compiles `pattern` with every option off: case-sensitive, ^ and $ at the
// ends of the whole text only, and . not matching line breaks.
Compiled compile(QStringView pattern);

// What an error code means, as a sentence for a user: lower case first, no
// full stop ("a parenthesis is not closed"). Every U_REGEX_* code has a
// sentence of its own; any other code a general one that names it.
QString errorSentence(UErrorCode code);

// The whole description of a pattern that failed to compile: the code's
// sentence (made precise where the character at the error tells more, as
// "nothing to repeat before '*'"), then where: "(at character 3)" counted
// in characters as the user sees them, or "(at the end of the pattern)" for
// something left open there. Ends with a full stop.
QString compileProblem(UErrorCode code, const UParseError& parseError, QStringView pattern);

} // namespace IcuRegex

} // namespace vesk
