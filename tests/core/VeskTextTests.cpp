#include "core/VeskText.h"
#include "core/VeskURLHelpers.h"
#include "support/QtTestPrinters.h"

#include "core/VeskGraphemeCursor.h"

#include <QStringDecoder>
#include <QUrl>

#include <gtest/gtest.h>
#include <unicode/brkiter.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace vesk;

namespace {

const QString kDecomposedE = QStringLiteral("e\u0301");
const QString kPrecomposedE = QStringLiteral("\u00E9");
const QString kWomanTechnologist = QStringLiteral("\U0001F469\u200D\U0001F4BB");
const QString kGermanFlag = QStringLiteral("\U0001F1E9\U0001F1EA");
const QString kGrinning = QStringLiteral("\U0001F600");
const QString kKa = QStringLiteral("\u0915");            // Devanagari letter
const QString kKi = QStringLiteral("\u0915\u093F");     // Devanagari letter and vowel sign
const QString kThaiKoKaiAm = QStringLiteral("\u0E01\u0E33");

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
        // A flag after an emoji or a pictographic sign is still one character.
        {kGrinning + kGermanFlag, 2},
        {QStringLiteral("\u00A9") + kGermanFlag, 2},
        // South and Southeast Asian scripts, alone and beside a surrogate pair.
        {kKa + kGrinning, 2},
        {kKi + kKi + kGrinning, 3},
        {QStringLiteral("\u0995\u09BF"), 1},       // Bengali
        {QStringLiteral("\u0B95\u0BBE"), 1},       // Tamil
        {kThaiKoKaiAm + QStringLiteral("\u0E01\u0E48"), 2},
        {QStringLiteral("\u1780\u17B6\u1780\u17CF"), 2},  // Khmer
        {QStringLiteral("\u1000\u102D\u102F"), 1},       // Myanmar
        {QStringLiteral("\U0001D7CF\u0917\u0940"), 2},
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

