/*
 * Drives a filterable list of choices through real key and mouse events, and checks when a menu
 * uses it in place of a submenu. Every choice carries an action that appends its text to a list
 * owned by the test, so the tests see what was chosen and how often. The popup is reached in two
 * ways: from the pointer that opening it returns, or, when a menu item opened it, by a search of
 * the top-level windows.
 */
#include "ui/common/ChoiceListPopup.h"

#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The actions keep the pointer to `chosen`, so that list must outlive the choices and any popup or
// menu made from them.
QList<ChoiceListPopup::Choice> numbered(int count, QStringList* chosen)
{
    QList<ChoiceListPopup::Choice> choices;
    for (int i = 1; i <= count; ++i) {
        // Padded with zeros to four digits, so 5 gives "Playlist 0005" and a typed number matches
        // as a run of digits inside the padded one.
        const QString text = QStringLiteral("Playlist %1").arg(i, 4, 10, QLatin1Char('0'));
        choices.append({text, [chosen, text] { chosen->append(text); }});
    }
    return choices;
}

// Answers null when no popup is visible; one that is closed but not yet destroyed does not count.
ChoiceListPopup* shownPopup()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* popup = qobject_cast<ChoiceListPopup*>(widget); popup && popup->isVisible())
            return popup;
    }
    return nullptr;
}

// The keys as a user has them: typing filters (every word, any case and
// accents), the arrows move, Return chooses and closes; Escape closes
// without choosing; a click chooses.
TEST(ChoiceListPopup, TypeToFilterArrowsReturnEscapeAndClick)
{
    QStringList chosen;
    QList<ChoiceListPopup::Choice> choices = numbered(1900, &chosen);
    choices.append({QStringLiteral("Die Ärzte – Best of"), [&] { chosen.append(QStringLiteral("Ärzte")); }});
    QPushButton anchor(QStringLiteral("Add to Playlist"));
    anchor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor));

    ChoiceListPopup* popup = ChoiceListPopup::openUnder(&anchor, choices);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    EXPECT_EQ(popup->shownTexts().size(), 1901);
    // One column that fits on the screen, whatever the count.
    EXPECT_TRUE(popup->screen()->availableGeometry().contains(popup->frameGeometry()));
    EXPECT_EQ(popup->list()->flow(), QListView::TopToBottom);
    EXPECT_FALSE(popup->list()->isWrapping());
    ASSERT_TRUE(test::waitUntil([&] { return popup->filterField()->hasFocus(); }));

    // Both words must match, in any case: of 0001 to 1900, only 0190, 1190 and 1900 contain "190".
    QTest::keyClicks(popup->filterField(), QStringLiteral("PLAY 190"));
    EXPECT_EQ(popup->shownTexts(),
        QStringList({QStringLiteral("Playlist 0190"), QStringLiteral("Playlist 1190"), QStringLiteral("Playlist 1900")}));
    // The first match is current from the start: Down goes to 1190, Down to 1900, Up back to 1190,
    // which Return then chooses.
    QTest::keyClick(popup->filterField(), Qt::Key_Down);
    QTest::keyClick(popup->filterField(), Qt::Key_Down);
    QTest::keyClick(popup->filterField(), Qt::Key_Up);
    QTest::keyClick(popup->filterField(), Qt::Key_Return);
    EXPECT_EQ(chosen, QStringList({QStringLiteral("Playlist 1190")}));
    EXPECT_FALSE(popup->isVisible());

    popup = ChoiceListPopup::openUnder(&anchor, choices);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    QTest::keyClicks(popup->filterField(), QStringLiteral("ARZTE"));
    EXPECT_EQ(popup->shownTexts(), QStringList({QStringLiteral("Die Ärzte – Best of")}));
    QTest::keyClick(popup->filterField(), Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    // Still the one choice made with Return before; Escape added nothing.
    EXPECT_EQ(chosen.size(), 1);

    popup = ChoiceListPopup::openUnder(&anchor, choices);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    QTest::keyClicks(popup->filterField(), QStringLiteral("1899"));
    QListWidget* list = popup->list();
    // Rows count from zero, so row 1898 is "Playlist 1899". The row keeps its index in the full
    // list although the filter leaves few rows showing.
    const QRect row = list->visualItemRect(list->item(1898));
    // The click goes to the viewport, the widget that receives an item view's mouse events and
    // whose coordinates visualItemRect() uses.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(chosen.last(), QStringLiteral("Playlist 1899"));
    EXPECT_FALSE(shownPopup());
}

// Up to the limit a menu stays an ordinary submenu; past it the menu item
// opens the popup with every choice.
TEST(ChoiceListPopup, ShortMenusStayMenusLongOnesOpenTheList)
{
    QStringList chosen;
    QWidget owner;
    QMenu menu(&owner);
    // The two counts straddle the limit: exactly kLongMenuItems still makes a submenu, one more
    // makes an item that opens the popup.
    ChoiceListPopup::addChoices(&menu, QStringLiteral("Few"), numbered(ChoiceListPopup::kLongMenuItems, &chosen));
    ChoiceListPopup::addChoices(&menu, QStringLiteral("None"), {}, QStringLiteral("Nothing here"));
    ChoiceListPopup::addChoices(&menu, QStringLiteral("Many"), numbered(ChoiceListPopup::kLongMenuItems + 1, &chosen));
    const QList<QAction*> items = menu.actions();
    ASSERT_EQ(items.size(), 3);
    ASSERT_TRUE(items.at(0)->menu());
    EXPECT_EQ(items.at(0)->menu()->actions().size(), ChoiceListPopup::kLongMenuItems);
    items.at(0)->menu()->actions().at(4)->trigger();
    EXPECT_EQ(chosen, QStringList({QStringLiteral("Playlist 0005")}));
    // An empty list still gets a submenu, holding the given text as a disabled entry.
    ASSERT_TRUE(items.at(1)->menu());
    EXPECT_EQ(items.at(1)->menu()->actions().at(0)->text(), QStringLiteral("Nothing here"));
    EXPECT_FALSE(items.at(1)->menu()->actions().at(0)->isEnabled());

    EXPECT_EQ(items.at(2)->text(), QStringLiteral("Many"));
    EXPECT_FALSE(items.at(2)->menu());
    // Triggering the item must show the popup at once, as the search for it follows without a pass
    // through the event loop.
    items.at(2)->trigger();
    ChoiceListPopup* popup = shownPopup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->shownTexts().size(), ChoiceListPopup::kLongMenuItems + 1);
    popup->close();
}

} // namespace
} // namespace vesk
