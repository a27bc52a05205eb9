/*
 * Picks each status colour from a pair by the lightness of the window background: a brighter shade
 * below one half, a deeper one from there up, to keep contrast.
 */
#include "ui/podcasts/PodcastStatusColors.h"

namespace vesk {

namespace {
bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}
} // namespace

QColor podcastErrorColor(const QPalette& palette)
{
    return isDark(palette) ? QColor(0xff, 0x6b, 0x6b) : QColor(0xc4, 0x1e, 0x1e);
}

QColor podcastWarningColor(const QPalette& palette)
{
    return isDark(palette) ? QColor(0xff, 0xa8, 0x3a) : QColor(0x9a, 0x48, 0x00);
}

QColor podcastHealthyColor(const QPalette& palette)
{
    return isDark(palette) ? QColor(0x4c, 0xd9, 0x64) : QColor(0x1e, 0x7e, 0x34);
}

} // namespace vesk
