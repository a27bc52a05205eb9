/*
 * Sets only the main window's title and its starting size.
 */
#include "MainWindow.h"

namespace vesk {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Vesk"));
    resize(960, 600);
}

} // namespace vesk
