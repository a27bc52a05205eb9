/*
 * Builds the hotkey settings window over a real store and preferences in a scratch folder, then
 * works its controls as a user would. Edits travel from a row's widgets to the store at once and
 * from there to the preferences on a later commit, while messages and resets travel from the store
 * back to the rows. Each test makes its own harness, so pending edits and the reset count do not
 * carry over between tests.
 */
#include "ui/hotkeys/GlobalHotKeyKeyPopUp.h"
#include "ui/hotkeys/GlobalHotKeySettingsView.h"
#include "ui/hotkeys/GlobalHotKeyShortcutRow.h"

#include "state/hotkeys/GlobalHotKeySettingsStore.h"

#include "platform/VeskPreferences.h"

#include "support/RenderChecks.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <memory>

using namespace vesk;
using namespace vesk::test;

namespace {

using Key = GlobalHotKeyBinding;

// The member order matters: the store is constructed from the preferences and the view from the
// store, so they are destroyed in the reverse order, the view first.
struct ViewHarness {
    ViewHarness()
        : preferences(makeScratchFolder(QStringLiteral("hotkey-view")) + QStringLiteral("/preferences.json"))
        , store(preferences)
        , view(std::make_unique<GlobalHotKeySettingsView>(store))
    {
        view->resize(860, 650);
    }

    // Uses the action's number as the row index, which holds because rows stand in action order.
    // Look the row up again after a reset instead of keeping the reference, since a reset makes
    // the rows anew.
    GlobalHotKeyShortcutRow& row(GlobalHotKeyAction action) const { return *view->rows().at(int(action)); }

    VeskPreferences preferences;
    GlobalHotKeySettingsStore store;
    std::unique_ptr<GlobalHotKeySettingsView> view;
};

// The fraction of the image's pixels that have its most common colour.
double flatness(const QImage& image)
{
    // Samples every second pixel in both directions, so an 860 by 650 image costs 430 * 325 =
    // 139750 lookups.
    QHash<QRgb, int> counts;
    int most = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            most = std::max(most, ++counts[image.pixel(x, y)]);
    }
    // Adding one before halving counts the samples of an odd size: a width of 5 reads x = 0, 2 and
    // 4, and (5 + 1) / 2 is 3. An empty image gives 0.0 / 0, which is not a number, so a less-than
    // check on it fails.
    return double(most) / ((image.height() + 1) / 2 * ((image.width() + 1) / 2));
}

} // namespace

// The window draws a row per action in order, with its controls and the
// shortcut text, and no message under any row with the defaults; in a dark
// palette too.
TEST(GlobalHotKeySettingsView, DrawsOneRowPerActionInOrder)
{
    for (const bool dark : {false, true}) {
        ViewHarness h;
        if (dark)
            h.view->setPalette(test::darkPalette());
        h.view->show();
        const QImage image = h.view->grab().toImage();
        // A window painted in one colour would give 1, so at least some 3 percent of the samples
        // must differ from the background.
        EXPECT_LT(flatness(image), 0.97) << "dark " << dark;

        ASSERT_EQ(h.view->rows().size(), kGlobalHotKeyActionCount);
        for (int i = 0; i < kGlobalHotKeyActionCount; ++i) {
            const GlobalHotKeyShortcutRow& row = *h.view->rows()[i];
            EXPECT_EQ(row.action(), GlobalHotKeyAction(i));
            EXPECT_EQ(row.objectName(), rawValue(GlobalHotKeyAction(i)) + QStringLiteral("-0"));
            EXPECT_EQ(row.shortcutLabel()->text(), Key::factoryDefaults()[i].displayText());
            // A widget also counts as invisible while its window is hidden, so this check means
            // something only after the show above.
            EXPECT_FALSE(row.messageLabel()->isVisible());
        }
        const GlobalHotKeyShortcutRow& first = h.row(GlobalHotKeyAction::playPause);
        for (QWidget* control : {static_cast<QWidget*>(first.enableToggle()), static_cast<QWidget*>(first.keyPopUp()),
                 static_cast<QWidget*>(first.shortcutLabel()), static_cast<QWidget*>(h.view->resetButton()),
                 static_cast<QWidget*>(h.view->closeButton())}) {
            EXPECT_TRUE(control->isVisible());
            EXPECT_GT(control->width(), 0);
        }
        // Every label fits in the smallest window.
        h.view->resize(GlobalHotKeySettingsView::kMinimumWidth, GlobalHotKeySettingsView::kMinimumHeight);
        // Lets the layout react to the new size before the widths are read.
        QApplication::processEvents();
        for (QCheckBox* box : first.modifierBoxes())
            EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
        EXPECT_GE(first.shortcutLabel()->width(), first.shortcutLabel()->sizeHint().width());
    }
}

