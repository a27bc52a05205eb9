#include "ui/studio/StudioEngineTab.h"

#include "ui/common/ChoiceListPopup.h"
#include "ui/common/SecondaryText.h"
#include "ui/common/WindowSafeSlider.h"
#include "ui/studio/StageMeterRow.h"
#include "ui/suite/SuiteStyle.h"
#include "ui/suite/SuiteViewTestSupport.h"

#include "playlistformats/VeskCueSheetParser.h"
#include "studio/VeskDirectPCMPlayer.h"
#include "studio/VeskStudioAudioEngine.h"
#include "support/FfmpegTool.h"
#include "support/ToneFile.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace vesk::test;

constexpr auto kEngineTimeout = std::chrono::seconds(30);
const QString kOverdrive = QStringLiteral("http://drobilla.net/plugins/mda/Overdrive"); // no X11 interface
const QString kBalance = QStringLiteral("http://gareus.org/oss/lv2/balance"); // an X11 interface

StudioEngineTab& tabOf(SuiteHarness& h)
{
    h.view->tabs()->setCurrentIndex(ProfessionalSuiteView::studioTab);
    return *h.view->studioEngine();
}

bool selectEffect(VeskStudioAudioEngine& engine, int slot, const QString& uri)
{
    bool finished = false;
    auto connection = QObject::connect(&engine.effectSlots(), &VeskStudioEffectSlots::slotChangeFinished,
        [&](int changed) { finished = finished || changed == slot; });
    engine.selectEffect(slot, uri);
    const bool done = waitUntil([&] { return finished; }, kEngineTimeout);
    QObject::disconnect(connection);
    return done;
}

TEST(StudioEngineTab, TheQueueTakesTheAvailableLocalFilesAndTheControlsFollowTheEngine)
{
    SuiteHarness h;
    StudioEngineTab& tab = tabOf(h);
    VeskStudioAudioEngine& engine = h.suite->studioEngine();
    EXPECT_EQ(tab.queuePositionLabel()->text(), QStringLiteral("1/1"));
    EXPECT_EQ(tab.transportButton()->text(), QStringLiteral("Play"));
    for (QPushButton* button : {tab.loadQueueButton(), tab.transportButton(), tab.stopButton()})
        EXPECT_TRUE(button->isEnabled());

    const QString first = makeToneFile(h.state->folder, QStringLiteral("one.flac"), kToneFileRate);
    const QString second = makeToneFile(h.state->folder, QStringLiteral("two.flac"), kToneFileRate);
    QList<Track> queue{stateTestTrack(first, true, QStringLiteral("One"))};
    queue.append(h.state->makeQueue(QStringLiteral("gone-")));
    Track stream = stateTestTrack(first, true, QStringLiteral("Radio"));
    stream.url = QUrl(QStringLiteral("https://radio.example/stream"));
    stream.id = stream.url.toString();
    queue.append(stream);
    queue.append(stateTestTrack(second, true, QStringLiteral("Two")));
    h.appState().replaceQueue(queue, std::nullopt);

    bool loaded = false;
    QObject::connect(&engine, &VeskStudioAudioEngine::queueLoadFinished, [&] { loaded = true; });
    tab.loadQueueButton()->click();
    ASSERT_TRUE(waitUntil([&] { return loaded; }, kEngineTimeout));
    EXPECT_EQ(engine.queuePaths(), QStringList({first, second}));
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_EQ(tab.queuePositionLabel()->text(), QStringLiteral("1/2"));
    EXPECT_EQ(tab.statusLabel()->text(), engine.statusMessage());
    EXPECT_EQ(tab.positionSlider()->maximumValue(), std::max(engine.duration(), 1.0));
}

ChoiceListPopup* shownChoiceList()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* popup = qobject_cast<ChoiceListPopup*>(widget); popup && popup->isVisible())
            return popup;
    }
    return nullptr;
}

