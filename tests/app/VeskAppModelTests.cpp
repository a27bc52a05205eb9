#include "app/VeskAppModel.h"

#include "state/appstate/AppState.h"
#include "suite/ProfessionalSuite.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(VeskAppModel, OwnsOneAppState)
{
    VeskAppModel model;
    EXPECT_EQ(&model.appState(), &model.appState());
}

// The suite's objects wait for their first use: a session that never opens
// the suite starts none of their threads or devices.
TEST(VeskAppModel, OwnsTheSuiteWithNothingOfItMadeYet)
{
    VeskAppModel model;
    EXPECT_EQ(&model.professionalSuite(), &model.professionalSuite());
    EXPECT_FALSE(model.professionalSuite().hasStore());
    EXPECT_FALSE(model.professionalSuite().hasStudioEngine());
    EXPECT_FALSE(model.professionalSuite().hasDirectPCMPlayer());
}

} // namespace
} // namespace vesk
