/*
 * Creates the application object, names it and hands control to runVesk, whose result is the exit
 * code.
 */
#include "app/VeskLaunch.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vesk"));
    QApplication::setApplicationVersion(QStringLiteral(VESK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vesk"));
    return vesk::runVesk(app);
}
