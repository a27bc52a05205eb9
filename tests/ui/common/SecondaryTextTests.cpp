#include "ui/UiTestSupport.h"

#include "ui/common/ElidedLabel.h"
#include "ui/main/MainWindowHeader.h"
#include "ui/main/PlayerCard.h"
#include "ui/playlist/PlaylistPanel.h"
#include "ui/common/SecondaryText.h"
#include "ui/common/StatusPill.h"

#include "support/RenderChecks.h"

#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::WindowHarness;

QPalette mainRoles(QColor text, QColor window, QColor base)
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, base);
    return palette;
}

// Secondary text is dimmer than the text it goes with and still reads at
// 4.5:1 or more on the window and base colours, whatever the placeholder
// role says.
TEST(SecondaryText, IsDimmedTextThatStaysReadable)
{
    struct Case {
        const char* palette;
        QPalette colours;
    };
    const Case cases[] = {
        {"black on light grey", mainRoles(Qt::black, QColor(0xef, 0xef, 0xef), Qt::white)},
        {"dark grey on light grey", mainRoles(QColor(0x23, 0x26, 0x29), QColor(0xef, 0xf0, 0xf1), QColor(0xfc, 0xfc, 0xfc))},
        {"light on dark", mainRoles(QColor(0xfc, 0xfc, 0xfc), QColor(0x20, 0x23, 0x26), QColor(0x14, 0x16, 0x18))},
        {"grey on dark", mainRoles(QColor(0xb0, 0xb0, 0xb0), QColor(0x2b, 0x2b, 0x2b), QColor(0x1e, 0x1e, 0x1e))},
        {"the test dark palette", test::darkPalette()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.palette);
        const QColor text = c.colours.color(QPalette::WindowText);
        const QColor secondary = secondaryTextColor(c.colours);
        for (const QPalette::ColorRole background : {QPalette::Window, QPalette::Base}) {
            const QColor behind = c.colours.color(background);
            EXPECT_GE(contrastRatio(secondary, behind), 4.5);
            EXPECT_LE(contrastRatio(secondary, behind), contrastRatio(text, behind));
        }
        EXPECT_NE(secondary, text);
    }
}

// How a part of the window reads as drawn: its most common colour is the
// background, its text the pixel that stands out most from it.
double drawnContrast(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrastRatio(QColor(it.key()), QColor(background)));
    return best;
}

// The window's secondary texts, drawn in a light palette and in a dark one
// with only the main roles set (as desktops give it), read at 4.5:1 or
// more: the status line, the path under the title, the times, the track
// count and the playlist's count and search prompt.
TEST(SecondaryText, ReadsInTheWindowInLightAndDarkPalettes)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        test::PaletteScope palette(dark);
        WindowHarness h;
        AppState& state = h.appState();
        QList<Track> tracks = h.state.makeQueue(QStringLiteral("one two"));
        for (Track& track : tracks)
            track.subtitle = h.state.folder;
        state.replaceQueue(tracks, 0);
        state.trackEnd().handlePlayerProgress(30, 200);
        ASSERT_TRUE(h.show());
        const QImage image = h.window.grab().toImage();

        PlayerCard* card = h.window.playerCard();
        PlaylistPanel* playlist = h.window.playlistPanel();
        const QList<QWidget*> parts{h.window.header()->statusLabel(), card->subtitleLabel(), card->elapsedLabel(),
            card->lengthLabel(), card->countPill(), playlist->countLabel()};
        for (QWidget* part : parts) {
            SCOPED_TRACE(part->metaObject()->className());
            ASSERT_TRUE(part->isVisible());
            const QRect area(part->mapTo(&h.window, QPoint(0, 0)), part->size());
            EXPECT_GE(drawnContrast(image, area), 4.5);
        }
        const QLineEdit* search = playlist->searchField();
        ASSERT_TRUE(search->text().isEmpty());
        EXPECT_GE(contrastRatio(search->palette().color(QPalette::PlaceholderText),
                      search->palette().color(QPalette::Base)),
            4.5);
    }
}

} // namespace
} // namespace vesk
