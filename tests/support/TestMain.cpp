#include "support/ScratchHome.h"

// Non-widget tests run under a plain QCoreApplication; widget folders link
// their own main that builds a QApplication instead.
int main(int argc, char** argv)
{
    return vesk::test::runAllTestsInScratchHome(argc, argv, [](int& count, char** values) {
        return std::make_unique<QCoreApplication>(count, values);
    });
}
