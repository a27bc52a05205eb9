#include "app/VeskAppModel.h"
#include "ui/MainWindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vesk"));
    QApplication::setApplicationVersion(QStringLiteral(VESK_VERSION));

    vesk::VeskAppModel model;
    vesk::MainWindow window(model.appState());
    window.show();
    return QApplication::exec();
}
