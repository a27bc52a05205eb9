#include "state/preparedaudio/AudioPreparer.h"
#include "state/preparedaudio/PreparedAudioCache.h"

#include "support/FfmpegTool.h"
#include "support/SineSignal.h"
#include "state/StateTestTracks.h"

#include "core/VeskOperationSlot.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Writes down what the preparer hands back, one line each.
class RecordingClient final : public AudioPreparer::Client {
public:
    VeskOperationSlot slot;
    VeskOperationSlot upcomingSlot;
    std::optional<Track> current;
    QStringList results;

    VeskOperationSlot& preparationSlot() override { return slot; }
    VeskOperationSlot& upcomingPreparationSlot() override { return upcomingSlot; }
    std::optional<Track> currentTrack() const override { return current; }
    void handOffPreparedAudio(const QUuid&, const Track& track, const QString& cachePath, bool, double, float) override
    {
        results.append(QStringLiteral("play ") + track.title + QLatin1Char(' ') + QFileInfo(cachePath).suffix());
    }
    void handOffUpcomingPreparedAudio(const QUuid&, const Track& track, const QString& cachePath) override
    {
        results.append(QStringLiteral("next ") + track.title + QLatin1Char(' ') + QFileInfo(cachePath).suffix());
    }
    void showPreparationFailure(const QString& message) override { results.append(message); }
};

} // namespace

// The preparer alone, over a client that is no application state: it hands
// back the converted file of the current track and of the next one, reports
// a failure by the file's name, and converts nothing for a track that is no
// longer current nor for an operation that was superseded.
TEST(AudioPreparer, HandsBackConvertedFilesOnlyForCurrentOperationsAndTracks)
{
    const QString folder = makeScratchFolder(QStringLiteral("preparer"));
    const QString path = folder + QStringLiteral("/tone.wv");
    ASSERT_TRUE(encodeWithFfmpeg(makeSine(4410, 44'100, 2), 44'100, 2, path,
        {QStringLiteral("-c:a"), QStringLiteral("wavpack")}));
    const Track tone = stateTestTrack(path, true, QStringLiteral("tone"));
    const QString notesPath = folder + QStringLiteral("/notes.ape");
    QFile notes(notesPath);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write(QByteArray("plain words, not audio\n").repeated(50));
    notes.close();
    const Track bad = stateTestTrack(notesPath, true, QStringLiteral("notes"));
    EXPECT_TRUE(AudioPreparer::needsPreparation(tone));
    EXPECT_FALSE(AudioPreparer::needsPreparation(stateTestTrack(folder + QStringLiteral("/a.flac"))));

    AudioPreparer preparer;
    RecordingClient client;

    // Not the current track: its slot is finished, nothing converted.
    client.current = bad;
    QUuid id = client.slot.start().id;
    preparer.prepareAudioForPlayback(client, tone, false, 0, 1, id);
    EXPECT_FALSE(client.slot.isRunning());

    // Superseded before its result came: nothing is handed back.
    client.current = tone;
    id = client.slot.start().id;
    preparer.prepareAudioForPlayback(client, tone, false, 0, 1, id);
    client.slot.cancel();

    id = client.slot.start().id;
    preparer.prepareAudioForPlayback(client, tone, false, 0, 1, id);
    ASSERT_TRUE(waitUntil([&] { return !client.results.isEmpty(); }));
    preparer.prepareUpcomingAudio(client, tone, client.upcomingSlot.start().id);
    ASSERT_TRUE(waitUntil([&] { return client.results.size() >= 2; }));
    preparer.prepareUpcomingAudio(client, bad, client.upcomingSlot.start().id);
    client.current = bad;
    preparer.prepareAudioForPlayback(client, bad, false, 0, 1, client.slot.start().id);
    ASSERT_TRUE(waitUntil([&] { return client.results.size() >= 4; }));
    EXPECT_EQ(client.results,
        QStringList({QStringLiteral("play tone caf"), QStringLiteral("next tone caf"), QStringLiteral("next notes "),
            QStringLiteral("Could not prepare notes.ape: \u201Cnotes.ape\u201D is not an audio file that can be "
                           "played, or it is damaged.")}));
}
