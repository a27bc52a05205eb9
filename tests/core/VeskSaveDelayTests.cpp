#include <core/VeskSaveDelay.h>

#include <gtest/gtest.h>

#include <vector>

using namespace vesk;

namespace {

struct Step {
    qint64 at; // a change at this time; -1: the save ran
    qint64 expectedDelay;
};

} // namespace

// A change waits for the quiet delay, unless that would put the save past
// the longest wait since the first unsaved change.
TEST(VeskSaveDelay, QuietDelayWithinTheLongestWait)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases{
        {"one change", {{1000, 650}}},
        {"a pause between changes", {{0, 650}, {-1, 0}, {2000, 650}}},
        {"changes every half second",
            {{0, 650}, {500, 650}, {1000, 650}, {4000, 650}, {4500, 500}, {4900, 100}, {5000, 0}, {5200, 0},
                {-1, 0}, {5500, 650}}},
        {"the clock read backwards starts afresh", {{3000, 650}, {1000, 650}, {5900, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VeskSaveDelay delay(650, 5000);
        for (const Step& step : c.steps) {
            if (step.at < 0) {
                delay.saved();
                EXPECT_FALSE(delay.hasUnsavedChanges());
                continue;
            }
            EXPECT_EQ(delay.delayAfterChange(step.at), step.expectedDelay) << "at " << step.at;
            EXPECT_TRUE(delay.hasUnsavedChanges());
        }
    }
}
