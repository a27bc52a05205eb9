/*
 * Drives the advanced audio window as a user, a keyboard or an assistive tool would, and checks
 * that the store and the controls agree afterwards. Each test builds its own harness, shows the
 * window where focus or clicks matter, and reaches the controls through the view's panels. Edits
 * travel from a control to the store and come back as a published value, so many tests hold a
 * StoreChanges record around an action and compare the complete list of changes, which exposes a
 * second write as well as a missing one. Stages are switched on before their controls are used,
 * since a stage that is off disables its settings.
 */
#include "ui/audio/AdvancedAudioTestSupport.h"

#include "ui/audio/AudioOutputSection.h"
#include "ui/audio/AudioReadouts.h"
#include "ui/audio/ChannelMixerPanel.h"
#include "ui/audio/CrossfeedPanel.h"
#include "ui/audio/DitherPanel.h"
#include "ui/audio/EqualizerEditor.h"
#include "ui/audio/GainFader.h"
#include "ui/audio/InterfaceScaleSection.h"
#include "ui/audio/SignalPathSection.h"

#include "state/queue/QueuePreferences.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace vesk {
namespace {

using namespace vesk::test;

// Chooses the next item of a closed pop-up menu with the Down key (the
// previous one with Up when it shows its last item).
void chooseNext(QComboBox* menu)
{
    // On the last of five items, 4 + 1 < 5 is false, so Up is pressed and item 3 chosen; Down
    // would leave the menu where it is and make no change to count. With no current item the index
    // is -1, and Down is pressed.
    QTest::keyClick(menu, menu->currentIndex() + 1 < menu->count() ? Qt::Key_Down : Qt::Key_Up);
}

// Keeps the menu's order, so comparing the result with an expected list checks the order of the
// items as well as their texts.
QStringList itemTexts(const QComboBox* menu)
{
    QStringList texts;
    for (int i = 0; i < menu->count(); ++i)
        texts.append(menu->itemText(i));
    return texts;
}

// One user action on each kind of control hands exactly one change on, of
// its kind; the value the store publishes back is never written again.
TEST(AdvancedAudioSettingsView, EachUserActionMakesExactlyOneStoreChange)
{
    AdvancedAudioHarness h;
    // Waits until the window is exposed and active, because a click gives keyboard focus only
    // then; going on without that would make later failures misleading.
    ASSERT_TRUE(h.show());
    AdvancedAudioSettingsView& v = *h.view;
    AdvancedAudioSettingsStore& store = h.settings();
    // Every stage on, so that no control is disabled; a device chosen, so
    // that exclusive mode is offered.
    store.setEqualizerEnabled(true);
    store.setDitherEnabled(true);
    store.setChannelMixerEnabled(true);
    h.appState().setSelectedAudioOutputUID(kUsbDevice.uid());
    store.applyPreset(VeskEqualizerPreset::rock);
    const ChannelMixerPanel::ChannelRow& row = v.mixer()->rows()[2];

    // The kind is one of the words StoreChanges records: "configuration", "policy" or "scale".
    struct Action {
        const char* name;
        std::function<void()> act;
        const char* kind;
    };
    // The actions run in this order on one store, each starting from what the earlier ones left.
    // The equalizer, dither and mixer toggles switch their stages off here, so they stand after
    // the controls those stages disable; moved further up, they would leave the later faders,
    // menus and boxes disabled.
    const QList<Action> actions = {
        {"preset menu", [&] { chooseNext(v.equalizer()->presetMenu()); }, "configuration"},
        {"flat button", [&] { v.equalizer()->flatButton()->click(); }, "configuration"},
        {"preamp fader", [&] { clickSlider(v.equalizer()->preampFader()->slider(), 0.9); }, "configuration"},
        {"band fader", [&] { clickSlider(v.equalizer()->bandFaders()[7]->slider(), 0.2); }, "configuration"},
        {"equalizer toggle", [&] { v.equalizer()->enabledToggle()->click(); }, "configuration"},
        {"crossfeed toggle", [&] { v.crossfeed()->enabledToggle()->click(); }, "configuration"},
        {"crossfeed amount", [&] { clickSlider(v.crossfeed()->amountSlider(), 0.8); }, "configuration"},
        {"crossfeed low-pass", [&] { clickSlider(v.crossfeed()->cutoffSlider(), 0.3); }, "configuration"},
        {"dither target", [&] { chooseNext(v.dither()->targetMenu()); }, "configuration"},
        {"noise shaping", [&] { clickSlider(v.dither()->shapingSlider(), 0.5); }, "configuration"},
        {"dither toggle", [&] { v.dither()->enabledToggle()->click(); }, "configuration"},
        {"front stereo button", [&] { v.mixer()->frontStereoButton()->click(); }, "configuration"},
        {"swap button", [&] { v.mixer()->swapButton()->click(); }, "configuration"},
        {"identity button", [&] { v.mixer()->identityButton()->click(); }, "configuration"},
        {"input menu", [&] { chooseNext(row.input); }, "configuration"},
        {"trim slider", [&] { clickSlider(row.trim, 0.25); }, "configuration"},
        {"mute", [&] { row.mute->click(); }, "configuration"},
        {"solo", [&] { row.solo->click(); }, "configuration"},
        {"polarity", [&] { row.polarity->click(); }, "configuration"},
        {"mixer toggle", [&] { v.mixer()->enabledToggle()->click(); }, "configuration"},
        {"sample-rate toggle", [&] { v.outputSection()->sampleRateToggle()->click(); }, "policy"},
        {"exclusive toggle", [&] { v.outputSection()->exclusiveToggle()->click(); }, "policy"},
        {"scale slider", [&] { clickSlider(v.interfaceScale()->scaleSlider(), 0.6); }, "scale"},
        {"scale button", [&] { v.interfaceScale()->presetButtons()[4]->click(); }, "scale"},
    };
    for (const Action& action : actions) {
        SCOPED_TRACE(action.name);
        // Made anew for each action so that the record starts empty. Its destructor gives the
        // store back the callbacks it wrapped, which has to happen before the next record wraps
        // them.
        StoreChanges changes(store);
        action.act();
        // Lets queued events run before the count, so that a control answering the published value
        // with a write of its own would still be caught.
        QCoreApplication::processEvents();
        // Comparing the whole list fails on no change, on two changes and on one of the wrong
        // kind.
        EXPECT_EQ(changes.kinds, QStringList{QString::fromLatin1(action.kind)});
    }
}

// Every way of ticking a box switches its setting, and the box shows the
// setting: a click, the Space key, and an assistive tool's "Toggle" action,
// which toggles the box without a click.
TEST(AdvancedAudioSettingsView, EveryWayOfTickingABoxSwitchesItsSetting)
{
    AdvancedAudioHarness h;
    ASSERT_TRUE(h.show());
    AdvancedAudioSettingsView& v = *h.view;
    AdvancedAudioSettingsStore& store = h.settings();
    // The boxes in the mixer's rows need the mixer on, and the exclusive box needs a chosen
    // device; otherwise the isEnabled check in the loop would end the test.
    store.setChannelMixerEnabled(true);
    h.appState().setSelectedAudioOutputUID(kUsbDevice.uid());
    const ChannelMixerPanel::ChannelRow& row = v.mixer()->rows()[3];

    // The setting is read from the store and not from the box, so the loop can compare the two
    // sides independently.
    struct Box {
        const char* name;
        QCheckBox* box;
        std::function<bool()> setting;
    };
    const QList<Box> boxes = {
        {"equalizer", v.equalizer()->enabledToggle(), [&] { return store.equalizerEnabled(); }},
        {"crossfeed", v.crossfeed()->enabledToggle(), [&] { return store.crossfeedEnabled(); }},
        {"dither", v.dither()->enabledToggle(), [&] { return store.ditherEnabled(); }},
        {"mute", row.mute, [&] { return store.channelMutes().value(3); }},
        {"solo", row.solo, [&] { return store.channelSolos().value(3); }},
        {"polarity", row.polarity, [&] { return store.channelPolarityInverted().value(3); }},
        {"sample rate", v.outputSection()->sampleRateToggle(), [&] { return store.sampleRateMatchingEnabled(); }},
        {"exclusive", v.outputSection()->exclusiveToggle(), [&] { return store.exclusiveModeEnabled(); }},
        // Last: switched off, it disables the mixer's own boxes above.
        {"mixer", v.mixer()->enabledToggle(), [&] { return store.channelMixerEnabled(); }},
    };
    // The click lands 8 pixels from the left edge at mid-height, on the tick itself. QTest's
    // default, the centre of the widget, can lie outside the part of a wide check box that answers
    // clicks.
    const QList<std::pair<const char*, std::function<void(QCheckBox*)>>> ways = {
        {"click", [](QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }},
        {"Space", [](QCheckBox* box) {
             box->setFocus();
             QTest::keyClick(box, Qt::Key_Space);
         }},
        {"accessible toggle", [](QCheckBox* box) {
             QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
             // A failed ASSERT leaves only this lambda, not the test, so the loop's own checks
             // still run afterwards and fail as well.
             ASSERT_TRUE(accessible && accessible->actionInterface());
             EXPECT_TRUE(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
             accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
         }},
    };
    for (const auto& [way, act] : ways) {
        for (const Box& box : boxes) {
            SCOPED_TRACE(std::string(way) + ": " + box.name);
            ASSERT_TRUE(box.box->isEnabled());
            const bool before = box.setting();
            ASSERT_EQ(box.box->isChecked(), before);
            // Two passes put each box back as it was: the mixer starts on, is expected off and
            // then on again. The next way of ticking therefore starts from the same state, with
            // the mixer's boxes still enabled.
            for (const bool expected : {!before, before}) {
                StoreChanges changes(store);
                act(box.box);
                QCoreApplication::processEvents();
                EXPECT_EQ(box.setting(), expected);
                EXPECT_EQ(box.box->isChecked(), expected);
                // Only the number is checked, since these boxes hand on changes of two kinds,
                // "configuration" and "policy".
                EXPECT_EQ(changes.kinds.size(), 1);
            }
        }
    }

    // The mixer's table follows the setting, never the tick alone.
    QAccessible::queryAccessibleInterface(v.mixer()->enabledToggle())
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    // The loop left the mixer on, so this single toggle switches it off. No events are processed
    // in between: the store, the box and the table have to agree as soon as the action returns.
    EXPECT_FALSE(store.channelMixerEnabled());
    EXPECT_FALSE(v.mixer()->enabledToggle()->isChecked());
    EXPECT_FALSE(v.mixer()->table()->isEnabled());
}

// A change made elsewhere (a preset chosen from a menu of the main window)
// moves every fader and readout and writes nothing back.
TEST(AdvancedAudioSettingsView, ChangesMadeElsewhereMoveEveryControlAndWriteNothingBack)
{
    AdvancedAudioHarness h;
    ASSERT_TRUE(h.show());
    AdvancedAudioSettingsView& v = *h.view;
    AdvancedAudioSettingsStore& store = h.settings();
    // Recording starts before the three writes, so their own changes are part of the expected
    // list.
    StoreChanges changes(store);
    store.applyPreset(VeskEqualizerPreset::rock);
    store.swapFrontChannels();
    store.setInterfaceScale(1.5);
    QCoreApplication::processEvents();
    // Three calls give three entries, in the order of the calls. A control that wrote the value it
    // was shown back to the store would add a fourth.
    EXPECT_EQ(changes.kinds, (QStringList{"configuration", "configuration", "scale"}));

    EXPECT_EQ(v.equalizer()->presetMenu()->currentText(), QStringLiteral("Rock"));
    EXPECT_EQ(v.equalizer()->preampFader()->valueLabel()->text(), signedDecibels(store.equalizerPreampDB()));
    const QList<float> gains = store.equalizerBandGainsDB();
    // Counts the bands the preset sets to something other than 0. Without the check after the
    // loop, a preset of zeros would let faders that never moved pass.
    int moved = 0;
    for (int band = 0; band < kEqualizerBandCount; ++band) {
        GainFader* fader = v.equalizer()->bandFaders()[band];
        // The knob is compared within a tolerance, the readout exactly, as its text must come out
        // the same as signedDecibels gives for the stored gain.
        EXPECT_NEAR(fader->slider()->currentValue(), gains[band], 0.01) << band;
        EXPECT_EQ(fader->valueLabel()->text(), signedDecibels(gains[band])) << band;
        moved += gains[band] != 0.0f;
    }
    EXPECT_GT(moved, 20);
    // Swapping the front channels crosses the first two rows: row 0 now takes R and row 1 takes L.
    EXPECT_EQ(v.mixer()->rows()[0].input->currentText(), QStringLiteral("R"));
    EXPECT_EQ(v.mixer()->rows()[1].input->currentText(), QStringLiteral("L"));
    EXPECT_DOUBLE_EQ(v.interfaceScale()->scaleSlider()->currentValue(), 1.5);
    EXPECT_EQ(v.interfaceScale()->scaleText()->text(), QStringLiteral("150%"));
}

// Equalizer, dither and mixer disable their settings while off, but the ways to switch them on or
// to load a whole set of values stay usable. Crossfeed differs: its sliders stay enabled either
// way. The later parts check edits made while a stage is off, the offer of exclusive mode and the
// refresh button.
TEST(AdvancedAudioSettingsView, StagesThatAreOffDisableOnlyTheirSettings)
{
    AdvancedAudioHarness h;
    ASSERT_TRUE(h.show());
    AdvancedAudioSettingsView& v = *h.view;
    AdvancedAudioSettingsStore& store = h.settings();
    // Stored on while the system default is still the output; the checks on exclusive mode further
    // down depend on this combination.
    store.setExclusiveModeEnabled(true);
    // Off comes first and on second, so the loop ends with the four stages on and switching them
    // off below is a real change.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "stages on" : "stages off");
        store.setEqualizerEnabled(on);
        store.setCrossfeedEnabled(on);
        store.setDitherEnabled(on);
        store.setChannelMixerEnabled(on);
        EXPECT_EQ(v.equalizer()->faderStrip()->isEnabled(), on);
        EXPECT_TRUE(v.equalizer()->enabledToggle()->isEnabled());
        EXPECT_TRUE(v.equalizer()->presetMenu()->isEnabled());
        EXPECT_TRUE(v.equalizer()->flatButton()->isEnabled());
        EXPECT_TRUE(v.crossfeed()->amountSlider()->isEnabled());
        EXPECT_TRUE(v.crossfeed()->cutoffSlider()->isEnabled());
        EXPECT_EQ(v.dither()->targetMenu()->isEnabled(), on);
        EXPECT_EQ(v.dither()->shapingSlider()->isEnabled(), on);
        EXPECT_EQ(v.dither()->shapingText()->isEnabled(), on);
        EXPECT_TRUE(v.dither()->enabledToggle()->isEnabled());
        EXPECT_TRUE(v.dither()->caption()->isEnabled());
        EXPECT_EQ(v.mixer()->table()->isEnabled(), on);
        EXPECT_EQ(v.mixer()->rows()[5].mute->isEnabled(), on);
        for (QPushButton* button : {v.mixer()->identityButton(), v.mixer()->swapButton(), v.mixer()->frontStereoButton()})
            EXPECT_TRUE(button->isEnabled());
    }

    // With crossfeed off its sliders still store what they are moved to.
    store.setCrossfeedEnabled(false);
    // A fraction of 1.0 is the upper end of the slider, which has to give the maximum exactly and
    // not a value rounded near it.
    clickSlider(v.crossfeed()->cutoffSlider(), 1.0);
    EXPECT_EQ(store.crossfeedCutoffHz(), kCrossfeedCutoffMaxHz);
    EXPECT_EQ(v.crossfeed()->cutoffText()->text(), QStringLiteral("2200 Hz"));
    // With the mixer off, the routing buttons still change the stored arrays
    // and never switch it on.
    store.setChannelMixerEnabled(false);
    v.mixer()->frontStereoButton()->click();
    // Front stereo leaves channels 0 and 1 audible and mutes the other six.
    EXPECT_EQ(store.channelMutes(), (QList<bool>{false, false, true, true, true, true, true, true}));
    // The rows are disabled at this point but still have to show what is stored: channel 1
    // unticked, channel 2 ticked.
    for (int channel = 0; channel < kMixerChannelCount; ++channel)
        EXPECT_EQ(v.mixer()->rows()[channel].mute->isChecked(), channel >= 2) << channel;
    v.mixer()->swapButton()->click();
    EXPECT_EQ(v.mixer()->rows()[0].input->currentText(), QStringLiteral("R"));
    EXPECT_EQ(v.mixer()->rows()[1].input->currentText(), QStringLiteral("L"));
    v.mixer()->identityButton()->click();
    // Identity resets more than the routing: mutes, solos and polarity are cleared too, and the
    // trims go back to zero.
    for (const ChannelMixerPanel::ChannelRow& row : v.mixer()->rows()) {
        EXPECT_FALSE(row.mute->isChecked() || row.solo->isChecked() || row.polarity->isChecked());
        EXPECT_EQ(row.trimText->text(), QStringLiteral("+0.0 dB"));
    }
    EXPECT_FALSE(store.channelMixerEnabled());

    // Exclusive mode is offered only for a chosen device, even when stored on.
    EXPECT_EQ(h.appState().selectedAudioOutputUID(), QueuePreferences::kSystemDefaultOutput);
    EXPECT_FALSE(v.outputSection()->exclusiveToggle()->isEnabled());
    EXPECT_TRUE(v.outputSection()->exclusiveToggle()->isChecked());
    // The signal path shows what applies and not what is stored. Exclusive mode is on in the
    // store, yet step 7 reads as shared until a device is chosen, and then changes without the box
    // being touched.
    EXPECT_TRUE(v.signalPath()->shownSteps().contains(QStringLiteral("7 Shared ALSA output")));
    h.appState().setSelectedAudioOutputUID(kUsbDevice.uid());
    EXPECT_TRUE(v.outputSection()->exclusiveToggle()->isEnabled());
    EXPECT_TRUE(v.signalPath()->shownSteps().contains(QStringLiteral("7 Exclusive device lock requested")));

    // The refresh button waits for a running refresh.
    v.outputSection()->refreshButton()->click();
    // Checked straight after the click, before anything waits, because the running state would be
    // gone once the refresh has finished.
    EXPECT_TRUE(h.appState().isRefreshingAudioOutputs());
    EXPECT_FALSE(v.outputSection()->refreshButton()->isEnabled());
    // Has to succeed before the last check, which would otherwise look at the button while the
    // refresh is still running.
    ASSERT_TRUE(waitUntil([&] { return !h.appState().isRefreshingAudioOutputs(); }));
    EXPECT_TRUE(v.outputSection()->refreshButton()->isEnabled());
}

// The edges of the faders and sliders, and what the buttons set.
TEST(AdvancedAudioSettingsView, FadersSlidersAndButtonsReadTheirEnds)
{
    AdvancedAudioHarness h;
    ASSERT_TRUE(h.show());
    AdvancedAudioSettingsView& v = *h.view;
    AdvancedAudioSettingsStore& store = h.settings();
    store.setEqualizerEnabled(true);
    store.setDitherEnabled(true);
    store.setChannelMixerEnabled(true);

    // Nothing has touched crossfeed in this test, so these are the values a fresh store starts
    // with. They read correctly without the stage being switched on here.
    EXPECT_EQ(v.crossfeed()->amountText()->text(), QStringLiteral("25%"));
    EXPECT_EQ(v.crossfeed()->cutoffText()->text(), QStringLiteral("700 Hz"));
    // Fractions run from the low end of a slider to the high one. The ranges differ: a band goes
    // from -18 to +18 dB, the preamp from -24 to +12 dB.
    clickSlider(v.equalizer()->bandFaders()[4]->slider(), 0.0);
    EXPECT_EQ(v.equalizer()->bandFaders()[4]->valueLabel()->text(), QStringLiteral("-18.0"));
    clickSlider(v.equalizer()->preampFader()->slider(), 1.0);
    EXPECT_EQ(v.equalizer()->preampFader()->valueLabel()->text(), QStringLiteral("+12.0"));
    // The top of noise shaping is 0.95, not 1, so the far end reads 95%.
    clickSlider(v.dither()->shapingSlider(), 1.0);
    EXPECT_EQ(v.dither()->shapingText()->text(), QStringLiteral("95%"));

    // "Custom" moves no fader.
    store.applyPreset(VeskEqualizerPreset::jazz);
    // A copy taken before the menu moves, to show that choosing "Custom" leaves the gains as they
    // were.
    const QList<float> jazz = store.equalizerBandGainsDB();
    QComboBox* presets = v.equalizer()->presetMenu();
    // "Custom" is the last item. From the one before it, index count - 2, chooseNext presses Down
    // and lands on it. Setting the index in code does not emit activated as a user's choice does,
    // so the neighbouring preset must not replace the jazz gains.
    presets->setCurrentIndex(presets->count() - 2);
    chooseNext(presets);
    EXPECT_EQ(store.equalizerPreset(), VeskEqualizerPreset::custom);
    EXPECT_EQ(store.equalizerBandGainsDB(), jazz);
    // "Flat" returns everything to +0.0, also with the equalizer off.
    store.setEqualizerEnabled(false);
    // Works although the equalizer was just switched off, because the button stays enabled and the
    // labels follow the store in either state.
    v.equalizer()->flatButton()->click();
    EXPECT_EQ(presets->currentText(), QStringLiteral("Flat"));
    EXPECT_EQ(v.equalizer()->preampFader()->valueLabel()->text(), QStringLiteral("+0.0"));
    for (GainFader* fader : v.equalizer()->bandFaders())
        EXPECT_EQ(fader->valueLabel()->text(), QStringLiteral("+0.0"));

    // A trim moves in half decibels from -24 to +12.
    WindowSafeSlider* trim = v.mixer()->rows()[3].trim;
    clickSlider(trim, 0.0);
    EXPECT_EQ(v.mixer()->rows()[3].trimText->text(), QStringLiteral("-24.0 dB"));
    clickSlider(trim, 1.0);
    EXPECT_EQ(v.mixer()->rows()[3].trimText->text(), QStringLiteral("+12.0 dB"));
    // Fractions between the ends, to test the rounding. The range is 36 dB, so 0.13 lies near -24
    // + 4.68 = -19.32 dB, which is not on the grid.
    for (const double fraction : {0.13, 0.5, 0.77}) {
        clickSlider(trim, fraction);
        const float gain = store.channelGainsDB()[3];
        // Twice a multiple of 0.5 is a whole number: -19.5 gives -39 and passes, -19.3 would give
        // -38.6 and fail. Halves are exact in a float, so plain equality is enough.
        EXPECT_EQ(gain * 2, std::round(gain * 2)) << fraction;
    }

    // The preset scales read as percentages and move the slider.
    QStringList titles;
    for (QPushButton* button : v.interfaceScale()->presetButtons())
        titles.append(button->text());
    // The order matters as well as the texts, since the tests pick these buttons by index: 3 is
    // 150% and 4 is 200%.
    EXPECT_EQ(titles, (QStringList{"75%", "100%", "125%", "150%", "200%"}));
    EXPECT_EQ(v.interfaceScale()->scaleText()->text(), QStringLiteral("100%"));
    v.interfaceScale()->presetButtons()[3]->click();
    EXPECT_EQ(store.interfaceScale(), 1.5);
    EXPECT_DOUBLE_EQ(v.interfaceScale()->scaleSlider()->currentValue(), 1.5);
    EXPECT_EQ(v.interfaceScale()->scaleText()->text(), QStringLiteral("150%"));
    for (const double fraction : {0.21, 0.64}) {
        clickSlider(v.interfaceScale()->scaleSlider(), fraction);
        // Counts steps of 0.05 up from the minimum of 0.75; a scale of 1.5 is 15 steps. As 0.05
        // has no exact binary form, the result is compared with the nearest whole number within a
        // small tolerance. A click at 0.21 lies near 1.0125, or 5.25 steps, and would fail if it
        // were not snapped.
        const double steps = (store.interfaceScale() - 0.75) / 0.05;
        EXPECT_NEAR(steps, std::round(steps), 1e-9) << fraction;
    }
}

// Every slider of the window, by name.
QList<std::pair<const char*, WindowSafeSlider*>> everySlider(AdvancedAudioSettingsView& v)
{
    // One slider of each kind: band 3 stands for the 31 band faders and row 5 for the 8 trims. The
    // pointers belong to the view and are valid only as long as it lives.
    return {
        {"preamp fader", v.equalizer()->preampFader()->slider()},
        {"band fader", v.equalizer()->bandFaders()[3]->slider()},
        {"crossfeed amount", v.crossfeed()->amountSlider()},
        {"crossfeed low-pass", v.crossfeed()->cutoffSlider()},
        {"noise shaping", v.dither()->shapingSlider()},
        {"trim slider", v.mixer()->rows()[5].trim},
        {"player size", v.interfaceScale()->scaleSlider()},
    };
}

// Scrolling the window with the pointer over a slider or a pop-up menu
// scrolls it and changes no setting, even over a fader of the equalizer's
// own sideways strip or over the device menu, which has focus as the window
// comes up; a slider the user has clicked takes the wheel.
TEST(AdvancedAudioSettingsView, WheelOverASliderOrMenuScrollsTheWindowUntilTheUserTakesIt)
{
    AdvancedAudioHarness h;
    ASSERT_TRUE(h.show());
    AdvancedAudioSettingsView& v = *h.view;
    AdvancedAudioSettingsStore& store = h.settings();
    store.setEqualizerEnabled(true);
    store.setDitherEnabled(true);
    store.setChannelMixerEnabled(true);
    QScrollBar* page = v.verticalScrollBar();

    for (const auto& [name, slider] : everySlider(v)) {
        SCOPED_TRACE(name);
        // The page has to scroll to the slider and settle before its position is read; otherwise
        // that movement would be taken for the wheel's.
        v.ensureWidgetVisible(slider);
        QCoreApplication::processEvents();
        const int before = page->value();
        const double value = slider->currentValue();
        StoreChanges changes(store);
        // Down, or up where the page cannot go further down.
        turnWheel(slider, before < page->maximum() ? -1 : 1);
        // Only a difference is asked for, because the direction depends on whether the page was
        // already at its end.
        EXPECT_NE(page->value(), before);
        // The slider is read as well as the record, since a knob could move without handing its
        // value to the store.
        EXPECT_EQ(slider->currentValue(), value);
        EXPECT_TRUE(changes.kinds.isEmpty()) << changes.kinds.join(u' ').toStdString();
    }

    const QList<std::pair<const char*, QComboBox*>> menus = {
        {"device menu", v.outputSection()->deviceMenu()},
        {"preset menu", v.equalizer()->presetMenu()},
        {"dither target", v.dither()->targetMenu()},
        {"input menu", v.mixer()->rows()[4].input},
    };
    // Confirms the harder case is really tested: the device menu holds focus without the user
    // having clicked it, and must still leave the wheel to the page.
    EXPECT_TRUE(menus.front().second->hasFocus());
    for (const auto& [name, menu] : menus) {
        SCOPED_TRACE(name);
        v.ensureWidgetVisible(menu);
        QCoreApplication::processEvents();
        const int before = page->value();
        const int item = menu->currentIndex();
        // The chosen output lives in the application state and StoreChanges does not record it, so
        // it is compared separately.
        const QString output = h.appState().selectedAudioOutputUID();
        StoreChanges changes(store);
        turnWheel(menu, before < page->maximum() ? -1 : 1);
        EXPECT_NE(page->value(), before);
        EXPECT_EQ(menu->currentIndex(), item);
        EXPECT_EQ(h.appState().selectedAudioOutputUID(), output);
        EXPECT_TRUE(changes.kinds.isEmpty()) << changes.kinds.join(u' ').toStdString();
    }

    WindowSafeSlider* size = v.interfaceScale()->scaleSlider();
    v.ensureWidgetVisible(size);
    // The click gives the slider focus and leaves it at a low value, with room for the wheel to
    // raise it.
    clickSlider(size, 0.2);
    const double clicked = store.interfaceScale();
    const int before = page->value();
    // Created after the click, whose own "scale" change would otherwise be counted with the
    // wheel's.
    StoreChanges changes(store);
    EXPECT_TRUE(turnWheel(size, 1));
    EXPECT_GT(store.interfaceScale(), clicked);
    EXPECT_EQ(changes.kinds, QStringList{QStringLiteral("scale")});
    // The slider uses up the wheel turn: the page must not scroll along with it.
    EXPECT_EQ(page->value(), before);
}

// Tab reaches every slider of the window; the arrow keys and Page Up move
// each, and the store takes every key press as one change, as it takes a
// knob let go.
TEST(AdvancedAudioSettingsView, TabReachesEverySliderAndKeysMoveItIntoTheStore)
{
    AdvancedAudioHarness h;
    ASSERT_TRUE(h.show());
    AdvancedAudioSettingsView& v = *h.view;
    AdvancedAudioSettingsStore& store = h.settings();
    store.setEqualizerEnabled(true);
    store.setDitherEnabled(true);
    store.setChannelMixerEnabled(true);

    QList<QWidget*> reached;
    v.outputSection()->sampleRateToggle()->setFocus(Qt::TabFocusReason);
    // Follows Tab from widget to widget until the focus comes back to one already seen, or nothing
    // has focus. Without the contains check the loop would go round the window for ever.
    for (QWidget* at = QApplication::focusWidget(); at && !reached.contains(at); at = QApplication::focusWidget()) {
        reached.append(at);
        QTest::keyClick(at, Qt::Key_Tab);
    }
    for (const auto& [name, slider] : everySlider(v))
        EXPECT_TRUE(reached.contains(slider)) << name;

    for (const auto& [name, slider] : everySlider(v)) {
        SCOPED_TRACE(name);
        // The scale slider is the one slider here whose change is recorded as "scale"; the others
        // change the processing configuration.
        const char* kind = slider == v.interfaceScale()->scaleSlider() ? "scale" : "configuration";
        slider->setFocus(Qt::TabFocusReason);
        // The keys add up on the same slider, so the starting value is read again before each one.
        // Every press has to raise the value and reach the store at once, with no events processed
        // in between.
        for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Up, Qt::Key_PageUp}) {
            const double before = slider->currentValue();
            StoreChanges changes(store);
            QTest::keyClick(slider, key);
            EXPECT_GT(slider->currentValue(), before) << key;
            EXPECT_EQ(changes.kinds, QStringList{QString::fromLatin1(kind)}) << key;
        }
    }
    // Right and Up each add a single step and Page Up a large one: 0.25 + 0.01 + 0.01 + 0.1 =
    // 0.37. The scale goes from 1.0 to 1.2 in the same way, with steps of 0.05 and 0.1.
    EXPECT_NEAR(store.crossfeedAmount(), 0.25 + 0.01 + 0.01 + 0.1, 1e-6);
    EXPECT_NEAR(store.interfaceScale(), 1.0 + 0.05 + 0.05 + 0.1, 1e-9);
}

