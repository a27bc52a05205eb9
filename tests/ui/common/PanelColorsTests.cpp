#include "ui/common/PanelColors.h"
#include "ui/common/SecondaryText.h"

#include "support/RenderChecks.h"

#include <QPalette>

#include <gtest/gtest.h>

namespace vesk {
namespace {

QPalette lightWindow()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xf6, 0xf6, 0xf6));
    return palette;
}

// Each window keeps the shades it was drawn with before the tones met in
// one place, on a light and on a dark window.
TEST(StatusTones, EachWindowKeepsItsShades)
{
    using Tone = StatusTone;
    using Shades = StatusToneShades;
    const struct {
        Tone tone;
        Shades shades;
        QRgb onLight;
        QRgb onDark;
    } cases[] = {
        {Tone::failure, Shades::standard, 0xc41e1e, 0xff6b6b},
        {Tone::warning, Shades::standard, 0x9a4800, 0xffa83a},
        {Tone::healthy, Shades::standard, 0x1e7e34, 0x4cd964},
        {Tone::failure, Shades::conversion, 0xc62828, 0xff6b6b},
        {Tone::warning, Shades::conversion, 0xa85000, 0xffb454},
        {Tone::healthy, Shades::suite, 0x1b7f37, 0x3ccf62},
        {Tone::warning, Shades::suite, 0xa05200, 0xffa326},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.tone) * 10 + int(c.shades));
        EXPECT_EQ(statusToneColor(c.tone, lightWindow(), c.shades), QColor::fromRgb(c.onLight));
        EXPECT_EQ(statusToneColor(c.tone, test::darkPalette(), c.shades), QColor::fromRgb(c.onDark));
    }
}

// The radio window's tones read at 4.5:1 on either window.
TEST(StatusTones, ReadableTonesReachTheContrastTheyNeed)
{
    for (const QPalette& palette : {lightWindow(), test::darkPalette()}) {
        const QColor window = palette.color(QPalette::Window);
        for (const StatusTone tone : {StatusTone::failure, StatusTone::warning, StatusTone::healthy}) {
            SCOPED_TRACE(int(tone));
            EXPECT_GE(contrastRatio(readableStatusToneColor(tone, palette), window), 4.5);
        }
    }
}

} // namespace
} // namespace vesk
