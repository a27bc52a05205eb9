#include "platform/media/VeskStreamTitle.h"

#include <gtest/gtest.h>

using namespace vesk;

TEST(VeskStreamTitle, DecodesUtf8ElseWindows1252AndBoundsTheLength)
{
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {"Plain", QStringLiteral("Plain")},
        {"Caf\xc3\xa9 \xe2\x80\x94 Live", QStringLiteral("Caf\u00e9 \u2014 Live")},
        // Not UTF-8: the bytes 0x80-0x9F are Windows-1252's, not control codes.
        {"Caf\xe9 \x96 \x80 5 \x93quoted\x94", QStringLiteral("Caf\u00e9 \u2013 \u20ac 5 \u201cquoted\u201d")},
        {"", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VeskStreamTitle::decode(c.bytes), c.text) << c.bytes.constData();

    // Characters, not code units: each "e" with its combining accent is one.
    const QByteArray accented = QByteArray("e\xcc\x81").repeated(VeskStreamTitle::kMaximumCharacters + 1);
    const QString cut = VeskStreamTitle::decode(accented);
    EXPECT_EQ(cut.size(), 2 * VeskStreamTitle::kMaximumCharacters);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("e\u0301")));
}
