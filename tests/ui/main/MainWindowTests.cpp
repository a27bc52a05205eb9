/*
 * Builds a main window on a state harness, without showing it, and checks its title.
 */
#include "ui/main/MainWindow.h"

#include "state/AppStateTestSupport.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(MainWindow, IsTitledVesk)
{
    test::StateHarness h;
    MainWindow window(*h.state, h.player(), h.library());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vesk"));
}

} // namespace
} // namespace vesk
