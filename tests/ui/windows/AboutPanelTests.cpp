/*
 * Tests the About and Help panels and the donation links: the wording, links built from stored
 * settings, the Close buttons, and how both panels look in light and dark. The text checks compare
 * what the panels themselves report, while the drawing tests lay the widgets out at a fixed size
 * and measure them. Tests that need settings take them from a preferences file in a scratch
 * folder, so the user's own are neither read nor changed.
 */
#include "ui/windows/AboutPanel.h"
#include "ui/windows/DonationLinks.h"
#include "ui/windows/HelpPanel.h"

#include "platform/VeskPreferences.h"

#include "support/RenderChecks.h"
#include "support/QtTestPrinters.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace vesk {
namespace {

// A folder that holds no stored settings gives the defaults, which several tests below rely on.
std::unique_ptr<VeskPreferences> scratchPreferences()
{
    return std::make_unique<VeskPreferences>(
        test::makeScratchFolder(QStringLiteral("panel")) + QStringLiteral("/preferences.json"));
}

TEST(AboutPanel, VersionLineUsesOnlyNonEmptyStrings)
{
    // The strings are QVariants because the function has to cope with a value that is absent or of
    // the wrong type.
    struct Case {
        QVariant version;
        QVariant build;
        const char* expected;
    };
    // A build is shown only next to a version: without one, "57" is dropped and the bare word
    // remains. QVariant::toString would turn the number 57 into text, so the type itself has to be
    // looked at.
    const Case cases[] = {
        {QStringLiteral("2.1"), QStringLiteral("57"), "Version 2.1 (Build 57)"},
        {QStringLiteral("2.1"), QVariant(), "Version 2.1"},
        {QStringLiteral("2.1"), QString(), "Version 2.1"},
        {QVariant(), QStringLiteral("57"), "Version"},
        {QString(), QStringLiteral("57"), "Version"},
        {QVariant(2.1), QStringLiteral("57"), "Version"},           // a number is not a string
        {QStringLiteral("2.1"), QVariant(57), "Version 2.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(aboutVersionLine(c.version, c.build), QString::fromLatin1(c.expected)) << c.expected;
    // Without arguments the version comes from the build's VESK_VERSION. Only the start is
    // compared, since a build number may follow.
    EXPECT_TRUE(aboutVersionLine().startsWith(QStringLiteral("Version ") + QStringLiteral(VESK_VERSION)));
}

TEST(AboutPanel, SaysWhatIsTrueOfThisBuild)
{
    auto preferences = scratchPreferences();
    AboutPanel panel(*preferences);
    const QString text = panel.textLines().join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("Linux")));
    EXPECT_TRUE(text.contains(QStringLiteral("ffmpeg program, when installed")));
    EXPECT_TRUE(text.contains(QStringLiteral("Qt")));
    for (const char* untrue : {"macOS", "Apple", "AppKit", "binaries: none"})
        EXPECT_FALSE(text.contains(QString::fromLatin1(untrue))) << untrue;
    // The contact address is the second line of the panel, and with nothing stored it is the
    // default one.
    EXPECT_EQ(panel.textLines().value(1), QStringLiteral("Contact: ") + DonationLinks::kDefaultContactAddress);
}

TEST(DonationLinks, ComeFromSettingsWithPlaceholdersUntilSet)
{
    auto preferences = scratchPreferences();
    using namespace DonationLinks;
    // Until set: reserved example addresses, no real one.
    EXPECT_EQ(donationLink(*preferences).host(), QStringLiteral("donate.example.com"));
    EXPECT_TRUE(contactAddress(*preferences).endsWith(QStringLiteral("@example.com")));

    // The stored link already contains an escape and an ampersand. Inside the mail's body both are
    // encoded again: %20 becomes %2520, and & becomes %26, because a bare & would end the body and
    // begin another mail field.
    preferences->setString(kDonationLinkKey, QStringLiteral("https://give.example.org/p?id=1&x=a%20b"));
    preferences->setString(kContactAddressKey, QStringLiteral("maker@example.org"));
    // Compared in fully encoded form, since other forms of QUrl::toString may decode some of the
    // escapes under test.
    EXPECT_EQ(donationMailLink(*preferences).toString(QUrl::FullyEncoded),
        QStringLiteral("mailto:maker@example.org?subject=Vesk%20Donation&body=https%3A%2F%2Fgive.example.org%2Fp%3Fid%"
                       "3D1%26x%3Da%2520b"));

    // Anything but a web page, or an address that would smuggle in more
    // recipients or headers, gives no link (its button does nothing).
    struct Case {
        const char* key;
        const char* value;
    };
    // Each row stores one value and leaves the other at its default, so a refusal can only come
    // from the value in the row.
    const Case refused[] = {
        {"com.quenmar.audio.donation-link", "javascript:alert(1)"},
        {"com.quenmar.audio.donation-link", "file:///etc/passwd"},
        {"com.quenmar.audio.contact-address", "a@example.org?cc=b@example.org"},
        {"com.quenmar.audio.contact-address", "a@example.org,b@example.org"},
    };
    for (const Case& c : refused) {
        // New preferences for each row, or a value refused earlier would make the later rows pass
        // by itself.
        auto scratch = scratchPreferences();
        scratch->setString(QString::fromLatin1(c.key), QString::fromLatin1(c.value));
        EXPECT_FALSE(donationMailLink(*scratch).isValid()) << c.value;
        EXPECT_FALSE(openLink(donationMailLink(*scratch))) << c.value;
    }
}

TEST(ShellPanels, CloseShutsOnlyTheirOwnWindow)
{
    auto preferences = scratchPreferences();
    // The panels have different types, so each maker returns its panel as a plain QWidget and one
    // loop can test both.
    const std::function<QWidget*(QWidget*)> makers[] = {
        [&](QWidget* parent) { return new AboutPanel(*preferences, parent); },
        [&](QWidget* parent) { return new HelpPanel(*preferences, parent); },
    };
    for (const auto& make : makers) {
        // A second visible window shows whether Close reaches further than it should, for instance
        // by closing every window of the application.
        QMainWindow bystander;
        bystander.show();
        QMainWindow window;
        QWidget* panel = make(&window);
        // The window takes ownership of the panel and deletes it. As its central widget the panel
        // is not a window itself, so Close has to act on the window around it.
        window.setCentralWidget(panel);
        window.show();
        auto* close = panel->findChild<QPushButton*>(QStringLiteral("closeButton"));
        ASSERT_NE(close, nullptr);
        close->click();
        EXPECT_FALSE(window.isVisible()) << panel->metaObject()->className();
        EXPECT_TRUE(bystander.isVisible()) << panel->metaObject()->className();
    }
}

TEST(AboutPanel, IsDrawnInLightAndDarkPalettes)
{
    auto preferences = scratchPreferences();
    for (const bool dark : {false, true}) {
        // The palette is in place before the panel is built and is restored after the panel is
        // gone, at the end of each round.
        test::PaletteScope palette(dark);
        AboutPanel panel(*preferences);
        panel.resize(400, 400);
        test::expectDrawn(panel, dark ? QStringLiteral("about-dark") : QStringLiteral("about-light"));
        for (const char* name : {"aboutTitle", "aboutVersion", "donateButton", "mailButton", "closeButton"})
            test::expectShown(panel.findChild<QWidget*>(QString::fromLatin1(name)), name);
        // The lower lines wrap inside the panel instead of being cut off.
        for (QLabel* label : panel.findChildren<QLabel*>()) {
            EXPECT_LE(label->geometry().right(), panel.width()) << label->text().toStdString();
            // A wrapped label needs the height that its text takes at its current width; one pixel
            // of difference is allowed.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()) - 1) << label->text().toStdString();
        }
    }
}

TEST(HelpPanel, ShowsThirteenCardsThenTheButtons)
{
    auto preferences = scratchPreferences();
    const QStringList titles{"What Vesk does", "Global shortcuts", "Opening audio", "Playlist tools",
        "Playback controls", "Audio enhancements", "Internet Radio and Podcasts", "Conversion and automation",
        "Shuffle and Repeat", "Audio output", "Privacy and security", "Format support", "Credits"};
    // Matches the titles by index. A 0 does not mean an empty card but one with a single line of
    // plain text, so it is checked for exactly one line without a bullet count.
    const QList<int> bulletCounts{0, 0, 0, 15, 9, 6, 4, 5, 0, 0, 0, 0, 0};
    HelpPanel panel(*preferences);
    panel.resize(640, 560);
    // Has to be fatal, because the loop reads the cards by the indexes of the titles.
    ASSERT_EQ(panel.cardWidgets().size(), titles.size());
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const HelpCard* card = panel.cardWidgets()[i];
        EXPECT_EQ(card->title(), titles[i]);
        const QStringList lines = card->lines();
        if (bulletCounts[i] == 0) {
            EXPECT_EQ(lines.size(), 1) << titles[i].toStdString();
        } else {
            EXPECT_EQ(lines.size(), bulletCounts[i]) << titles[i].toStdString();
            for (const QString& line : lines)
                EXPECT_TRUE(line.startsWith(QStringLiteral("\u2022 "))) << line.toStdString();
        }
        for (const QString& line : lines)
            EXPECT_FALSE(line.contains(QStringLiteral("macOS")) || line.contains(QStringLiteral("Finder")))
                << line.toStdString();
        // Mouse selection lets the user copy text out of a card.
        for (const QLabel* label : card->findChildren<QLabel*>())
            EXPECT_TRUE(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    }
    // Card 4 is "Playback controls", the fifth title above.
    for (const char* spec : {"Space: play or pause", "Ctrl-Left Arrow: previous track"})
        EXPECT_TRUE(panel.cardWidgets()[4]->lines().contains(QStringLiteral("\u2022 ") + QString::fromUtf8(spec)));

    panel.show();
    // Positions and sizes mean something only after the page has been laid out.
    QApplication::processEvents();
    const HelpCard* credits = panel.cardWidgets().last();
    const auto* donate = panel.findChild<QPushButton*>(QStringLiteral("donateButton"));
    ASSERT_NE(donate, nullptr);
    EXPECT_EQ(donate->text(), QStringLiteral("Donate with PayPal"));
    // The button and the card may have different parents, so the button's corner is mapped into
    // the page that holds the cards before the two are compared. The button has to start below the
    // last card.
    EXPECT_GT(donate->mapTo(credits->parentWidget(), QPoint(0, 0)).y(), credits->geometry().bottom());
    // Cards fill the page's width.
    const QWidget* page = credits->parentWidget();
    for (const HelpCard* card : panel.cardWidgets())
        EXPECT_EQ(card->width(), page->width() - 56);
}

// The shortcuts card names each default as the Global Shortcuts window
// shows it, Play/Pause and the radio presets included.
TEST(HelpPanel, NamesTheGlobalShortcutDefaultsAsTheSettingsShowThem)
{
    // Read from the card texts directly, so no panel or settings are needed. The title is checked
    // first, to fail clearly if the cards are ever reordered.
    const HelpPanel::CardText& card = HelpPanel::cards().at(1);
    ASSERT_EQ(card.title, QStringLiteral("Global shortcuts"));
    // Also guards the call to front() below, which needs at least one line.
    ASSERT_EQ(card.lines.size(), 1);
    const QString& text = card.lines.front();
    for (const char* named : {"Alt+Super+Space for Play/Pause",
             "Ctrl+Alt+Left Arrow and Ctrl+Alt+Right Arrow for Previous and Next",
             "Ctrl+Alt+Up Arrow and Ctrl+Alt+Down Arrow for volume", "Ctrl+Alt+1 to Ctrl+Alt+9 for the radio presets"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(named))) << named;
}

TEST(HelpPanel, IsDrawnInLightAndDarkPalettes)
{
    auto preferences = scratchPreferences();
    for (const bool dark : {false, true}) {
        test::PaletteScope palette(dark);
        HelpPanel panel(*preferences);
        panel.resize(640, 560);
        test::expectDrawn(panel, dark ? QStringLiteral("help-dark") : QStringLiteral("help-light"));
        test::expectShown(panel.findChild<QWidget*>(QStringLiteral("helpHeading")), "heading");
        test::expectShown(panel.cardWidgets().value(0), "first card");
        // Each card is as tall as its wrapped text, with no gaps inside.
        for (const HelpCard* card : panel.cardWidgets()) {
            // The difference counts both ways: a label that is too short cuts its text off, one
            // that is too tall leaves a gap.
            for (const QLabel* label : card->findChildren<QLabel*>())
                EXPECT_LE(std::abs(label->height() - label->heightForWidth(label->width())), 2)
                    << label->text().toStdString();
        }
        auto* scroll = panel.findChild<QScrollArea*>(QStringLiteral("helpScroll"));
        ASSERT_NE(scroll, nullptr);
        // At a height of 560 the cards do not fit, and without a scroll range the second picture
        // would show the same part of the page as the first.
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the page scrolls";
        // The buttons come after the last card, so the Close button is checked only once the page
        // has been scrolled to its end.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        test::expectDrawn(panel, dark ? QStringLiteral("help-dark-end") : QStringLiteral("help-light-end"));
        test::expectShown(panel.findChild<QWidget*>(QStringLiteral("closeButton")), "close button");
    }
}

} // namespace
} // namespace vesk
