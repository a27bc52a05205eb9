/*
 * Restores or shows a window, then raises it and asks for its activation.
 */
#include "ui/common/BringToFront.h"

#include <QWidget>

namespace vesk {

void bringToFront(QWidget* window)
{
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

} // namespace vesk
