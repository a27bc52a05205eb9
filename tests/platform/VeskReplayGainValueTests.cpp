#include "platform/media/VeskReplayGainValue.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vesk;

namespace {

TEST(ReplayGainValue, OnlyAWholeFiniteNumberWithAnOptionalUnitIsAValue)
{
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        // Gains and peaks as tag writers spell them.
        {"-6.50 dB", -6.5},
        {"+1.5 dB", 1.5},
        {"-6.48 db", -6.48},
        {"+3.5db", 3.5},
        {" 3 DB ", 3.0},
        {"  -12.5 dB\n", -12.5},
        {"\t0.988312\r\n", 0.988312},
        {"0", 0.0},
        {".5", 0.5},
        {"5.", 5.0},
        // A leading number with anything else after it is no value.
        {"1e999", std::nullopt},
        {"1e3", std::nullopt},
        {"-6.5 dB extra", std::nullopt},
        {"6 dB dB", std::nullopt},
        {"6 d B", std::nullopt},
        {"3 LU", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"0x10", std::nullopt},
        // Not one number.
        {"db -6", std::nullopt},
        {"1.2.3", std::nullopt},
        {"--3 dB", std::nullopt},
        {"+-3", std::nullopt},
        {"- 3", std::nullopt},
        {"1,5", std::nullopt},
        {"\u2212" "6 dB", std::nullopt}, // the minus sign, not the hyphen
        {"\u0663", std::nullopt},       // a digit of another script
        {"", std::nullopt},
        {" ", std::nullopt},
        {"+", std::nullopt},
        {".", std::nullopt},
        {"dB", std::nullopt},
        {"loud", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseReplayGainValue(QString::fromUtf8(c.text)), c.value);
    }
}

TEST(ReplayGainValue, ANumberTooLargeToBeFiniteIsNoValue)
{
    const QString huge = QStringLiteral("1") + QString(400, QLatin1Char('0'));
    EXPECT_EQ(parseReplayGainValue(huge), std::nullopt);
    EXPECT_EQ(parseReplayGainValue(QStringLiteral("-") + huge + QStringLiteral(" dB")), std::nullopt);
    // Long but finite: still a value.
    EXPECT_EQ(parseReplayGainValue(QStringLiteral("1") + QString(300, QLatin1Char('0'))), 1e300);
}

} // namespace
