#pragma once

class QApplication;

namespace vesk {

// The whole life of the program once the application object exists: the
// instance role, then either the hand-over to a running instance or the
// model, the main window with its menu and the orderly exit (on Quit, on
// SIGTERM and when the session ends). Answers the exit code.
int runVesk(QApplication& application);

} // namespace vesk