    EXPECT_EQ(VeskText::prefixGraphemes(kKi.repeated(3) + kGrinning, 2), kKi.repeated(2));
    // A long title in such a script is measured in characters, not units.
    EXPECT_TRUE(VeskText::hasAtMostGraphemes(kKi.repeated(512), 512));
    EXPECT_FALSE(VeskText::hasAtMostGraphemes(kKi.repeated(513), 512));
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

TEST(VeskText, textFilesAreUTF16ByTheirByteOrderMarkElseUTF8ElseLatin1)
{
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {QByteArray("\xFF\xFE" "C\0a\0f\0\xE9\0\n\0", 12), QStringLiteral("Caf\u00E9\n")},
        {QByteArray("\xFE\xFF" "\0C\0a\0f\0\xE9\0\n", 12), QStringLiteral("Caf\u00E9\n")},
        {QByteArray("\xFF\xFE" "=\xD8\0\xDE", 6), QStringLiteral("\U0001F600")},
        {QByteArray("\xFF\xFE", 2), QString()},
        // What is not UTF-16 becomes the replacement character.
        {QByteArray("\xFF\xFE" "a\0b", 5), QStringLiteral("a\uFFFD")},
        {QByteArray("\xFF\xFE" "=\xD8" "a\0\0\xDE", 8), QStringLiteral("\uFFFDa\uFFFD")},
        // Without the mark, UTF-8 (its own mark dropped), else Latin 1.
        {QByteArray("\xEF\xBB\xBF" "Caf\xC3\xA9"), QStringLiteral("Caf\u00E9")},
        {QByteArray("Caf\xE9"), QStringLiteral("Caf\u00E9")},
        {QByteArray("C\0a\0", 4), QString::fromUtf16(u"C\0a\0", 4)},
        {QByteArray("\xFE" "a"), QStringLiteral("\u00FE" "a")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VeskText::decodeTextFile(c.bytes), c.text) << c.bytes.toHex().toStdString();
}

// Texts of older tools: UTF-8 when valid, else every byte as Qt's
// Windows-1252 converter (ICU's) reads it, the five undefined bytes as C1
// controls; a stray UTF-8 lead byte makes the whole text Windows-1252.
TEST(VeskText, textsNotInUTF8AreWindows1252AsQtsConverterReadsThem)
{
    QStringDecoder windows1252("windows-1252", QStringConverter::Flag::Stateless);
    ASSERT_TRUE(windows1252.isValid());
    QByteArray everyByte;
    for (int value = 0x80; value < 0x100; ++value)
        everyByte += char(value);
    EXPECT_EQ(VeskText::decodeUtf8OrWindows1252(everyByte), windows1252.decode(everyByte));
    EXPECT_EQ(VeskText::decodeUtf8OrWindows1252(QByteArray("Bj\xC3\xB6rn")), QStringLiteral("Bj\u00F6rn"));
    EXPECT_EQ(VeskText::decodeUtf8OrWindows1252(QByteArray("Bj\xF6rn \xC5s \x92\x81")),
        QStringLiteral("Bj\u00F6rn \u00C5s \u2019\u0081"));
    EXPECT_EQ(VeskText::decodeUtf8OrWindows1252(QByteArray("\xC3\xB6 \xF6")), QStringLiteral("\u00C3\u00B6 \u00F6"));
}

TEST(VeskURLHelpers, keyIgnoresCaseOfSchemeAndHostAndTheFragment)
{
    const std::pair<const char*, const char*> table[] = {
        {"HTTPS://Example.COM/Feed.xml#top", "https://example.com/Feed.xml"},
        {"https://example.com/feed.xml", "https://example.com/feed.xml"},
        {"http://User:Pw@Radio.Example.com:8000/Live?Mount=A#x", "http://User:Pw@radio.example.com:8000/Live?Mount=A"},
        {"http://example.com:80/a/", "http://example.com:80/a/"},
        {"file:///Music/A.mp3#t=10", "file:///Music/A.mp3"},
        // Escapes, user and port keep their spelling.
        {"http://example.com/p?x=%41", "http://example.com/p?x=%41"},
        {"http://example.com/%7e", "http://example.com/%7e"},
        {"http://example.com/a%2fb", "http://example.com/a%2fb"},
        {"HTTP://%41nn:P%40ss@Example.com:0080/%7E?q=%7e#f", "http://%41nn:P%40ss@example.com:0080/%7E?q=%7e"},
        {"http://B%C3%BCcher.Example/", "http://b%C3%BCcher.example/"},
        {"HTTP://[2001:DB8::1]:8000/A#f", "http://[2001:db8::1]:8000/A"},
        {"https://Example.com?#", "https://example.com?"},
        {"mailto:Ann@Example.com", "mailto:Ann@Example.com"},
        // Not an absolute address: only the fragment goes.
        {"HTTP://Example.com:port/A#f", "HTTP://Example.com:port/A"},
        {"//Example.com/A#f", "//Example.com/A"},
        {"", ""},
    };
    for (const auto& [address, key] : table)
        EXPECT_EQ(normalizedURLKey(QString::fromUtf8(address)), QString::fromUtf8(key)) << address;

    EXPECT_NE(normalizedURLKey(QStringLiteral("https://example.com/A")), normalizedURLKey(QStringLiteral("https://example.com/a")));
}

TEST(VeskURLHelpers, plainHttpTextIsWhatQUrlWritesBackAndItsOwnKey)
{
    const std::pair<const char*, bool> table[] = {
        {"http://radio.example.org/live?type=.mp3&sid=1", true},
        {"https://s1.example.org:8000/a/../b/./c//d?x=[1]&y='z'+(2)!*,;=:@/?", true},
        {"http://example.org", true},
        {"http://example.org?q", true},
        {"http://9.a-1/", true},
        // QUrl respells these, or they are not its plain form.
        {"HTTP://example.org/", false},
        {"http://Example.org/", false},
        {"http://127.1/", false},
        {"http://0x7f.1/", false},
        {"http://1.2.3.4/", false},
        {"http://xn--bcher-kva.example/", false},
        {"http://example.org:080/", false},
        {"http://example.org:/", false},
        {"http://user@example.org/", false},
        {"http://[::1]/", false},
        {"http://example.org/%41", false},
        {"http://example.org/a#f", false},
        {"http://example.org/caf\u00E9", false},
        {"http://a..b/", false},
        {"http://example.org./", false},
        {"ftp://example.org/", false},
    };
    for (const auto& [text, plain] : table)
        EXPECT_EQ(isPlainHttpURLText(QString::fromUtf8(text)), plain) << text;

    // Random addresses near the plain form: whenever the text counts as plain
    // and QUrl takes it, QUrl writes it back unchanged and it is its own key.
    std::mt19937 random(53);
    const QString hostCharacters = QStringLiteral("abcxyz0179-.");
    QString tailCharacters;
    for (char16_t c = 0x21; c < 0x7F; ++c)
        tailCharacters += QChar(c);
    const auto pick = [&](const QString& from, int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += from[int(random() % from.size())];
        return text;
    };
    int plainCount = 0;
    for (int round = 0; round < 20000; ++round) {
        QString text = random() % 2 ? QStringLiteral("http://") : QStringLiteral("https://");
        text += pick(hostCharacters, 1 + int(random() % 8));
        if (random() % 4 == 0)
            text += QLatin1Char(':') + pick(QStringLiteral("0123456789"), 1 + int(random() % 6));
        if (random() % 8)
            text += QLatin1Char('/') + pick(tailCharacters, int(random() % 12));
        if (!isPlainHttpURLText(text))
            continue;
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid())
            continue;
        ++plainCount;
        EXPECT_EQ(QString::fromUtf8(url.toEncoded()), text);
        EXPECT_EQ(normalizedURLKey(text), text);
    }
    EXPECT_GT(plainCount, 1000);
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
        {kGrinning + kGermanFlag, 4, kGrinning},
        {kGrinning + kGermanFlag, 5, kGrinning},
        {QStringLiteral("\u00A9") + kGermanFlag, 3, QStringLiteral("\u00A9")},
        {kKa + kGrinning, 2, kKa},
        {QStringLiteral("\r\n") + kKa, 1, QString()},
        {QStringLiteral("\r\n") + kKa, 2, QStringLiteral("\r\n")},
        {kKi + kGrinning, 3, kKi},
        {kThaiKoKaiAm + kThaiKoKaiAm, 3, kThaiKoKaiAm},
    };
    for (const Case& c : table)
        EXPECT_EQ(truncatedToUTF16Length(c.text, c.limit), c.expected) << c.text.toStdString() << " / " << c.limit;
}

