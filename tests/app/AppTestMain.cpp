/*
 * Runs the tests in a scratch home with a QApplication, so they can create widgets.
 */
#include "support/ScratchHome.h"

#include <QApplication>

int main(int argc, char** argv)
{
    return vesk::test::runAllTestsInScratchHome(argc, argv, [](int& count, char** values) {
        return std::unique_ptr<QCoreApplication>(new QApplication(count, values));
    });
}
