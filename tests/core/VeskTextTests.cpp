#include "core/VeskText.h"
#include "core/VeskURLHelpers.h"
#include "support/QtTestPrinters.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

const QString kDecomposedE = QStringLiteral("e\u0301");
const QString kPrecomposedE = QStringLiteral("\u00E9");
const QString kWomanTechnologist = QStringLiteral("\U0001F469\u200D\U0001F4BB");
const QString kGermanFlag = QStringLiteral("\U0001F1E9\U0001F1EA");
const QString kGrinning = QStringLiteral("\U0001F600");

} // namespace

TEST(VeskText, countsUserPerceivedCharacters)
{
    const std::pair<QString, qsizetype> table[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {kDecomposedE, 1},
        {kWomanTechnologist, 1},
        {kGermanFlag + kGermanFlag, 2},
        {QStringLiteral("a\r\nb"), 3},
    };
    for (const auto& [text, count] : table) {
        EXPECT_EQ(VeskText::graphemeCount(text), count) << text.toStdString();
        EXPECT_TRUE(VeskText::hasAtMostGraphemes(text, count));
        EXPECT_EQ(VeskText::hasAtMostGraphemes(text, count - 1), false) << text.toStdString();
    }
}

TEST(VeskText, prefixKeepsWholeCharacters)
{
    const QString text = kDecomposedE.repeated(3) + kWomanTechnologist;
    EXPECT_EQ(VeskText::prefixGraphemes(text, 2), kDecomposedE.repeated(2));
    EXPECT_EQ(VeskText::prefixGraphemes(text, 4), text);
    EXPECT_EQ(VeskText::prefixGraphemes(text, 9), text);
    EXPECT_EQ(VeskText::prefixGraphemes(text, 0), QString());
}

TEST(VeskText, countsUTF8Bytes)
{
    const std::pair<QString, qsizetype> table[] = {
        {QStringLiteral("a"), 1}, {kPrecomposedE, 2}, {QStringLiteral("\u20AC"), 3},
        {kGrinning, 4}, {kWomanTechnologist, 11},
    };
    for (const auto& [text, bytes] : table) {
        EXPECT_EQ(VeskText::utf8ByteCount(text), bytes) << text.toStdString();
        EXPECT_EQ(VeskText::utf8ByteCount(text), text.toUtf8().size());
    }
    // An unpaired surrogate counts as the replacement character U+FFFD.
    EXPECT_EQ(VeskText::utf8ByteCount(QString(QChar(0xD800)) + QLatin1Char('a')), 4);
}

TEST(VeskText, equalityIsCanonicalEquivalence)
{
    EXPECT_TRUE(VeskText::canonicallyEqual(QStringLiteral("Caf") + kPrecomposedE, QStringLiteral("Caf") + kDecomposedE));
    EXPECT_FALSE(VeskText::canonicallyEqual(QStringLiteral("Cafe"), QStringLiteral("Caf") + kPrecomposedE));
    // Compatibility equivalents are different texts.
    EXPECT_FALSE(VeskText::canonicallyEqual(QStringLiteral("\uFB01"), QStringLiteral("fi")));
}

TEST(VeskText, whiteSpaceFollowsTheUnicodeProperty)
{
    for (char32_t space : {0x20u, 0x09u, 0x0Au, 0x0Du, 0x85u, 0xA0u, 0x1680u, 0x2007u, 0x2028u, 0x2029u, 0x202Fu, 0x3000u})
        EXPECT_TRUE(VeskText::isWhiteSpace(space)) << std::hex << uint32_t(space);
    for (char32_t other : {0x200Bu, 0xFEFFu, 0x180Eu, 0x2060u, 0x61u, 0x5Fu})
        EXPECT_FALSE(VeskText::isWhiteSpace(other)) << std::hex << uint32_t(other);

    EXPECT_EQ(VeskText::trimmed(QStringLiteral("\u00A0\t a  b\u2029\r\n\u0085")), QStringLiteral("a  b"));
    EXPECT_EQ(VeskText::trimmed(QStringLiteral("\u200Ba\u200B")), QStringLiteral("\u200Ba\u200B"));
    EXPECT_EQ(VeskText::trimmed(QStringLiteral(" \u3000 ")), QString());
}

