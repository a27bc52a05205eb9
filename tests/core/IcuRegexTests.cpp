/*
 * Checks the wording of regular expression errors, from the bare ICU code up to the full message
 * for a pattern that fails to compile. The first test walks the range of regex codes and requires
 * a distinct sentence fragment for each. The second compiles bad patterns and compares the whole
 * problem text, which is such a fragment followed, in most cases, by the place of the error and a
 * full stop.
 */
#include "core/icu/IcuRegex.h"

#include "support/QtTestPrinters.h"

#include <QSet>
#include <QString>

#include <gtest/gtest.h>

using namespace vesk;

// Every error ICU can give for a regular expression reads as a sentence of
// its own, with no code name in it.
TEST(IcuRegex, EveryRegexErrorCodeHasItsOwnSentence)
{
    QSet<QString> sentences;
    // Both ends of the range belong to it, which is why the expected count below adds 1.
    for (int code = U_REGEX_ERROR_START; code <= U_REGEX_INVALID_CAPTURE_GROUP_NAME; ++code) {
        const QString sentence = IcuRegex::errorSentence(UErrorCode(code));
        SCOPED_TRACE(u_errorName(UErrorCode(code)));
        EXPECT_FALSE(sentence.contains(QStringLiteral("U_"))) << sentence.toStdString();
        // The lower-case start and the missing full stop let the fragment be followed by a
        // position, as in "... (at character 4).". Reading at(0) also requires the sentence to be
        // non-empty.
        EXPECT_TRUE(sentence.at(0).isLower()) << sentence.toStdString();
        EXPECT_FALSE(sentence.endsWith(u'.')) << sentence.toStdString();
        // The set drops duplicates, so two codes that share a sentence make the final size too
        // small.
        sentences.insert(sentence);
    }
    EXPECT_EQ(sentences.size(), U_REGEX_INVALID_CAPTURE_GROUP_NAME - U_REGEX_ERROR_START + 1);
    // Another code still says which it is.
    EXPECT_TRUE(IcuRegex::errorSentence(U_MEMORY_ALLOCATION_ERROR).contains(QStringLiteral("U_MEMORY_ALLOCATION_ERROR")));
}

// A failed compile returns no pattern and a filled problem, a successful one a pattern and an
// empty problem. Positions count from 1: in "abc)" the stray parenthesis is character 4. In the
// last row the emoji count once each, so the second of the two final stars is character 5,
// although it is the seventh UTF-16 unit.
TEST(IcuRegex, PatternsThatDoNotCompileSayWhatAndWhere)
{
    struct Case {
        const char* pattern;
        const char* problem;
    } cases[] = {
        {"(abc", "a parenthesis is not closed (at the end of the pattern)."},
        {"abc)", "')' closes no open parenthesis (at character 4)."},
        {"*abc", "nothing to repeat before '*' (at character 1)."},
        {"a**", "nothing to repeat before '*' (at character 3)."},
        {"(+)", "nothing to repeat before '+' (at character 2)."},
        {"(?", "the pattern has a syntax error (at character 2)."},
        {"[abc", "a bracket '[' is not closed (at the end of the pattern)."},
        {"[z-a]", "in a range such as [a-z] the first character comes after the last (at character 4)."},
        {"a{2,1}", "in a repetition {min,max} the maximum is smaller than the minimum (at character 6)."},
        {"a{1", "a repetition in braces such as {2,5} is unfinished or badly written (at the end of the pattern)."},
        {"\\1", "a back-reference such as \\1 names a group the pattern does not have (at character 2)."},
        {"(?<=a*)b", "a look-behind must match a limited length (no * or + inside it) (at character 7)."},
        {"\\p{Nope}x", "a character property such as \\p{L} or [:alpha:] is unknown or badly written (at character 8)."},
        {"\\", "a backslash starts an escape that is unknown or unfinished (at the end of the pattern)."},
        {"\\N{NO SUCH NAME}", "a character name such as \\N{LATIN SMALL LETTER A} is unknown."},
        // Positions count characters as the user sees them: an emoji and a
        // letter with a combining accent are one each.
        {"\xF0\x9F\x98\x80(", "a parenthesis is not closed (at the end of the pattern)."},
        {"e\xCC\x81)x", "')' closes no open parenthesis (at character 2)."},
        {"\xF0\x9F\x98\x80*\xF0\x9F\x98\x80**", "nothing to repeat before '*' (at character 5)."},
    };
    for (const Case& c : cases) {
        const QString pattern = QString::fromUtf8(c.pattern);
        SCOPED_TRACE(c.pattern);
        const IcuRegex::Compiled compiled = IcuRegex::compile(pattern);
        EXPECT_FALSE(compiled.pattern);
        EXPECT_EQ(compiled.problem, QString::fromUtf8(c.problem));
    }
    const IcuRegex::Compiled fine = IcuRegex::compile(u"^(The) (.*)$");
    ASSERT_TRUE(fine.pattern);
    EXPECT_TRUE(fine.problem.isEmpty());
}
