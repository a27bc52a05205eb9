#include "app/VeskAppModel.h"

#include "state/appstate/AppState.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(VeskAppModel, OwnsOneAppState)
{
    VeskAppModel model;
    EXPECT_EQ(&model.appState(), &model.appState());
}

} // namespace
} // namespace vesk
