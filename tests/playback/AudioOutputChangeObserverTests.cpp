#include "playback/AudioOutputChangeObserver.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace vesk {
namespace {

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// A scratch stand-in for /dev and the configuration folder; the device
// folder ("snd") does not exist at first, as on a machine without cards.
struct ScratchSystem {
    QString root = test::makeScratchFolder(QStringLiteral("system"));
    QString devices = root + QStringLiteral("/dev/snd");
    QString config = root + QStringLiteral("/etc/asound.conf");
    QString configFolder = root + QStringLiteral("/etc/conf.d");
    ScratchSystem()
    {
        QDir(root).mkpath(QStringLiteral("dev"));
        QDir(root).mkpath(QStringLiteral("etc/conf.d"));
    }
};

TEST(AudioOutputChangeObserver, reportsOnceAtStartThenForCardsPcmNodesAndConfiguration)
{
    ScratchSystem system;
    std::atomic<int> calls{0};
    std::atomic<bool> calledOnMainThread{false};
    QThread* mainThread = QThread::currentThread();
    AudioOutputChangeObserver observer(
        [&] {
            calledOnMainThread = calledOnMainThread || QThread::currentThread() == mainThread;
            ++calls;
        },
        system.devices, {system.config, system.configFolder});
    ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }));
    // One change may be reported more than once (a file is created, then
    // written), so each step waits for at least one new report.
    const auto reported = [&calls](const std::function<void()>& change) {
        const int before = calls;
        change();
        return test::waitUntil([&] { return calls > before; });
    };

    // The first card brings the device folder, then its nodes.
    EXPECT_TRUE(reported([&] { QDir().mkpath(system.devices); }));
    EXPECT_TRUE(reported([&] { touch(system.devices + QStringLiteral("/controlC0")); }));
    EXPECT_TRUE(reported([&] { touch(system.devices + QStringLiteral("/pcmC0D0p")); }));
    // An editor that saves by renaming a new file over the old one.
    touch(system.root + QStringLiteral("/etc/asound.conf.new"));
    EXPECT_TRUE(reported([&] { QFile::rename(system.root + QStringLiteral("/etc/asound.conf.new"), system.config); }));
    EXPECT_TRUE(reported([&] { touch(system.configFolder + QStringLiteral("/50-dac.conf")); }));
    EXPECT_TRUE(reported([&] { QFile::remove(system.devices + QStringLiteral("/controlC0")); }));
    EXPECT_FALSE(calledOnMainThread);
}

TEST(AudioOutputChangeObserver, nothingIsReportedAfterInvalidationFromAnyThread)
{
    ScratchSystem system;
    ASSERT_TRUE(QDir().mkpath(system.devices));

    std::atomic<int> stoppedCalls{0};
    std::atomic<int> selfStoppingCalls{0};
    std::atomic<int> markerCalls{0};
    std::atomic<AudioOutputChangeObserver*> selfStopping{nullptr};
    std::atomic<bool> stopFromInside{false};

    AudioOutputChangeObserver stopped([&] { ++stoppedCalls; }, system.devices, {});
    auto selfStoppingObserver = std::make_unique<AudioOutputChangeObserver>(
        [&] {
            ++selfStoppingCalls;
            if (AudioOutputChangeObserver* self = selfStopping.load(); self && stopFromInside)
                self->invalidate();
        },
        system.devices, QStringList{});
    selfStopping = selfStoppingObserver.get();
    // Still reporting after the others stop: shows when a change has been seen.
    AudioOutputChangeObserver marker([&] { ++markerCalls; }, system.devices, {});
    ASSERT_TRUE(test::waitUntil([&] { return stoppedCalls == 1 && selfStoppingCalls == 1 && markerCalls == 1; }));

    stopped.invalidate();
    stopped.invalidate();
    stopFromInside = true;
    int seen = markerCalls;
    touch(system.devices + QStringLiteral("/controlC1"));
    ASSERT_TRUE(test::waitUntil([&] { return markerCalls > seen && selfStoppingCalls >= 2; }));
    EXPECT_EQ(stoppedCalls, 1);

    // The observer that stopped itself from inside its report stays quiet.
    const int selfStoppingSeen = selfStoppingCalls;
    seen = markerCalls;
    touch(system.devices + QStringLiteral("/controlC2"));
    ASSERT_TRUE(test::waitUntil([&] { return markerCalls > seen; }));
    EXPECT_EQ(selfStoppingCalls, selfStoppingSeen);
    EXPECT_EQ(stoppedCalls, 1);
    selfStoppingObserver.reset();
}

} // namespace
} // namespace vesk
