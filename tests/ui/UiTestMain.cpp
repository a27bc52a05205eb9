#include "support/ScratchHome.h"

#include "ui/common/ApplicationStyle.h"

#include <QApplication>

int main(int argc, char** argv)
{
    return vesk::test::runAllTestsInScratchHome(argc, argv, [](int& count, char** values) {
        auto application = std::make_unique<QApplication>(count, values);
        // The windows are tested in the style the program draws them in.
        QApplication::setStyle(new vesk::ApplicationStyle);
        return std::unique_ptr<QCoreApplication>(std::move(application));
    });
}