// Assistive tools read every slider by its label and its value in its unit,
// as the readout beside it shows it (not the knob's raw position), and a
// value they set is the user's edit.
TEST(AdvancedAudioSettingsView, AssistiveToolsReadEverySliderByItsLabelAndValue)
{
    AdvancedAudioHarness h;
    ASSERT_TRUE(h.show());
    AdvancedAudioSettingsView& v = *h.view;
    AdvancedAudioSettingsStore& store = h.settings();
    const QList<GainFader*>& bands = v.equalizer()->bandFaders();

    // The set function writes to the store and never to the slider, so each case checks the way
    // from the store to what a tool reads. The text carries the unit, while the three numbers are
    // in the setting's own terms: an amount of 0.25 reads "25%" within 0 to 1.
    struct Case {
        const char* name;
        WindowSafeSlider* slider;
        std::function<void()> set;
        const char* value;
        double current;
        double minimum;
        double maximum;
    };
    const QList<Case> cases = {
        {"Preamp", v.equalizer()->preampFader()->slider(), [&] { store.setEqualizerPreampDB(-3.5f); }, "-3.5 dB",
            -3.5, -24, 12},
        {"1k Hz", bands[17]->slider(), [&] { store.setEqualizerBandGain(17, 2.0f); }, "+2.0 dB", 2.0, -18, 18},
        {"20 Hz", bands[0]->slider(), [&] { store.setEqualizerBandGain(0, -18.0f); }, "-18.0 dB", -18, -18, 18},
        {"1.2k Hz", bands[18]->slider(), [&] { store.setEqualizerBandGain(18, 0.5f); }, "+0.5 dB", 0.5, -18, 18},
        {"Amount", v.crossfeed()->amountSlider(), [&] { store.setCrossfeedAmount(0.25f); }, "25%", 0.25, 0, 1},
        // 700 Hz falls between two knob positions: it reads as the store holds it.
        {"Low-pass", v.crossfeed()->cutoffSlider(), [&] { store.setCrossfeedCutoffHz(700.0f); }, "700 Hz", 700, 120,
            2200},
        {"Noise shaping", v.dither()->shapingSlider(), [&] { store.setNoiseShaping(0.5f); }, "50%", 0.5, 0, 0.95},
        {"Trim 1", v.mixer()->rows()[0].trim, [&] { store.setChannelGain(0, -6.5f); }, "-6.5 dB", -6.5, -24, 12},
        {"Trim 8", v.mixer()->rows()[7].trim, [&] { store.setChannelGain(7, 12.0f); }, "+12.0 dB", 12, -24, 12},
        {"Player size", v.interfaceScale()->scaleSlider(), [&] { store.setInterfaceScale(1.25); }, "125%", 1.25, 0.75,
            2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.slider);
        // Asserted because the value interface is dereferenced below.
        ASSERT_TRUE(accessible && accessible->valueInterface());
        EXPECT_EQ(accessible->role(), QAccessible::Slider);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(c.name));
        EXPECT_EQ(accessible->text(QAccessible::Value), QString::fromUtf8(c.value));
        QAccessibleValueInterface& value = *accessible->valueInterface();
        EXPECT_NEAR(value.currentValue().toDouble(), c.current, 1e-6);
        EXPECT_NEAR(value.minimumValue().toDouble(), c.minimum, 1e-6);
        EXPECT_NEAR(value.maximumValue().toDouble(), c.maximum, 1e-6);
    }

    // Every band by its frequency, and no two sliders of the window by one name.
    for (int band = 0; band < bands.size(); ++band) {
        // Compared with the help text for the band's centre frequency, so a fader placed at the
        // wrong index is noticed.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(bands[band]->slider())->text(QAccessible::Name),
            equalizerBandHelp(kEqualizerBandCentresHz[band]));
    }
    QStringList names;
    // Searches the whole widget tree instead of a fixed list, so a slider added to the window
    // later is included here.
    for (WindowSafeSlider* slider : v.findChildren<WindowSafeSlider*>())
        names.append(QAccessible::queryAccessibleInterface(slider)->text(QAccessible::Name));
    // Preamp, bands, two for crossfeed, noise shaping, trims and player size: 44 in all. A slider
    // added to the window has to be added to this sum.
    EXPECT_EQ(names.size(), 1 + 31 + 2 + 1 + 8 + 1);
    // A set drops duplicates, so equal sizes mean that no name occurs twice. A single unnamed
    // slider would still pass, hence the separate check for an empty name.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << names.join(u',').toStdString();
    EXPECT_FALSE(names.contains(QString()));

    // A value set by an assistive tool is one edit; a trim's lands on its half-decibel grid.
    store.setEqualizerEnabled(true);
    store.setChannelMixerEnabled(true);
    store.setDitherEnabled(true);
    // Two texts are kept because they can differ: a tool reads a band as "+3.0 dB", while the
    // label under the fader shows "+3.0".
    struct Edit {
        WindowSafeSlider* slider;
        double wanted;
        const char* reads;
        QLabel* readout;
        const char* shows;
    };
    // The trim asks for -3.3, which becomes -3.5 as the nearest half decibel. Noise shaping asks
    // for 2.0, above its range, and stops at its maximum of 0.95.
    const QList<Edit> edits = {
        {bands[17]->slider(), 3.0, "+3.0 dB", bands[17]->valueLabel(), "+3.0"},
        {v.crossfeed()->cutoffSlider(), 1500, "1500 Hz", v.crossfeed()->cutoffText(), "1500 Hz"},
        {v.mixer()->rows()[2].trim, -3.3, "-3.5 dB", v.mixer()->rows()[2].trimText, "-3.5 dB"},
        {v.dither()->shapingSlider(), 2.0, "95%", v.dither()->shapingText(), "95%"},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.reads);
        StoreChanges changes(store);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(e.slider);
        accessible->valueInterface()->setCurrentValue(e.wanted);
        EXPECT_EQ(changes.kinds, QStringList{QStringLiteral("configuration")});
        EXPECT_EQ(accessible->text(QAccessible::Value), QString::fromUtf8(e.reads));
        EXPECT_EQ(e.readout->text(), QString::fromUtf8(e.shows));
    }
    // Asks the store itself, since the texts above could match a rounded value. Both numbers are
    // exact in a float, so equality holds.
    EXPECT_EQ(store.equalizerBandGainsDB().value(17), 3.0f);
    EXPECT_EQ(store.channelGainsDB().value(2), -3.5f);

    // A disabled slider takes no value from a tool.
    store.setDitherEnabled(false);
    // Starts after dither is switched off, as that switch is a change too. The slider stood at
    // 0.95, so an accepted 0.1 would appear in the record.
    StoreChanges changes(store);
    QAccessible::queryAccessibleInterface(v.dither()->shapingSlider())->valueInterface()->setCurrentValue(0.1);
    EXPECT_TRUE(changes.kinds.isEmpty());
}