// What a slot's button offers: its menu's items while the plug-ins are few
// (a divider after "None"), else the filterable list it opens, left open.
QStringList slotOffers(StudioEngineTab& tab, int slot)
{
    QStringList texts;
    if (QMenu* menu = tab.slotMenuButton(slot)->menu()) {
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                texts.append(action->text());
        }
        return texts;
    }
    tab.slotMenuButton(slot)->click();
    ChoiceListPopup* popup = shownChoiceList();
    return popup ? popup->shownTexts() : texts;
}

// Chooses "None" from a slot's button, as the user would.
void chooseNone(StudioEngineTab& tab, int slot)
{
    if (QMenu* menu = tab.slotMenuButton(slot)->menu()) {
        menu->actions().first()->trigger();
        return;
    }
    tab.slotMenuButton(slot)->click();
    ChoiceListPopup* popup = shownChoiceList();
    ASSERT_TRUE(popup);
    QTest::keyClicks(popup->filterField(), QStringLiteral("None"));
    QTest::keyClick(popup->filterField(), Qt::Key_Return);
}

TEST(StudioEngineTab, BypassSwitchesOnAndOffAndASlotMenuEmptiesItsSlot)
{
    SuiteHarness h;
    StudioEngineTab& tab = tabOf(h);
    VeskStudioEffectSlots& slots = h.suite->studioEngine().effectSlots();
    EXPECT_EQ(tab.slotMenuButton(0)->text(), QStringLiteral("Choose Plug-in"));
    EXPECT_FALSE(tab.openUIButton(0)->isEnabled());
    EXPECT_FALSE(tab.bypassButton(0)->isEnabled());
    // "None", then the installed plug-ins (at most 500); many of them open
    // one filterable list that fits on the screen.
    const qsizetype listed = std::min<qsizetype>(qsizetype(slots.availableAudioUnits().size()), 500);
    const QStringList offers = slotOffers(tab, 1);
    ASSERT_EQ(offers.size(), listed + 1);
    EXPECT_EQ(offers.first(), QStringLiteral("None"));
    EXPECT_EQ(tab.slotMenuButton(1)->menu() == nullptr, ChoiceListPopup::isLong(listed + 1));
    if (ChoiceListPopup* popup = shownChoiceList()) {
        EXPECT_TRUE(popup->screen()->availableGeometry().contains(popup->frameGeometry()));
        popup->close();
    }

    ASSERT_TRUE(selectEffect(h.suite->studioEngine(), 0, kOverdrive));
    const auto name = slots.loadedAudioUnitNames()[0];
    ASSERT_TRUE(name);
    EXPECT_EQ(tab.slotMenuButton(0)->text(), *name);
    QPushButton* bypass = tab.bypassButton(0);
    EXPECT_TRUE(bypass->isEnabled());
    EXPECT_FALSE(bypass->isChecked());
    bypass->click();
    EXPECT_TRUE(slots.audioUnitStates()[0]->bypassed);
    EXPECT_TRUE(bypass->isChecked());
    // Back on, with the plug-in and its settings kept.
    bypass->click();
    EXPECT_FALSE(slots.audioUnitStates()[0]->bypassed);
    EXPECT_FALSE(bypass->isChecked());
    EXPECT_EQ(slots.loadedAudioUnitNames()[0], name);
    bypass->click();

    bool emptied = false;
    QObject::connect(&slots, &VeskStudioEffectSlots::slotChangeFinished, [&](int slot) { emptied = slot == 0; });
    chooseNone(tab, 0);
    ASSERT_TRUE(waitUntil([&] { return emptied; }, kEngineTimeout));
    EXPECT_EQ(tab.slotMenuButton(0)->text(), QStringLiteral("Choose Plug-in"));
    EXPECT_FALSE(bypass->isEnabled());
    EXPECT_FALSE(bypass->isChecked());
}

