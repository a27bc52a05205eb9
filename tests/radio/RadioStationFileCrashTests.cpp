/*
 * Shows that a station list still loads after the process writing it was killed. The second test
 * starts the first as a child process and hands it a scratch folder through an environment
 * variable. The child adds a station and saves, without end, so that a kill at a chosen moment has
 * a good chance of falling into a write. The parent then loads the file left behind.
 */
#include <radio/InternetRadioStore.h>
#include <radio/RadioStationFile.h>

#include <platform/VeskPreferences.h>
#include <support/CrashChild.h>
#include <support/TestSupport.h>

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

const char* const kChildFolderVariable = "VESK_RADIO_CRASH_CHILD_FOLDER";

} // namespace

// Runs only as the child of the test below: saves a growing station list
// over and over until it is killed.
TEST(RadioStationFileCrashChild, savesUntilKilled)
{
    const QString folder = QString::fromLocal8Bit(qgetenv(kChildFolderVariable));
    if (folder.isEmpty())
        GTEST_SKIP() << "only run as the child of a crash test";
    VeskPreferences preferences(folder + QStringLiteral("/preferences.json"));
    preferences.setInteger(InternetRadioStore::kSeedVersionKey, 2);
    InternetRadioStore store(folder + QStringLiteral("/InternetRadio.json"), preferences);
    for (int i = 0;; ++i) {
        auto station = InternetRadioStation::fromLiteral(QStringLiteral("Station %1").arg(i),
            QStringLiteral("http://crash.example/%1").arg(i), {}, QString(300, QLatin1Char('c')), {}, {}, {});
        store.add(*station);
        store.saveNow();
    }
}

TEST(RadioStationFile, KilledWhileWritingLeavesALoadableFile)
{
    for (const int killAfterMilliseconds : { 150, 400, 700 }) {
        const QString folder = test::makeScratchFolder();
        test::CrashChild child(QStringLiteral("RadioStationFileCrashChild.savesUntilKilled"),
            {{kChildFolderVariable, QFile::encodeName(folder)}});
        ASSERT_TRUE(child.started());
        const QString path = folder + QStringLiteral("/InternetRadio.json");
        // The delay below counts from the first file on disk. Counted from the child's start, it
        // could end before any save, and an empty load would then say nothing about broken writes.
        ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(path); }));
        QThread::msleep(killAfterMilliseconds);
        ASSERT_TRUE(child.kill()); // SIGKILL, in the middle of some write
        EXPECT_FALSE(RadioStationFile::load(path).isEmpty()) << killAfterMilliseconds;
    }
}