TEST(GlobalHotKeySettingsView, EditsGoToTheStoreAndMessagesAppearUnderTheirRow)
{
    ViewHarness h;
    GlobalHotKeyShortcutRow& next = h.row(GlobalHotKeyAction::next);

    next.enableToggle()->setChecked(false);
    EXPECT_FALSE(next.keyPopUp()->isEnabled());
    for (QCheckBox* box : next.modifierBoxes())
        EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(next.shortcutLabel()->text(), QStringLiteral("Disabled"));
    EXPECT_FALSE(h.store.binding(GlobalHotKeyAction::next).isEnabled);
    // The store holds the new binding already, but writing it to the preferences is still waiting.
    EXPECT_TRUE(h.store.hasPendingCommit());

    next.enableToggle()->setChecked(true);
    for (QCheckBox* box : next.modifierBoxes())
        box->setChecked(false);
    next.modifierBoxes()[2]->setChecked(true);  // Shift
    // Only the modifiers were edited, so the key code is still the 124 of the default binding,
    // shown as Right Arrow.
    EXPECT_EQ(h.store.binding(GlobalHotKeyAction::next), (Key{GlobalHotKeyAction::next, true, 124, Key::kShiftMask}));
    EXPECT_EQ(next.shortcutLabel()->text(), QStringLiteral("Shift+Right Arrow"));

    h.store.setRegistrationMessages({{GlobalHotKeyAction::next, QStringLiteral("Add at least one modifier key.")}});
    h.view->show();
    EXPECT_TRUE(next.messageLabel()->isVisible());
    EXPECT_EQ(next.messageLabel()->text(), QStringLiteral("Add at least one modifier key."));
    EXPECT_FALSE(h.row(GlobalHotKeyAction::previous).messageLabel()->isVisible());

    h.store.setUnavailableMessage(QStringLiteral("Unavailable here."));
    EXPECT_TRUE(h.view->unavailableLabel()->isVisible());

    // Closing the window within the quiet period still saves the edit.
    h.view->hide();
    EXPECT_FALSE(h.store.hasPendingCommit());
    // Decodes the saved bytes instead of asking the store, which would give the new value even if
    // nothing had been written.
    EXPECT_EQ(GlobalHotKeySettingsStore::decode(h.preferences.dataValue(GlobalHotKeySettingsStore::kPreferenceKey))
                  .at(int(GlobalHotKeyAction::next)).modifiers, Key::kShiftMask);
}

TEST(GlobalHotKeySettingsView, ResetRebuildsEveryRowFromTheDefaults)
{
    ViewHarness h;
    h.row(GlobalHotKeyAction::volumeUp).enableToggle()->setChecked(false);
    h.view->resetButton()->click();
    EXPECT_EQ(h.store.resetGeneration(), 1u);
    ASSERT_EQ(h.view->rows().size(), kGlobalHotKeyActionCount);
    // The number after the dash is the reset generation, which was 0 in the names of the first
    // rows.
    EXPECT_EQ(h.row(GlobalHotKeyAction::volumeUp).objectName(), QStringLiteral("volumeUp-1"));
    EXPECT_TRUE(h.row(GlobalHotKeyAction::volumeUp).enableToggle()->isChecked());
    EXPECT_EQ(h.row(GlobalHotKeyAction::volumeUp).binding(), Key::factoryDefault(GlobalHotKeyAction::volumeUp));
}

// The key menu holds only the current key until it is first opened.
TEST(GlobalHotKeySettingsView, KeyMenuIsFilledOnFirstOpen)
{
    ViewHarness h;
    h.view->show();
    GlobalHotKeyShortcutRow& previous = h.row(GlobalHotKeyAction::previous);
    GlobalHotKeyKeyPopUp& menu = *previous.keyPopUp();
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu.currentText(), QStringLiteral("Left Arrow"));

    menu.showPopup();
    menu.hidePopup();
    // The list stays filled after the menu closes, and filling it must not move the selection off
    // the current key.
    EXPECT_EQ(menu.count(), 59);
    EXPECT_EQ(menu.currentText(), QStringLiteral("Left Arrow"));

    // The search is for the exact text, so an entry that merely starts with F is not found.
    const int f = menu.findText(QStringLiteral("F"));
    ASSERT_GE(f, 0);
    menu.setCurrentIndex(f);
    // A combo box emits this signal only for a choice by the user, not for an index set in code,
    // so the test emits it itself.
    Q_EMIT menu.activated(f);
    EXPECT_EQ(h.store.binding(GlobalHotKeyAction::previous).keyCode, 3u);
    EXPECT_EQ(previous.shortcutLabel()->text(), QStringLiteral("Ctrl+Alt+F"));
}
