/*
 * Checks string collation that ignores case and accents and can read digit runs either as text or
 * as numbers. A table of pairs goes through the direct comparison in both directions and through
 * the bytes of the sort keys, so all three results have to match one expected sign. A second test
 * builds keys for awkward texts in both digit modes and looks for bytes that callers keep for
 * themselves.
 */
#include "core/icu/IcuCollation.h"

#include <QString>

#include <gtest/gtest.h>

using namespace vesk;
using Digits = IcuCollation::Digits;

namespace {

// Reduces a comparison result to -1, 0 or 1, because only its sign is compared, not its size.
int sign(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

// Compared directly and through sort keys, which must agree.
TEST(IcuCollation, OrdersAsPeopleReadIgnoringCaseAndAccents)
{
    struct Case {
        const char* a;
        const char* b;
        Digits digits;
        int expected;
    } cases[] = {
        {"\u00C7a va", "Rue de l'\u00C9toile", Digits::asText, -1},
        {"\u00C9tude", "Etude", Digits::asText, 0},
        {"\u00C9TUDE", "\u00E9tude", Digits::asText, 0},
        {"stra\u00DFe", "Strasse", Digits::asText, 0},
        {"Zo\u00EB", "zoe b", Digits::asText, -1},
        {"apple", "Banana", Digits::asText, -1},
        {"Track 2", "Track 10", Digits::asText, 1},
        {"Track 2", "Track 10", Digits::byValue, -1},
        {"track 02", "Track 2", Digits::byValue, 0},
        {"Disc 9 - 10", "Disc 10 - 1", Digits::byValue, -1},
        {"", "a", Digits::byValue, -1},
    };
    for (const Case& c : cases) {
        const QString a = QString::fromUtf8(c.a);
        const QString b = QString::fromUtf8(c.b);
        const bool byValue = c.digits == Digits::byValue;
        EXPECT_EQ(sign(IcuCollation::compare(a, b, c.digits)), c.expected) << c.a << " / " << c.b << byValue;
        // Swapping the operands must flip the sign, and equal pairs must stay at 0.
        EXPECT_EQ(sign(IcuCollation::compare(b, a, c.digits)), -c.expected) << c.a << " / " << c.b << byValue;
        // Keys are compared as plain bytes, without the collator.
        EXPECT_EQ(sign(IcuCollation::sortKey(a, c.digits).compare(IcuCollation::sortKey(b, c.digits))), c.expected)
            << c.a << " / " << c.b << byValue;
    }
}

// Keys of path components are joined with the byte 0x01, which must sort
// below everything a key holds.
TEST(IcuCollation, SortKeysHoldNoSeparatorBytes)
{
    // Includes control characters that equal the forbidden bytes in the input itself, and a digit
    // run too long for a 64-bit integer, which byValue must still encode.
    const QString texts[] = {QStringLiteral("a"), QStringLiteral("Track 007 of 12"), QStringLiteral(" \t-_/."),
        QStringLiteral("\u00C7a va \u00E9\u0301"), QStringLiteral("\u65E5\u672C\u8A9E \U0001F3B5"),
        QStringLiteral("\u0001\u0002\u0003x"), QStringLiteral("99999999999999999999999 1")};
    for (const QString& text : texts) {
        for (Digits digits : {Digits::asText, Digits::byValue}) {
            const QByteArray key = IcuCollation::sortKey(text, digits);
            EXPECT_FALSE(key.contains('\0')) << text.toStdString();
            EXPECT_FALSE(key.contains('\x01')) << text.toStdString();
        }
    }
}
