/*
 * Creates the main window over a fresh AppState and checks its window title.
 */
#include "ui/MainWindow.h"

#include "state/AppState.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(MainWindow, IsTitledVesk)
{
    AppState state;
    MainWindow window(state);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vesk"));
}

} // namespace
} // namespace vesk
