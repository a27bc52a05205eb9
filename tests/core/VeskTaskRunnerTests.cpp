#include "core/VeskTaskRunner.h"
#include "support/TestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace vesk;

TEST(VeskTaskRunner, appliesOnlyTheNewestResultOnTheMainThread)
{
    QObject receiver;
    VeskOperationSlot slot;
    std::vector<int> applied;
    std::atomic<bool> firstMayFinish = false;
    std::atomic<bool> firstSawCancel = false;

    runInBackground(&receiver, slot, [&](std::stop_token token) {
        while (!firstMayFinish)
            std::this_thread::yield();
        firstSawCancel = token.stop_requested() && VeskTaskContext::isCancelled();
        return 1;
    }, [&](int value) { applied.push_back(value); });

    const QUuid second = runInBackground(&receiver, slot, [](std::stop_token) { return 2; },
        [&](int value) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            applied.push_back(value);
        });
    firstMayFinish = true;

    ASSERT_TRUE(test::waitUntil([&] { return !slot.isRunning(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(applied, std::vector<int>{2});
    EXPECT_TRUE(test::waitUntil([&] { return firstSawCancel.load(); }));
    EXPECT_FALSE(slot.isCurrent(second)); // finished
}

TEST(VeskTaskRunner, dropsTheResultWhenTheReceiverIsGone)
{
    auto receiver = std::make_unique<QObject>();
    VeskOperationSlot slot;
    std::atomic<bool> ran = false;
    bool applied = false;
    std::atomic<bool> release = false;
    runInBackground(receiver.get(), slot, [&](std::stop_token) {
        while (!release)
            std::this_thread::yield();
        ran = true;
        return 0;
    }, [&](int) { applied = true; });
    receiver.reset();
    release = true;
    ASSERT_TRUE(test::waitUntil([&] { return ran.load(); }));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(applied);
}

TEST(VeskTaskContext, outsideATaskNothingIsCancelled)
{
    EXPECT_FALSE(VeskTaskContext::isCancelled());
    EXPECT_TRUE(VeskTaskContext::checkCancellation().ok());
    std::stop_source source;
    {
        VeskTaskContext::Scope scope(source.get_token());
        source.request_stop();
        EXPECT_TRUE(VeskTaskContext::checkCancellation().error().isCancelled());
    }
    EXPECT_FALSE(VeskTaskContext::isCancelled());
}

TEST(VeskTaskRunner, aStopRequestKeepsTheOperationCurrentSoItsResultArrives)
{
    QObject receiver;
    VeskOperationSlot slot;
    std::optional<bool> sawStop;
    runInBackground(&receiver, slot, [](std::stop_token token) {
        while (!token.stop_requested())
            std::this_thread::yield();
        return VeskTaskContext::isCancelled();
    }, [&](bool cancelled) { sawStop = cancelled; });
    const QUuid id = slot.currentId();
    slot.requestStop();
    EXPECT_TRUE(slot.isCurrent(id));
    ASSERT_TRUE(test::waitUntil([&] { return sawStop.has_value(); }));
    EXPECT_TRUE(*sawStop);
    EXPECT_FALSE(slot.isRunning());
    slot.requestStop(); // nothing running: nothing happens
    EXPECT_FALSE(slot.isRunning());
}
