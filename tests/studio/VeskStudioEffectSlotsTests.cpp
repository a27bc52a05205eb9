/*
 * Runs a studio engine over a slot file in a scratch folder and checks that effect slots are
 * saved, restored and changed, both at rest and during playback. Selecting, restoring and queue
 * loading finish later than the call that starts them, so the tests wait for a signal or poll a
 * state before they look at a slot. The slot file and the audio capture are read only after
 * shutdown(). The tests need FFmpeg, Python 3 and the Overdrive and amp plug-ins installed.
 */
#include "support/AlsaCaptureConfig.h"
#include "platform/lv2/Lv2Effect.h"
#include "support/FfmpegTool.h"
#include "support/SampleComparison.h"
#include "support/media/DecodedAudio.h"
#include "studio/VeskSlotFullState.h"
#include "studio/VeskStudioAudioEngine.h"
#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

const QString kOverdrive = QStringLiteral("http://drobilla.net/plugins/mda/Overdrive");
const QString kAmp = QStringLiteral("http://plugin.org.uk/swh-plugins/amp");

// Writes a 220 Hz tone as 44.1 kHz stereo. FLAC is lossless, so decoding the file gives samples
// that can be compared with a capture one by one. The check is an EXPECT because an ASSERT cannot
// be used in a function that returns a value.
QString sineFile(const QString& folder, const QString& name, double seconds)
{
    const QString path = folder + "/" + name;
    EXPECT_EQ(runFfmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", QString("sine=f=220:d=%1").arg(seconds), "-ar",
                  "44100", "-ac", "2", "-c:a", "flac", path}),
        0);
    return path;
}

// An engine over a slot file of its own, with its status lines recorded.
struct Studio {
    explicit Studio(const QString& statePath, const QString& device = QStringLiteral("null"))
        : engine(device, statePath)
    {
        // The engine is already built when this connects, so messages sent by its constructor are
        // not in `statuses`. The lambda keeps `this`, so a Studio has to stay where it was made.
        QObject::connect(&engine, &VeskStudioAudioEngine::statusMessageChanged,
            [this] { statuses << engine.statusMessage(); });
    }

    VeskStudioEffectSlots& slots() { return engine.effectSlots(); }

    bool waitForRestore()
    {
        // False means that 30 s went by with the restore still running, which is why callers
        // assert on it.
        return waitUntil([&] { return !slots().isRestoring(); }, std::chrono::seconds(30));
    }

    // Starts `uri` loading into `slot` and waits for that slot's last request.
    bool select(int slot, const QString& uri)
    {
        bool finished = false;
        // Connected before the request goes out, so that a change which finishes within
        // selectEffect() is seen too. Signals for other slots are ignored.
        auto connection = QObject::connect(&slots(), &VeskStudioEffectSlots::slotChangeFinished,
            [&](int changed) { finished = finished || changed == slot; });
        engine.selectEffect(slot, uri);
        const bool done = waitUntil([&] { return finished; }, std::chrono::seconds(30));
        // The lambda refers to the local `finished`, so the connection must end before this
        // function returns, also after a timeout.
        QObject::disconnect(connection);
        return done;
    }

    bool load(const QStringList& paths)
    {
        bool finished = false;
        // Follows the pattern of select(): connect first, then start, and disconnect before
        // `finished` goes out of scope.
        auto connection = QObject::connect(&engine, &VeskStudioAudioEngine::queueLoadFinished, [&] { finished = true; });
        engine.loadQueue(paths);
        const bool done = waitUntil([&] { return finished; }, std::chrono::seconds(30));
        QObject::disconnect(connection);
        return done;
    }

    VeskStudioAudioEngine engine;
    QStringList statuses;
};

QJsonArray readSlotFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // Bytes that are not a JSON array give an empty array here, which then shows up in the
    // callers' checks of size or content.
    return QJsonDocument::fromJson(file.readAll()).array();
}

void writeSlotFile(const QString& path, const QJsonArray& slots)
{
    QFile file(path);
    // A failed ASSERT leaves only this helper; the calling test goes on and fails later on what it
    // reads.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(slots).toJson(QJsonDocument::Compact));
}

