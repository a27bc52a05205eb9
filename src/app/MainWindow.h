#pragma once

#include <QMainWindow>

namespace vesk {

// The one main window, titled "Vesk". Closing it does not quit the program.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace vesk