namespace {

// Texts of up to a dozen code points drawn from scripts and sequences that
// segment in different ways: clusters with marks, conjuncts, Hangul jamo,
// emoji with modifiers and joiners, flags, prepended marks and line breaks.
QString randomMixedText(std::mt19937& random)
{
    static const char32_t kPool[] = {
        U'a', U' ', U'\r', U'\n', 0x0301, 0x0308, 0x200D, 0xFE0F, 0x00A9,
        0x1F600, 0x1F469, 0x1F4BB, 0x1F3FB, 0x1F1E9, 0x1F1EA, 0x1F1FA,
        0x0915, 0x093F, 0x094D, 0x0937, 0x0995, 0x09BF, 0x0B95, 0x0BBE,
        0x0E01, 0x0E33, 0x0E48, 0x1780, 0x17B6, 0x17D2, 0x1000, 0x102D, 0x1039,
        0x1100, 0x1161, 0x11A8, 0xAC00, 0x4E2D, 0x0600, 0x1D7CF,
    };
    std::uniform_int_distribution<int> length(0, 12);
    std::uniform_int_distribution<size_t> pick(0, std::size(kPool) - 1);
    QString text;
    for (int n = length(random); n > 0; --n) {
        const char32_t codePoint = kPool[pick(random)];
        text += QString::fromUcs4(&codePoint, 1);
    }
    return text;
}

// Every character boundary of `text`, from ICU's own iterator.
std::vector<qsizetype> referenceBoundaries(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    EXPECT_TRUE(U_SUCCESS(status));
    const icu::UnicodeString unicode(false, reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    iterator->setText(unicode);
    std::vector<qsizetype> boundaries;
    for (int32_t at = iterator->first(); at != icu::BreakIterator::DONE; at = iterator->next())
        boundaries.push_back(at);
    return boundaries;
}

bool holdsLoneSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

} // namespace

TEST(VeskURLHelpers, everyCutEndsOnACharacterBoundary)
{
    std::mt19937 random(20261212);
    for (int round = 0; round < 3000; ++round) {
        const QString text = randomMixedText(random);
        const std::vector<qsizetype> boundaries = referenceBoundaries(text);
        const auto isBoundary = [&](qsizetype at) { return std::find(boundaries.begin(), boundaries.end(), at) != boundaries.end(); };
        const std::string shown = text.toStdString();

        // A cursor kept open meanwhile must not disturb the other measures.
        VeskGraphemeCursor cursor(text);
        ASSERT_EQ(VeskText::graphemeCount(text), qsizetype(boundaries.size()) - 1) << shown;
        for (qsizetype limit = 0; limit <= text.size() + 1; ++limit) {
            const QString cut = truncatedToUTF16Length(text, limit);
            ASSERT_TRUE(text.startsWith(cut)) << shown << " / " << limit;
            ASSERT_LE(cut.size(), limit) << shown;
            ASSERT_TRUE(isBoundary(cut.size())) << shown << " / " << limit;
            ASSERT_FALSE(holdsLoneSurrogate(cut)) << shown << " / " << limit;
            // The longest such prefix: the next character would not fit.
            if (cut.size() < text.size()) {
                const auto next = std::upper_bound(boundaries.begin(), boundaries.end(), cut.size());
                ASSERT_GT(*next, limit) << shown << " / " << limit;
            }
        }
        for (size_t i = 1; i < boundaries.size(); ++i) {
            ASSERT_EQ(VeskText::prefixGraphemes(text, qsizetype(i)).size(), boundaries[i]) << shown;
            ASSERT_EQ(cursor.position(), boundaries[i - 1]) << shown;
            ASSERT_EQ(cursor.end(), boundaries[i]) << shown;
            cursor.advance();
        }
        ASSERT_TRUE(cursor.atEnd());
    }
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