TEST(StudioEngineTab, OpenUIIsOfferedOnlyForAPluginWithAWindowAndOtherwiseSaysWhy)
{
    SuiteHarness h;
    StudioEngineTab& tab = tabOf(h);
    const struct {
        QString uri;
        bool opens;
    } cases[] = {{kOverdrive, false}, {kBalance, true}, {QString(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri.toStdString());
        ASSERT_TRUE(selectEffect(h.suite->studioEngine(), 1, c.uri));
        QPushButton* openUI = tab.openUIButton(1);
        EXPECT_EQ(openUI->isEnabled(), c.opens);
        // The reason is given only for a loaded plug-in that cannot open one.
        EXPECT_EQ(openUI->toolTip().contains(QStringLiteral("X11")), !c.opens && !c.uri.isEmpty());
        EXPECT_TRUE(tab.bypassButton(1)->isEnabled() == !c.uri.isEmpty());
    }
}

TEST(StudioEngineTab, ApplyStoresTheClampedSettingsAndRenderUsesWhatIsShown)
{
    SuiteHarness h;
    StudioEngineTab& tab = tabOf(h);
    VeskStudioAudioEngine& engine = h.suite->studioEngine();
    const VeskSRCConfiguration initial = engine.srcConfiguration();
    EXPECT_FALSE(tab.renderButton()->isEnabled());

    tab.qualityGroup()->button(4)->click();
    tab.phaseGroup()->button(1)->click();
    EXPECT_EQ(h.store().settings().srcProfile(), VeskSRCProfile::mastering);
    EXPECT_EQ(engine.srcConfiguration(), initial);
    // Only digits are taken: letters, signs and separators are refused as typed.
    QTest::keyClicks(tab.targetRateField(), QStringLiteral("-1a0,00e0 00x"));
    EXPECT_EQ(tab.targetRateField()->text(), QStringLiteral("1000000"));
    tab.applyButton()->click();
    EXPECT_EQ(engine.srcConfiguration(),
        VeskSRCConfiguration::make(VeskSRCProfile::mastering, VeskSRCPhase::minimum, 768'000, 95, 120));
    EXPECT_EQ(tab.targetRateField()->text(), QStringLiteral("1000000"));

    const QString source = makeToneFile(h.state->folder, QStringLiteral("Track 01.flac"), kToneFileRate / 4);
    h.appState().replaceQueue({stateTestTrack(source, true, QStringLiteral("Track 01"))}, 0);
    ASSERT_TRUE(tab.renderButton()->isEnabled());
    h.answer(QString());
    tab.renderButton()->click();
    ASSERT_TRUE(h.panels.shown);
    EXPECT_EQ(h.panels.shown->defaultName, QStringLiteral("Track 01-SRC.caf"));
    EXPECT_EQ(h.panels.shown->defaultSuffix, QStringLiteral("caf"));
    EXPECT_EQ(h.panels.shown->startingFolder, h.state->folder);
    EXPECT_FALSE(h.runner().isBusy());
    EXPECT_TRUE(h.runner().operationHistory().isEmpty());

    tab.qualityGroup()->button(0)->click();
    const QString destination = h.state->folder + QStringLiteral("/Chosen-SRC.caf");
    h.answer(destination);
    tab.renderButton()->click();
    EXPECT_FALSE(tab.renderButton()->isEnabled());
    ASSERT_TRUE(h.waitIdle());
    ASSERT_EQ(h.runner().operationHistory().size(), 1);
    EXPECT_EQ(h.runner().operationHistory().first().result, QStringLiteral("SRC rendered: Chosen-SRC.caf"));
    EXPECT_TRUE(QFileInfo::exists(destination));
    EXPECT_EQ(engine.srcConfiguration().profile, VeskSRCProfile::mastering);
}

// "Render Current…" on a CUE track renders that track's stretch of the
// image: of three 10 s tones, the middle one alone, for its own length.
TEST(StudioEngineTab, RenderingACueTrackTakesItsSegmentOnly)
{
    SuiteHarness h;
    StudioEngineTab& tab = tabOf(h);
    ASSERT_FALSE(makeSteppedToneFile(h.state->folder, QStringLiteral("image.flac"), {440, 880, 1760}, 10).isEmpty());
    const QString sheet = h.file(QStringLiteral("image.cue"),
        QByteArrayLiteral("FILE \"image.flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"Low\"\n    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n    TITLE \"Middle\"\n    INDEX 01 00:10:00\n"
                          "  TRACK 03 AUDIO\n    TITLE \"High\"\n    INDEX 01 00:20:00\n"));
    const VeskResult<VeskCueSheet> cue = VeskCueSheetParser::parse(QUrl::fromLocalFile(sheet));
    ASSERT_TRUE(cue.ok());
    QList<Track> tracks;
    for (qsizetype i = 0; i < cue->tracks.size(); ++i) {
        const std::optional<double> end = i + 1 < cue->tracks.size()
            ? std::optional<double>(cue->tracks[i + 1].indexes.first().seconds())
            : std::nullopt;
        tracks.append(Track::fromCueTrack(cue->tracks[i], end, true));
    }
    h.appState().replaceQueue(tracks, 1);
    ASSERT_EQ(h.appState().currentTrack()->title, QStringLiteral("Middle"));

    const QString destination = h.state->folder + QStringLiteral("/Middle-SRC.caf");
    h.answer(destination);
    tab.renderButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !h.runner().isBusy(); }, kEngineTimeout));
    ASSERT_EQ(h.runner().operationHistory().size(), 1);
    EXPECT_EQ(h.runner().operationHistory().first().result, QStringLiteral("SRC rendered: Middle-SRC.caf"));
    const std::vector<float> rendered = ffmpegFloats(destination);
    ASSERT_EQ(rendered.size(), size_t(10 * kToneFileRate * 2));
    for (const size_t first : {size_t(kToneFileRate / 20), size_t(9 * kToneFileRate)}) {
        SCOPED_TRACE(first);
        EXPECT_NEAR(crossingFrequency(rendered, kToneFileRate, first, kToneFileRate / 2), 880, 10);
    }
}

