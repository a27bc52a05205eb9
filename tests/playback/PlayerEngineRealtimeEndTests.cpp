#include "PlayerEngineTestSupport.h"

#include "support/RealtimeAlsaOutput.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;

namespace {

constexpr int kDeviceRate = 48000;
constexpr int kToneFrames = kEngineTestRate + 4321; // leaves the converter a part of a period

enum class After { Nothing, UnplayableFile };

struct RealtimeEndCase {
    const char* name;
    bool truncatedMp3; // else a whole FLAC file
    After after;
};

void PrintTo(const RealtimeEndCase& c, std::ostream* out) { *out << c.name; }

// A sine MP3 whose header states its whole length, cut off at 60 %.
QString makeTruncatedMp3(const QString& folder)
{
    const QString path = folder + QStringLiteral("/cut.mp3");
    if (!encodeWithFfmpeg(makeSine(2 * kEngineTestRate, kEngineTestRate), kEngineTestRate, kEngineTestChannels, path,
            {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("128k")}))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.resize(file.size() * 6 / 10))
        return {};
    return path;
}

class PlayerEngineRealtimeEnd : public ::testing::TestWithParam<RealtimeEndCase> {};

// Through ALSA's plug layer converting 44.1 kHz to 48 kHz in front of an
// output that takes frames in real time (as a desktop's default output
// does), the last track of the queue ends, a track followed by a file that
// cannot be played ends and the queue moves on to report that file, and a
// truncated MP3 ends where its audio does.
TEST_P(PlayerEngineRealtimeEnd, EndsOrMovesOnThroughARateConvertingOutput)
{
    const RealtimeEndCase& c = GetParam();
    if (c.truncatedMp3 && !ffmpegHasEncoder(QStringLiteral("libmp3lame")))
        GTEST_SKIP() << "no libmp3lame encoder";
    EngineHarness h;
    RealtimeAlsaOutput output(kDeviceRate);
    const QString path = c.truncatedMp3 ? makeTruncatedMp3(h.folder)
                                        : makeToneFile(h.folder, QStringLiteral("tone.flac"), kToneFrames);
    ASSERT_FALSE(path.isEmpty());
    const QString unplayable = h.folder + QStringLiteral("/next.flac");
    QFile junk(unplayable);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();

    double endedAt = -1;
    h.whenEnded = [&] {
        endedAt = h.engine->player().currentTime();
        if (c.after == After::UnplayableFile)
            h.engine->play(trackFor(unplayable), true, 0, 1.0f);
    };
    h.engine->play(trackFor(path), true, 0, 1.0f);
    if (c.after == After::UnplayableFile)
        h.engine->prepareUpcomingTrack(trackFor(unplayable));

    // Well within the files' lengths plus the output's buffer, were it not
    // for a hang.
    const bool done = waitUntil([&] {
        return h.endedCount == 1 && (c.after == After::Nothing || !h.failures.isEmpty());
    }, std::chrono::seconds(15));
    ASSERT_TRUE(done) << "ended " << h.endedCount << " times; position "
                      << (h.progress.empty() ? -1.0 : h.progress.back().time);
    // It ended where its audio does (a truncated file's stated length is
    // only an estimate).
    if (!c.truncatedMp3) {
        EXPECT_NEAR(endedAt, double(kToneFrames) / kEngineTestRate, 1e-3);
    }
    if (c.after == After::UnplayableFile) {
        EXPECT_EQ(h.failures.size(), 1);
    } else {
        EXPECT_TRUE(h.failures.isEmpty()) << h.failures.join(u'\n').toStdString();
    }
    h.engine.reset(); // the capture is complete once the output is closed
    EXPECT_FALSE(nonSilentFrames(output.captured()).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerEngineRealtimeEnd,
    ::testing::Values(RealtimeEndCase{"LastTrackOfTheQueue", false, After::Nothing},
        RealtimeEndCase{"TrackFollowedByAnUnplayableFile", false, After::UnplayableFile},
        RealtimeEndCase{"TruncatedMp3", true, After::Nothing}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
