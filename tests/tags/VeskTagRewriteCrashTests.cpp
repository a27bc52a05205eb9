// A tag rewrite killed at any moment leaves the old file or the new one,
// never a torn one. The test starts this executable again as a child that
// rewrites a large MP3 until it is killed.

#include "support/TestFiles.h"

#include "tags/VeskID3v2Tag.h"
#include "tags/VeskMP3Rewrite.h"

#include "support/CrashChild.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace vesk;
using namespace vesk::test;

namespace {

constexpr const char* kFolderVariable = "VESK_TEST_TAG_CRASH_FOLDER";
constexpr qsizetype kAudioBytes = 50 * 1024 * 1024;
constexpr int kKills = 8;

QByteArray largeAudio()
{
    QByteArray audio(kAudioBytes, Qt::Uninitialized);
    for (qsizetype index = 0; index < audio.size(); ++index)
        audio[index] = static_cast<char>((index * 31 + index / 4099) & 0xFF);
    return audio;
}

// Each generation's title has its own length, so the audio moves each time.
QString titleFor(int generation)
{
    return QStringLiteral("Title %1 ").arg(generation) + QString(generation % 7, QLatin1Char('x'));
}

} // namespace

TEST(VeskTagRewriteCrashChild, rewritesUntilKilled)
{
    const QByteArray folder = qgetenv(kFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of killedRewritesLeaveOldOrNewFile";
    const QString path = QString::fromLocal8Bit(folder) + QStringLiteral("/big.mp3");
    std::puts("start");
    std::fflush(stdout);
    for (int generation = 1;; ++generation) {
        VeskTagPayload payload;
        payload.title = titleFor(generation);
        if (!rewriteMP3(path, payload)) {
            std::puts("error");
            std::fflush(stdout);
            std::_Exit(3);
        }
        std::printf("done %d\n", generation);
        std::fflush(stdout);
    }
}

TEST(VeskTagRewriteCrash, killedRewritesLeaveOldOrNewFile)
{
    if (!qEnvironmentVariableIsEmpty(kFolderVariable))
        GTEST_SKIP() << "inside the child";
    const QString folder = makeScratchFolder(QStringLiteral("tag-crash"));
    const QString path = folder + QStringLiteral("/big.mp3");
    const QByteArray audio = largeAudio();
    const QByteArray audioDigest = QCryptographicHash::hash(audio, QCryptographicHash::Sha256);
    writeWholeFile(path, audio);
    test::KillMoments moments;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        test::CrashChild child(QStringLiteral("VeskTagRewriteCrashChild.rewritesUntilKilled"),
            {{kFolderVariable, QFile::encodeName(folder)},
                {"TMPDIR", QFile::encodeName(makeScratchFolder(QStringLiteral("child-home")))}});
        ASSERT_TRUE(test::killAfterStart(child, moments.between(0, 400)));

        const QByteArray bytes = readWholeFile(path);
        auto tag = VeskID3v2::parse(bytes);
        ASSERT_TRUE(tag) << "torn tag";
        EXPECT_EQ(QCryptographicHash::hash(bytes.mid(tag->audioStart), QCryptographicHash::Sha256), audioDigest)
            << "audio changed or torn";
        // Each killed write leaves at most its own staging file.
        const QStringList staging = hiddenStagingNames(folder).filter(QRegularExpression("^\\.vesk-[0-9A-F-]{36}-big"));
        EXPECT_LE(staging.size(), kill + 1);
    }
}