TEST(VeskText, numericMeansAnyUnicodeNumericType)
{
    for (char32_t numeric : {U'7', U'\u0663', U'\u2167', U'\u4E09', U'\u00BD', U'\u2460'})
        EXPECT_TRUE(VeskText::isNumeric(numeric)) << std::hex << uint32_t(numeric);
    for (char32_t other : {U'a', U'-', U'O', U' '})
        EXPECT_FALSE(VeskText::isNumeric(other)) << std::hex << uint32_t(other);
}

TEST(VeskURLHelpers, keyIgnoresCaseOfSchemeAndHostAndTheFragment)
{
    const std::pair<const char*, const char*> table[] = {
        {"HTTPS://Example.COM/Feed.xml#top", "https://example.com/Feed.xml"},
        {"https://example.com/feed.xml", "https://example.com/feed.xml"},
        {"http://User:Pw@Radio.Example.com:8000/Live?Mount=A#x", "http://User:Pw@radio.example.com:8000/Live?Mount=A"},
        {"http://example.com:80/a/", "http://example.com:80/a/"},
        {"file:///Music/A.mp3#t=10", "file:///Music/A.mp3"},
    };
    for (const auto& [address, key] : table)
        EXPECT_EQ(normalizedURLKey(QUrl(QString::fromUtf8(address))), QString::fromUtf8(key)) << address;

    EXPECT_EQ(normalizedURLKey(QUrl(QStringLiteral("https://EXAMPLE.com/a#1"))),
        normalizedURLKey(QUrl(QStringLiteral("https://example.com/a#2"))));
    EXPECT_NE(normalizedURLKey(QUrl(QStringLiteral("https://example.com/A"))),
        normalizedURLKey(QUrl(QStringLiteral("https://example.com/a"))));
}

TEST(VeskURLHelpers, cutToUTF16LengthKeepsWholeCharacters)
{
    struct Case {
        QString text;
        qsizetype limit;
        QString expected;
    };
    const Case table[] = {
        {QStringLiteral("abc"), 0, QString()},
        {QStringLiteral("abc"), -5, QString()},
        {QStringLiteral("abc"), 2, QStringLiteral("ab")},
        {QStringLiteral("abc"), 10, QStringLiteral("abc")},
        {kGrinning, 1, QString()},
        {kGrinning, 2, kGrinning},
        {QStringLiteral("a") + kDecomposedE + QStringLiteral("b"), 2, QStringLiteral("a")},
        {QStringLiteral("a") + kDecomposedE + QStringLiteral("b"), 3, QStringLiteral("a") + kDecomposedE},
        {QStringLiteral("ab") + kWomanTechnologist, 6, QStringLiteral("ab")},
        {QStringLiteral("ab") + kWomanTechnologist, 7, QStringLiteral("ab") + kWomanTechnologist},
    };
    for (const Case& c : table)
        EXPECT_EQ(truncatedToUTF16Length(c.text, c.limit), c.expected) << c.text.toStdString() << " / " << c.limit;
}

TEST(VeskURLHelpers, suffixFromAPosition)
{
    EXPECT_EQ(suffixSubstring(QStringLiteral("abc"), 1), QStringLiteral("bc"));
    EXPECT_EQ(suffixSubstring(QStringLiteral("abc"), 3), QString());
    EXPECT_EQ(suffixSubstring(QStringLiteral("abc"), 0), QStringLiteral("abc"));
    // Outside the text: clamped rather than undefined.
    EXPECT_EQ(suffixSubstring(QStringLiteral("abc"), 7), QString());
    EXPECT_EQ(suffixSubstring(QStringLiteral("abc"), -1), QStringLiteral("abc"));
}
