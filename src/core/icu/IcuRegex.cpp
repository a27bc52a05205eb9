/*
 * Compiles ICU patterns and turns a failure into a sentence that says where it happened. compile()
 * hands ICU's status and parse position to compileProblem(), which takes the basic wording from
 * kErrorTexts and refines it by the character at which ICU stopped. Places pass through three
 * units: ICU's code point column becomes a UTF-16 offset, and that becomes the number of a
 * user-perceived character.
 */
#include "IcuRegex.h"

#include "IcuCharacterBreaks.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <array>

namespace vesk::IcuRegex {

namespace {

// One row of kErrorTexts. The sentence carries no full stop, because compileProblem() may still
// add a place after it.
struct ErrorText {
    UErrorCode code;
    const char* sentence;
    // The error is something the pattern leaves unfinished, which ICU finds
    // where the pattern ends.
    bool leftOpen = false;
};

// U_REGEX_OCTAL_TOO_BIG is marked deprecated (ICU no longer reports it)
// but is still a code of the range.
constexpr UErrorCode kOctalTooBig = UErrorCode(U_REGEX_SET_CONTAINS_STRING + 1);

constexpr std::array kErrorTexts = {
    ErrorText{U_REGEX_INTERNAL_ERROR, "the regular-expression engine failed (an internal error)"},
    ErrorText{U_REGEX_RULE_SYNTAX, "the pattern has a syntax error"},
    ErrorText{U_REGEX_INVALID_STATE, "matching was asked for something that does not fit its state"},
    ErrorText{U_REGEX_BAD_ESCAPE_SEQUENCE, "a backslash starts an escape that is unknown or unfinished", true},
    ErrorText{U_REGEX_PROPERTY_SYNTAX, "a character property such as \\p{L} or [:alpha:] is unknown or badly written"},
    ErrorText{U_REGEX_UNIMPLEMENTED, "the pattern uses a feature that is not supported"},
    ErrorText{U_REGEX_MISMATCHED_PAREN, "a parenthesis is not closed", true},
    ErrorText{U_REGEX_NUMBER_TOO_BIG, "a number is too large"},
    ErrorText{U_REGEX_BAD_INTERVAL, "a repetition in braces such as {2,5} is unfinished or badly written", true},
    ErrorText{U_REGEX_MAX_LT_MIN, "in a repetition {min,max} the maximum is smaller than the minimum"},
    ErrorText{U_REGEX_INVALID_BACK_REF, "a back-reference such as \\1 names a group the pattern does not have"},
    ErrorText{U_REGEX_INVALID_FLAG, "an option such as (?i) is unknown"},
    ErrorText{U_REGEX_LOOK_BEHIND_LIMIT, "a look-behind must match a limited length (no * or + inside it)"},
    ErrorText{U_REGEX_SET_CONTAINS_STRING, "a set in brackets can hold single characters only, not strings"},
    ErrorText{kOctalTooBig, "an octal character code is larger than \\0377"},
    ErrorText{U_REGEX_MISSING_CLOSE_BRACKET, "a bracket '[' is not closed", true},
    ErrorText{U_REGEX_INVALID_RANGE, "in a range such as [a-z] the first character comes after the last"},
    ErrorText{U_REGEX_STACK_OVERFLOW, "matching needs more backtracking than it is allowed"},
    ErrorText{U_REGEX_TIME_OUT, "matching takes longer than it is allowed"},
    ErrorText{U_REGEX_STOPPED_BY_CALLER, "matching was stopped"},
    ErrorText{U_REGEX_PATTERN_TOO_BIG, "the pattern is too long or too complex"},
    ErrorText{U_REGEX_INVALID_CAPTURE_GROUP_NAME, "a group name is not valid or names no group of the pattern"},
    // Not of the regex range, but what an unknown \N{…} gives.
    ErrorText{U_ILLEGAL_CHAR_FOUND, "a character name such as \\N{LATIN SMALL LETTER A} is unknown"},
};

// Returns a pointer into the static table, or null for a code without a row; callers must handle
// null. Rows are searched by code, so their order does not matter.
const ErrorText* errorText(UErrorCode code)
{
    for (const ErrorText& text : kErrorTexts) {
        if (text.code == code)
            return &text;
    }
    return nullptr;
}

icu::UnicodeString toIcu(QStringView text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

// Where code point `column` (from 1, as ICU counts) starts, in UTF-16 units;
// the text's length past its end.
qsizetype codePointStart(QStringView text, qsizetype column)
{
    // With a surrogate pair followed by '(', column 2 gives offset 2: the loop runs once and steps
    // over both units. Column 1 or less gives 0.
    qsizetype position = 0;
    for (qsizetype counted = 1; counted < column && position < text.size(); ++counted)
        position += text.at(position).isHighSurrogate() && position + 1 < text.size() ? 2 : 1;
    return position;
}

// The user-perceived character (from 1) that holds UTF-16 position
// `position`.
qsizetype characterNumber(QStringView text, qsizetype position)
{
    const IcuCharacterBreaks breaks(text);
    qsizetype number = 1;
    for (qsizetype start = 0;;) {
        const qsizetype next = breaks.following(start);
        // For 'e', a combining accent and '(', position 2 is character 2: the first boundary, 2,
        // is not past the position, the next one, 3, is. The length test ends the loop for a
        // position at or past the end, and gives 1 for an empty text.
        if (next > position || next >= text.size())
            return number;
        start = next;
        ++number;
    }
}

bool isQuantifier(QChar c)
{
    return c == u'*' || c == u'+' || c == u'?' || c == u'{';
}

} // namespace

Compiled compile(QStringView pattern)
{
    Compiled compiled;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    compiled.pattern.reset(icu::RegexPattern::compile(toIcu(pattern), 0, parseError, status));
    // The status decides, not the pointer; ICU warnings do not count as failures, so such a
    // pattern is kept.
    if (U_FAILURE(status)) {
        compiled.pattern.reset();
        compiled.problem = compileProblem(status, parseError, pattern);
    }
    return compiled;
}

QString errorSentence(UErrorCode code)
{
    if (const ErrorText* text = errorText(code))
        return QString::fromUtf8(text->sentence);
    return QStringLiteral("the pattern could not be used (%1)").arg(QString::fromLatin1(u_errorName(code)));
}

QString compileProblem(UErrorCode code, const UParseError& parseError, QStringView pattern)
{
    QString sentence = errorSentence(code);
    const ErrorText* text = errorText(code);
    bool leftOpen = text && text->leftOpen;
    // ICU gives the line (1 for a pattern on one line, 0 when it knows no
    // place) and the column of the code point where it gave up, from 1.
    const bool placed = parseError.line > 0 && parseError.offset > 0;
    // Without a place, `at` becomes the length, which skips the character checks and leaves the
    // table's sentence as it is.
    const qsizetype at = placed ? codePointStart(pattern, parseError.offset) : pattern.size();
    if (at < pattern.size()) {
        const QChar found = pattern.at(at);
        // The same code covers an unclosed '(' and a stray ')'. Clearing leftOpen matters when the
        // stray one comes last: for "a)" with the error at column 2, the place reads "at character
        // 2" instead of "at the end of the pattern".
        if (code == U_REGEX_MISMATCHED_PAREN && found == u')') {
            sentence = QStringLiteral("')' closes no open parenthesis");
            leftOpen = false;
        } else if (code == U_REGEX_RULE_SYNTAX && isQuantifier(found)
            && !(found == u'?' && at > 0 && pattern.at(at - 1) == u'(')) {
            // A '?' right after '(' does not get here, since it belongs to a group opener such as
            // "(?i)" and repeats nothing; the general syntax sentence stands for it.
            sentence = QStringLiteral("nothing to repeat before '%1'").arg(found);
        }
    }
    if (!placed)
        return sentence + u'.';
    // The end counts whether ICU stopped on the last code point or after it: for "(a", columns 2
    // and 3 both qualify.
    const bool atLastCodePoint = at >= pattern.size() || codePointStart(pattern, parseError.offset + 1) >= pattern.size();
    if (leftOpen && atLastCodePoint)
        return sentence + QStringLiteral(" (at the end of the pattern).");
    // An error past the end is clamped to the last unit: offset 3 in "abc" becomes 2 and is
    // reported as character 3. The lower bound of 0 covers an empty pattern.
    const qsizetype last = std::max<qsizetype>(pattern.size() - 1, 0);
    return sentence + QStringLiteral(" (at character %1).").arg(characterNumber(pattern, std::min(at, last)));
}

} // namespace vesk::IcuRegex