// Takes the name from the engine's own list, so that no test spells out what an installed plug-in
// calls itself. The result is empty for a URI that is not listed.
QString nameOf(const VeskStudioEffectSlots& slots, const QString& uri)
{
    for (const auto& entry : slots.availableAudioUnits()) {
        if (entry.pluginURI == uri)
            return entry.name;
    }
    return {};
}

} // namespace

TEST(VeskStudioEffectSlots, ARestartRestoresSlotsWithTheirControlsAndBypass)
{
    const QString folder = makeScratchFolder("slots");
    const QString path = folder + "/StudioAudioUnits.json";
    {
        // Slot 1 stays empty on purpose, between a slot with a changed control and one that is
        // also bypassed. The block ends the first engine before a second one opens the same file.
        Studio first(path);
        ASSERT_TRUE(first.select(0, kAmp));
        ASSERT_TRUE(first.engine.setEffectControl(0, "gain", -6));
        ASSERT_TRUE(first.select(2, kOverdrive));
        ASSERT_TRUE(first.engine.setEffectControl(2, "drive", 0.7f));
        first.engine.setBypass(2, true);
        first.engine.shutdown();
    }

    const QJsonArray saved = readSlotFile(path);
    // The position in the array is the slot number, so the empty slot 1 must be written as null
    // and not left out.
    ASSERT_EQ(saved.size(), 3);
    EXPECT_TRUE(saved[1].isNull());
    EXPECT_EQ(saved[0]["pluginURI"].toString(), kAmp);
    EXPECT_TRUE(saved[2]["bypassed"].toBool());
    // The full state is a property list another reader takes as such.
    const QString plist = folder + "/state.plist";
    {
        // The inner block closes the file, which flushes it, before Python opens it.
        QFile out(plist);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromBase64(saved[0]["fullState"].toString().toLatin1()));
    }
    const QString printed = folder + "/printed.txt";
    ASSERT_EQ(runTool("python3",
                  {"-c", "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); print(d['pluginURI']); "
                         "print(d['state'])",
                      plist},
                  printed),
        0);
    QFile printedFile(printed);
    ASSERT_TRUE(printedFile.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(printedFile.readAll());
    // The script prints the URI on the first line and the state after it, where the control symbol
    // "gain" must turn up.
    EXPECT_TRUE(text.startsWith(kAmp + "\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("gain")) << text.toStdString();

    Studio second(path);
    ASSERT_TRUE(second.waitForRestore());
    EXPECT_EQ(second.engine.loadedEffectName(0), nameOf(second.slots(), kAmp));
    EXPECT_TRUE(second.engine.loadedEffectName(1).isEmpty());
    ASSERT_TRUE(second.slots().effect(0) && second.slots().effect(2));
    // Slot 0 must have its -6 and slot 2 its 0.7, so neither came back with defaults or with the
    // other's state.
    EXPECT_FLOAT_EQ(*second.slots().effect(0)->controlValue("gain"), -6.0f);
    EXPECT_FLOAT_EQ(*second.slots().effect(2)->controlValue("drive"), 0.7f);
    EXPECT_TRUE(second.slots().effect(2)->isBypassed());
    EXPECT_FALSE(second.slots().effect(0)->isBypassed());
    // Slots 0 and 2 are both loaded, but the bypassed one does not count as active.
    EXPECT_EQ(second.engine.signalPath().audioUnitsActive, 1);
    // The restore saves nothing and keeps the states as read.
    EXPECT_EQ(second.slots().audioUnitStates()[2]->fullState->toBase64(), saved[2]["fullState"].toString());
    // A restore without failures leaves the ready message standing and announces no "Loaded …"
    // line per slot.
    EXPECT_EQ(second.engine.statusMessage(), "Studio engine ready");
    second.engine.shutdown();
}

TEST(VeskStudioEffectSlots, ASavedSlotThatCannotBeRestoredFailsAloneAndKeepsItsEntry)
{
    const QString path = makeScratchFolder("slots") + "/StudioAudioUnits.json";
    // Turtle of an Overdrive with its drive at 0.9.
    auto source = lv2::Lv2Effect::create(kOverdrive, 48000, 2);
    ASSERT_TRUE(source);
    ASSERT_TRUE((*source)->setControl("drive", 0.9f));
    const auto turtle = (*source)->saveState();
    ASSERT_TRUE(turtle);
    // Builds one entry as the file holds it. The manufacturer code is 0 and does not match the
    // real one, so these entries are found by their URI. The subtype goes through double, the
    // number type of JSON, which holds every 32-bit value exactly. An empty state leaves the key
    // out altogether.
    const auto slot = [](const QString& uri, const QByteArray& fullState) {
        QJsonObject object{{"componentType", 1635083896.0}, {"componentSubType", double(veskFnv1a32(uri))},
            {"componentManufacturer", 0.0}, {"pluginURI", uri}, {"bypassed", false}};
        if (!fullState.isEmpty())
            object.insert("fullState", QString::fromLatin1(fullState.toBase64()));
        return object;
    };
    writeSlotFile(path,
        {slot("http://example.org/gone", {}),
            // Not a property list: passed over, the plug-in starts from its defaults.
            slot(kOverdrive, "@prefix x: <y> . not a plist"),
            // A property list that names another plug-in: its Turtle is not used.
            slot(kOverdrive, *VeskSlotFullState{kAmp, *turtle}.encode())});
    {
        Studio studio(path);
        ASSERT_TRUE(studio.waitForRestore());
        // Messages count slots from 1, so index 0 is "slot 1". The message is still there after
        // the other two slots were restored, so their unusable states did not replace it.
        EXPECT_EQ(studio.engine.statusMessage(),
            "Could not restore LV2 plug-in slot 1: The LV2 plug-in “http://example.org/gone” is not installed.");
        EXPECT_TRUE(studio.engine.loadedEffectName(0).isEmpty());
        EXPECT_EQ(studio.engine.loadedEffectName(1), nameOf(studio.slots(), kOverdrive));
        ASSERT_TRUE(studio.slots().effect(2));
        // Any value but 0.9 will do: it shows that the Turtle saved under the amp's URI was not
        // applied to the Overdrive.
        EXPECT_NE(*studio.slots().effect(2)->controlValue("drive"), 0.9f);

        // Clearing slot 1 makes the engine write the file again. The entry of the missing plug-in
        // has to survive that rewrite, so that it can load once the plug-in is installed.
        ASSERT_TRUE(studio.select(1, QString()));
        studio.engine.shutdown();
        const QJsonArray saved = readSlotFile(path);
        EXPECT_EQ(saved[0]["pluginURI"].toString(), "http://example.org/gone");
        EXPECT_TRUE(saved[1].isNull());
        EXPECT_EQ(saved[2]["pluginURI"].toString(), kOverdrive);
    }
    // The same Turtle in a property list of its own plug-in is restored.
    writeSlotFile(path, {QJsonValue(), QJsonValue(), slot(kOverdrive, *VeskSlotFullState{kOverdrive, *turtle}.encode())});
    Studio studio(path);
    ASSERT_TRUE(studio.waitForRestore());
    ASSERT_TRUE(studio.slots().effect(2));
    // The Turtle is the same as in the refused case and only the URI around it differs, so the 0.9
    // shows that the name was what decided.
    EXPECT_FLOAT_EQ(*studio.slots().effect(2)->controlValue("drive"), 0.9f);
    studio.engine.shutdown();
}

// A restore that finishes while a queue loads or plays goes in like any
// slot change: in the queue's format, the queue going on.
TEST(VeskStudioEffectSlots, ARestoreBesideAPlayingQueueEndsInTheQueuesFormat)
{
    const QString folder = makeScratchFolder("slots");
    const QString path = folder + "/StudioAudioUnits.json";
    QJsonObject overdrive{{"componentType", 1635083896.0}, {"componentSubType", double(veskFnv1a32(kOverdrive))},
        {"componentManufacturer", 0.0}, {"pluginURI", kOverdrive}, {"bypassed", false}};
    writeSlotFile(path, {overdrive});
    // Twenty seconds, so that the queue is still playing when the restore comes to its end.
    const QString source = sineFile(folder, "long.flac", 20);
    Studio studio(path);
    // No wait for the restore before this: loading and playing are meant to overlap with it.
    ASSERT_TRUE(studio.load({source}));
    studio.engine.play();
    ASSERT_TRUE(studio.waitForRestore());
    ASSERT_TRUE(studio.slots().effect(0));
    // 44100 is the rate of the FLAC file. The effect must end up at the queue's rate, whatever
    // rate the restore started with.
    EXPECT_EQ(studio.slots().effect(0)->sampleRate(), 44100);
    EXPECT_TRUE(studio.engine.isPlaying());
    // Putting the effect in must neither stop playback nor drop the schedule that was set up for
    // the queue.
    EXPECT_TRUE(studio.engine.isScheduleArmed());
    EXPECT_EQ(studio.engine.signalPath().audioUnitsActive, 1);
    studio.engine.shutdown();
}

TEST(VeskStudioEffectSlots, ASlotLoadedWhilePlayingKeepsEveryFrame)
{
    const QString folder = makeScratchFolder("slots");
    const QString capture = folder + "/capture.raw";
    // A minute of tone leaves plenty to play while the plug-in loads. The 30 s wait for the end of
    // the queue counts on the capture device taking frames faster than real time.
    const QString source = sineFile(folder, "in.flac", 60);
    Studio studio(folder + "/StudioAudioUnits.json", alsaCaptureDevice(capture));
    ASSERT_TRUE(studio.load({source}));
    studio.engine.play();
    // The change may come only after 0.3 s, because the first 0.2 s are compared below as
    // untouched sound.
    ASSERT_TRUE(waitUntil([&] { return studio.engine.player().currentTime() > 0.3; }));
    ASSERT_TRUE(studio.select(0, kOverdrive));
    ASSERT_TRUE(studio.engine.setEffectControl(0, "drive", 0.7f));
    EXPECT_TRUE(studio.engine.isPlaying());
    EXPECT_EQ(studio.engine.statusMessage(), "Loaded " + nameOf(studio.slots(), kOverdrive) + " in slot 1");
    ASSERT_TRUE(waitUntil([&] { return studio.engine.statusMessage() == "Studio queue finished"; },
        std::chrono::seconds(30)));
    studio.engine.shutdown();

    const std::vector<float> expected = decodeAll(source);
    const std::vector<float> captured = readCapture(capture);
    // Equal lengths mean that the change neither dropped frames nor put in silence.
    ASSERT_EQ(captured.size(), expected.size());
    // Counted in samples, not frames: 44100 / 5 is 8820 frames, times 2 channels is 17640.
    const size_t head = 44100 / 5 * 2; // 0.2 s before the change
    EXPECT_LE(maxDifference(captured.data(), expected.data(), head), 1e-6f);
    const size_t tail = 44100 / 5 * 2; // the last 0.2 s, after it
    // Here a difference is wanted: the end of the capture must have gone through the Overdrive,
    // which the source has not.
    EXPECT_GT(maxDifference(captured.data() + captured.size() - tail, expected.data() + expected.size() - tail, tail),
        0.05f);
}

TEST(VeskStudioEffectSlots, TheNewestRequestForASlotWins)
{
    Studio studio(makeScratchFolder("slots") + "/StudioAudioUnits.json");
    // Lets the restore finish first, so that the two requests below are the only changes under
    // way.
    ASSERT_TRUE(studio.waitForRestore());
    // Not waited for: the amp is asked for in the same slot while this request may still be
    // loading.
    studio.engine.selectEffect(1, kOverdrive);
    ASSERT_TRUE(studio.select(1, kAmp));
    // Give the first request time to come back, and be dropped.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(studio.engine.loadedEffectName(1), nameOf(studio.slots(), kAmp));
    // Exactly one line in the whole run: the overtaken request must not report itself either,
    // neither as loaded nor as failed.
    EXPECT_EQ(studio.statuses, QStringList{"Loaded " + nameOf(studio.slots(), kAmp) + " in slot 2"});

    // An empty URI clears the slot, and this counts as a finished change like a load does.
    ASSERT_TRUE(studio.select(0, QString()));
    EXPECT_EQ(studio.engine.statusMessage(), "Cleared LV2 plug-in slot 1");
    studio.engine.shutdown();
    // After shutdown a request is ignored and the list of plug-ins is empty.
    studio.engine.selectEffect(1, kOverdrive);
    EXPECT_TRUE(studio.engine.loadedEffectName(1).isEmpty());
    EXPECT_TRUE(studio.slots().availableAudioUnits().empty());
}