TEST(StudioEngineTab, TheDirectRequestIsSentOnlyWhenTheToggleChanges)
{
    SuiteHarness h;
    VeskStudioAudioEngine& engine = h.suite->studioEngine();
    h.store().settings().setDirectPCMEnabled(true);
    StudioEngineTab& tab = tabOf(h);
    // The stored setting shows, but reaches the engine only through a change.
    EXPECT_TRUE(tab.directRequestToggle()->isChecked());
    EXPECT_FALSE(engine.signalPath().directPath);
    tab.directRequestToggle()->click();
    EXPECT_FALSE(h.store().settings().directPCMEnabled());
    EXPECT_FALSE(engine.signalPath().directPath);
    tab.directRequestToggle()->click();
    EXPECT_TRUE(h.store().settings().directPCMEnabled());
    EXPECT_TRUE(engine.signalPath().directPath);
    EXPECT_FALSE(engine.outputDeviceUID());
    h.store().settings().setDirectPCMEnabled(false);
    EXPECT_FALSE(tab.directRequestToggle()->isChecked());
    EXPECT_TRUE(engine.signalPath().directPath);
    // The accessible Toggle action ticks without a click; it still sends.
    QAccessible::queryAccessibleInterface(tab.directRequestToggle())
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(h.store().settings().directPCMEnabled());
    EXPECT_TRUE(tab.directRequestToggle()->isChecked());
}

