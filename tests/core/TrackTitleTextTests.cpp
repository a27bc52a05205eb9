/*
 * Checks the text steps that turn a file name into a display title and a title into an artwork
 * search term. The small steps come first: finding a leading track number, collapsing whitespace,
 * and removing bracketed or noisy segments. The last two tests cover the results built for a whole
 * title or file. Most tables pair an input with its exact output, spaces included, because the
 * removal steps leave blanks behind.
 */
#include "core/TrackTitleText.h"
#include "support/QtTestPrinters.h"

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::TrackTitleText;

namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

// The result is the index in UTF-16 units where the title begins, or nothing if there is no track
// number. "01 - Intro" gives 5. The mathematical digits take two units each, so 4 + 3 gives 7.
// With no separator the number needs a leading zero, which keeps "12 Angry Men" whole. Some title
// must follow, so "01 - " gives nothing.
TEST(TrackTitleText, leadingTrackNumberEnd)
{
    const std::pair<const char*, std::optional<qsizetype>> table[] = {
        {"01 - Intro", 5},
        {"1. Intro", 3},
        {"3-Intro", 2},
        {"007 Intro", 4},
        {"07_Intro", 3},
        {"01 _Intro", 3},
        {"07__ _Intro", 6},
        {"12 - 2 Intro", 5},
        {"\u0663. Intro", 3},       // any numeric character, with a separator
        {"\U0001D7CF\U0001D7D0 - \u0917\u0940\u0924", 7},
        {"\u0967\u0968 - \u0917\u0940\u0924", 5},
        {"\u0660\u0667 Intro", {}},  // without one, only a literal "0" pads
        {"7 Intro", {}},
        {"7_Intro", {}},
        {"12 Angry Men", {}},
        {"2001 A Space Odyssey", {}},
        {"0001 Intro", {}},
        {"007", {}},
        {"01 ", {}},
        {"01 - ", {}},
        {"07_", {}},
        {"Intro 01", {}},
        {"", {}},
    };
    for (const auto& [name, end] : table)
        EXPECT_EQ(leadingTrackNumberEnd(text(name)), end) << name;
}

// Gives the number itself, and nothing where no track number is recognized; "12 - 2 Intro" stops
// at the first number.
TEST(TrackTitleText, leadingTrackNumberValue)
{
    const std::pair<const char*, std::optional<int>> table[] = {
        {"01 - Intro", 1},
        {"1. Intro", 1},
        {"007 Intro", 7},
        {"12 - 2 Intro", 12},
        {"\u0663. Intro", 3},
        {"\U0001D7CF\U0001D7D0 - Intro", 12},
        {"\u2167. Intro", {}}, // a Roman numeral is numeric but no decimal digit
        {"12 Angry Men", {}},
        {"Intro", {}},
    };
    for (const auto& [name, number] : table)
        EXPECT_EQ(leadingTrackNumber(text(name)), number) << name;
}

// Each run becomes one space, also at the ends, since trimming is not done here. The zero-width
// space and the control character 0x1F don't count as whitespace and stay.
TEST(TrackTitleText, collapsesEveryKindOfWhitespaceRun)
{
    const std::pair<const char*, const char*> table[] = {
        {"a \t\n b", "a b"},
        {"  a  ", " a "},
        {"a\u3000\u00A0\u2028b", "a b"},
        {"a\r\nb", "a b"},
        {"a\u200Bb", "a\u200Bb"},
        {"a\vb\fc", "a b c"},
        {" a b\x1F c ", " a b\x1F c "},
        {"", ""},
    };
    for (const auto& [input, expected] : table)
        EXPECT_EQ(collapsingWhitespace(text(input)), text(expected)) << input;
}

// A segment runs from an opening mark to the first closing mark after it and is replaced by one
// space. Marks without a partner stay.
TEST(TrackTitleText, removesDelimitedSegmentsWithoutNesting)
{
    const std::pair<const char*, const char*> table[] = {
        {"[a [b] c]", "  c]"},  // the blank for "[a [b]", then " c]"
        {"Song [Remix", "Song [Remix"},
        {"a[b]c[d]e", "a c e"},
        {"]a[", "]a["},
        {"[]", " "},
        {"x [y [z", "x [y [z"},
    };
    for (const auto& [input, expected] : table)
        EXPECT_EQ(removingDelimitedSegments(text(input), QLatin1Char('['), QLatin1Char(']')), text(expected)) << input;
}

// Noise words are matched inside longer words too, so "Olive" counts because it contains "live".
// In "(a (live) b)" the segment ends at the first closing parenthesis: "(a (live)" becomes a space
// and " b)" remains.
TEST(TrackTitleText, removesOnlyNoiseParentheticals)
{
    const std::pair<const char*, const char*> table[] = {
        {"A (Remastered 2011)", "A  "},
        {"A (Lyrics)", "A  "},
        {"A (Olive Mix)", "A  "},
        {"A (OFFICIAL AUDIO) B", "A   B"},
        {"A (feat. Ann)", "A (feat. Ann)"},
        {"A (feat. Ann) (Live)", "A (feat. Ann)  "},
        {"(a (live) b)", "  b)"},
        {"A (Live", "A (Live"},
    };
    for (const auto& [input, expected] : table)
        EXPECT_EQ(removingNoiseParentheticals(text(input), QLatin1Char('('), QLatin1Char(')')), text(expected)) << input;
}

// Square brackets go whatever they hold, parentheses only if they hold noise. Then whitespace is
// collapsed and trimmed, and the result may be empty, as for "(Live at Wembley)".
TEST(TrackTitleText, artworkSearchTerm)
{
    const std::pair<const char*, const char*> table[] = {
        {"Song [Remix] (Official Video) (feat. X)", "Song (feat. X)"},
        {"(Live at Wembley)", ""},
        {"Song [Remix", "Song [Remix"},
        {"My Song (Live)", "My Song"},
        {"___", "___"},
        {"  Ann \t Song [2011 Remaster]\n", "Ann Song"},
    };
    for (const auto& [title, term] : table)
        EXPECT_EQ(artworkSearchTerm(text(title)), text(term)) << title;
}

// Only the last extension is dropped, and a leading dot doesn't begin one. Space before the number
// doesn't hide it, as " 02" shows. "01 - " has no title after the number, so it is only trimmed,
// to "01 -". A name made of spaces stays, because trimming would leave nothing.
TEST(TrackTitleText, displayTitleFromFileName)
{
    const std::pair<const char*, const char*> table[] = {
        {"/m/01 - My_Song  (Live).flac", "My Song (Live)"},
        {"/m/7_Intro.mp3", "7 Intro"},
        {"/m/12 Angry Men.mp3", "12 Angry Men"},
        {"/m/09 Luftballons.mp3", "Luftballons"},
        {"/m/007.mp3", "007"},
        {"/m/___.mp3", "___"},
        {"/m/1. Intro.flac", "Intro"},
        {"/m/ 02\u00A0-\u00A0Song.flac", "Song"},
        {"/m/01 - .mp3", "01 -"},
        {"/m/  .mp3", "  "},
        {"/m/a.b.flac", "a.b"},
        {"/m/noextension", "noextension"},
        {"/m/.hidden", ".hidden"},
        {"/m/Caf\u00E9 #1?.ogg", "Caf\u00E9 #1?"},
    };
    for (const auto& [path, title] : table)
        EXPECT_EQ(displayTitle(QUrl::fromLocalFile(text(path))), text(title)) << path;
}
