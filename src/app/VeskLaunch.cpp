#include "app/VeskLaunch.h"

#include "app/AppDelegate.h"
#include "app/ForwardedDocuments.h"
#include "app/MainWindowFrameKeeper.h"
#include "app/MainWindowScale.h"
#include "app/MainWindowStartupVisibilityGate.h"
#include "app/ShellServices.h"
#include "app/VeskAppCommands.h"
#include "app/VeskAppModel.h"

#include "platform/VeskPreferences.h"
#include "platform/VeskTerminationSignal.h"
#include "state/appstate/AppState.h"
#include "ui/common/ApplicationStyle.h"
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QSessionManager>

namespace vesk {

int runVesk(QApplication& application)
{
    // Every window draws its controls in Vesk's style, over the palette the
    // desktop hands over.
    QApplication::setStyle(new ApplicationStyle);
    // Closing the main window leaves the program running (the tray buttons,
    // the hot keys and a second launch bring it back).
    QApplication::setQuitOnLastWindowClosed(false);

    AppDelegate delegate;
    VeskTerminationSignal termination;
    QObject::connect(&termination, &VeskTerminationSignal::terminationRequested, &application,
        &QCoreApplication::quit);

    delegate.willFinishLaunching();
    const QList<QUrl> documents
        = ForwardedDocuments::urlsFromArguments(QApplication::arguments().mid(1), QDir::currentPath());
    if (!delegate.isPrimaryInstance()) {
        QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::prepareForExit);
        delegate.openDocuments(documents);
        delegate.didFinishLaunching();
        return QApplication::exec();
    }
    delegate.openDocuments(documents);

    MainWindowStartupVisibilityGate startupGate;
    startupGate.watchWindowsAboutToAppear();
    VeskAppModel model;
    const WindowContext windows = model.windowContext();
    addShellServices(delegate, windows);
    MainWindow window(model.appState(), windows.player, windows.library);
    MainWindowFrameKeeper frameKeeper(window, windows.preferences, startupGate);
    MainWindowContentScale contentScale(window, windows.advancedAudio, &frameKeeper);
    QObject::connect(&window, &MainWindow::expandForPlaylistRequested, &frameKeeper,
        &MainWindowFrameKeeper::expandForPlaylist);
    // Connected after the frame keeper's own quit step, so that the frame it
    // saves then is in the preferences that the exit writes.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::prepareForExit);
    VeskAppCommands commands(windows, model.commandState(), &window);
    commands.install(window);
    // The session is ending: save and stop now, as for Quit.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &delegate, [&delegate](QSessionManager&) {
        delegate.prepareForExit();
        QCoreApplication::quit();
    });

    delegate.didFinishLaunching();
    frameKeeper.present();
    delegate.setProfessionalSuite(model.professionalSuite());
    delegate.setUtilityWindows(windows.utilityWindows);
    delegate.attach(model.appState(), windows.player);
    const int code = QApplication::exec();
    delegate.prepareForExit();
    return code;
}

} // namespace vesk