// Checks the menu in three situations: with no devices, with a table of devices, and with a chosen
// device that is not in the table.
TEST(AdvancedAudioSettingsView, DeviceMenuListsTheDefaultAndEveryDeviceAndSwitches)
{
    {
        // Without devices only the system default entry is left. The inner scope destroys this
        // harness before the second one is built.
        AdvancedAudioHarness empty(false);
        EXPECT_EQ(itemTexts(empty.view->outputSection()->deviceMenu()),
            QStringList{QStringLiteral("System Default \u2014 ") + empty.appState().currentSystemOutputName()});
    }
    AdvancedAudioHarness h;
    ASSERT_TRUE(h.show());
    AppState& state = h.appState();
    QComboBox* menu = h.view->outputSection()->deviceMenu();
    QStringList expected{QStringLiteral("System Default \u2014 ") + state.currentSystemOutputName()};
    // Adds one for each device marked as the default; exactly one of them may carry the "Current"
    // suffix.
    int current = 0;
    for (const AudioOutputDevice& device : state.audioOutputDevices()) {
        expected.append(device.isDefault ? device.name + QStringLiteral(" \u2014 Current") : device.name);
        current += device.isDefault;
    }
    EXPECT_EQ(current, 1);
    EXPECT_EQ(itemTexts(menu), expected);
    EXPECT_EQ(menu->currentIndex(), 0);

    const int usb = menu->findData(kUsbDevice.uid());
    // findData gives -1 when no item holds the identifier, and 0 is the system default entry, so a
    // listed device has to come after both.
    ASSERT_GT(usb, 0);
    // activated is the signal Qt sends when a user picks an item. Emitting it does not move the
    // menu, so the index check below shows that the menu follows the application state.
    Q_EMIT menu->activated(usb);
    ASSERT_TRUE(waitUntil([&] { return state.selectedAudioOutputUID() == kUsbDevice.uid(); }));
    EXPECT_EQ(menu->currentIndex(), usb);

    // A chosen device that is not listed: no current item, and the choice stays.
    const QString gone = QStringLiteral("hw:CARD=Gone,DEV=0");
    state.setSelectedAudioOutputUID(gone);
    // Falling back to item 0 would show the system default as chosen although the state still
    // names the other device.
    EXPECT_EQ(menu->currentIndex(), -1);
    EXPECT_EQ(state.selectedAudioOutputUID(), gone);
}

} // namespace
} // namespace vesk
