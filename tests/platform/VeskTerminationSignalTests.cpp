#include "platform/VeskTerminationSignal.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

using namespace vesk;
using namespace std::chrono_literals;

namespace {

struct Disposition {
    explicit Disposition(int signal)
        : signal(signal)
    {
        ::sigaction(signal, nullptr, &saved);
    }
    ~Disposition() { ::sigaction(signal, &saved, nullptr); }
    int signal;
    struct sigaction saved {};
};

} // namespace

// Ctrl+C, the terminal closing and `kill` all ask for the same orderly end,
// and the dispositions the program found come back afterwards.
TEST(VeskTerminationSignal, TermIntAndHupEachRequestTermination)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const Disposition restore(signal);
        ::signal(signal, SIG_DFL);
        {
            VeskTerminationSignal termination;
            ASSERT_TRUE(termination.isInstalled());
            int requests = 0;
            QObject::connect(&termination, &VeskTerminationSignal::terminationRequested, [&] { ++requests; });
            ASSERT_EQ(::raise(signal), 0);
            EXPECT_TRUE(test::waitUntil([&] { return requests == 1; }, 10s));
        }
        struct sigaction after {};
        ::sigaction(signal, nullptr, &after);
        EXPECT_EQ(after.sa_handler, SIG_DFL);
    }
}

// A background job's SIGINT and `nohup`'s SIGHUP were ignored on purpose
// by whoever started the program: they stay ignored.
TEST(VeskTerminationSignal, AnIgnoredInterruptOrHangupStaysIgnored)
{
    for (const int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const Disposition restore(signal);
        ::signal(signal, SIG_IGN);
        VeskTerminationSignal termination;
        ASSERT_TRUE(termination.isInstalled());
        int requests = 0;
        QObject::connect(&termination, &VeskTerminationSignal::terminationRequested, [&] { ++requests; });
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_FALSE(test::waitUntil([&] { return requests > 0; }, 300ms));
        struct sigaction now {};
        ::sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
    }
}