TEST(StudioEngineTab, DirectButtonsWaitForALoadThatPausesTheMainPlayer)
{
    SuiteHarness h;
    StudioEngineTab& tab = tabOf(h);
    VeskDirectPCMPlayer& direct = h.suite->directPCMPlayer();
    auto directControls = [&] {
        return std::vector<bool>{tab.directTransportButton()->isEnabled(), tab.directStopButton()->isEnabled(),
            tab.directPositionSlider()->isEnabled()};
    };
    EXPECT_EQ(directControls(), std::vector<bool>({false, false, false}));
    EXPECT_FALSE(tab.directLoadButton()->isEnabled());
    EXPECT_EQ(tab.directTransportButton()->text(), QStringLiteral("Play Direct"));

    // A file that is no audio: the load fails, the error is posted, and
    // the main player was paused all the same.
    h.appState().replaceQueue(h.state->makeQueue(QStringLiteral("empty")), 0);
    ASSERT_TRUE(tab.directLoadButton()->isEnabled());
    tab.directLoadButton()->click();
    EXPECT_FALSE(direct.isLoaded());
    EXPECT_NE(h.runner().operationMessage(), SuiteOperationRunner::readyMessage());
    EXPECT_FALSE(h.appState().isPlaying());

    const QString tone = makeToneFile(h.state->folder, QStringLiteral("tone.flac"), kToneFileRate * 2);
    h.appState().replaceQueue({stateTestTrack(tone, true, QStringLiteral("Tone"))}, 0);
    tab.directLoadButton()->click();
    ASSERT_TRUE(direct.isLoaded()) << direct.statusMessage().toStdString();
    EXPECT_EQ(h.runner().operationMessage(), QStringLiteral("Direct PCM loaded: tone.flac"));
    EXPECT_EQ(directControls(), std::vector<bool>({true, true, true}));
    EXPECT_EQ(tab.directFormatLabel()->text(), direct.sourceFormatDescription());
    tab.directTransportButton()->click();
    EXPECT_TRUE(direct.isPlaying()) << direct.statusMessage().toStdString();
    EXPECT_EQ(tab.directTransportButton()->text(), QStringLiteral("Pause Direct"));
    tab.directTransportButton()->click();
    EXPECT_FALSE(direct.isPlaying());
    EXPECT_EQ(tab.directTransportButton()->text(), QStringLiteral("Play Direct"));

    // During an operation the load is disabled and the line keeps its text.
    const auto id = h.runner().beginOperation(QStringLiteral("Writing physical metadata\u2026"));
    EXPECT_FALSE(tab.directLoadButton()->isEnabled());
    tab.loadCurrentTrackInDirectEngine();
    EXPECT_EQ(h.runner().operationMessage(), QStringLiteral("Writing physical metadata\u2026"));
    h.runner().finishOperation(*id, VeskProfessionalOperationOutcome::succeeded, QString());
    tab.directStopButton()->click();
}

TEST(StudioEngineTab, MetersShowTheSnapshotWithAClippingChannelInRed)
{
    SuiteHarness h;
    StudioEngineTab& tab = tabOf(h);
    StageMeterRow* input = tab.meterRow(0);
    EXPECT_EQ(input->levelText(0)->text(), QStringLiteral("P \u2212\u221e dB \u00b7 TP \u2212\u221e dB"));
    EXPECT_EQ(input->bar(0)->value(), 0);
    tap::StageLevel loud{0.5f, 1.2f, 1.2f, true};
    tap::StageLevel half{0.2f, 0.5f, 0.5f, false};
    input->setLevels(loud, half);
    EXPECT_EQ(input->bar(0)->value(), input->bar(0)->maximum());
    EXPECT_EQ(input->bar(1)->value(), input->bar(1)->maximum() / 2);
    EXPECT_EQ(input->levelText(0)->text(), QStringLiteral("P +1.6 dB \u00b7 TP +1.6 dB"));
    const QColor left = input->levelText(0)->palette().color(QPalette::WindowText);
    EXPECT_GT(left.redF(), 2 * left.greenF());
    EXPECT_EQ(input->levelText(1)->palette().color(QPalette::WindowText), secondaryTextColor(input->palette()));
    EXPECT_EQ(tab.formatLine()[3]->text(), QStringLiteral("SRC bypassed"));
}

} // namespace
} // namespace vesk
