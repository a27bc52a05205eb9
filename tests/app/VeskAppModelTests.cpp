#include "app/VeskAppModel.h"

#include "app/UtilityWindowContents.h"
#include "app/UtilityWindowPresenter.h"
#include "ui/suite/ProfessionalSuiteView.h"

#include "state/appstate/AppState.h"
#include "suite/ProfessionalSuite.h"

#include <QCoreApplication>
#include <QEvent>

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

// The suite window is built over the model's own suite, which it makes.
TEST(VeskAppModel, TheSuiteWindowIsBuiltOverTheModelsSuite)
{
    VeskAppModel model;
    ASSERT_TRUE(canPresentUtilityWindow(UtilityWindowKeys::professionalSuite));
    ASSERT_TRUE(presentUtilityWindow(model.windowContext(), UtilityWindowKeys::professionalSuite));
    QWidget* window = model.windowContext().utilityWindows.window(UtilityWindowKeys::professionalSuite);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Vesk Professional Suite");
    EXPECT_NE(window->findChild<ProfessionalSuiteView*>(), nullptr);
    EXPECT_TRUE(model.professionalSuite().hasStore());
    EXPECT_TRUE(model.professionalSuite().hasStudioEngine());
    EXPECT_TRUE(model.professionalSuite().hasDirectPCMPlayer());
    model.windowContext().utilityWindows.closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace vesk
