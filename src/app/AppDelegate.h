#pragma once

#include <atomic>
#include <memory>

#include "app/AppAttachedService.h"
#include "app/OpenDocumentList.h"

#include "platform/VeskSingleInstanceLock.h"
#include "state/appstate/AppState.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {

class AppState;
class PlayerEngine;
class ProfessionalSuite;
class UtilityWindowPresenter;
class VeskDocumentReceiver;

// The application's launch, documents and exit. At launch it decides whether
// this process is the primary instance (it holds the per-user lock) or a
// secondary one, which hands its documents to the primary over the session
// bus and quits. The primary collects documents (from its command line and
// from later launches), coalesces them and hands them to the AppState once it
// is attached; without documents it restores the saved queue shortly after
// attaching. prepareForExit ends everything in order, once.
//
// Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr auto kRestoreDelay = std::chrono::milliseconds(150);
    static constexpr auto kOpenCoalescingDelay = std::chrono::milliseconds(15);
    // How long a launch that found the lock taken waits for the running
    // instance's bus name before it gives up on it.
    static constexpr auto kPrimaryNameWait = std::chrono::milliseconds(5000);

    struct Environment {
        // Passive mode (unit tests): no lock, no bus, no services, no restore.
        bool passive = false;
        QString lockPath;
        // None: the user's session bus.
        std::optional<QDBusConnection> bus;
        std::chrono::milliseconds primaryNameWait = kPrimaryNameWait;
        // Ends the process in order; none: QCoreApplication::quit().
        std::function<void()> terminate;
    };

    // Passive mode from VESK_RUNNING_UNIT_TESTS ("1" exactly), the lock in
    // the user's runtime folder, the session bus.
    static Environment defaultEnvironment();
    static bool isPassiveModeRequested();

    explicit AppDelegate(Environment environment = defaultEnvironment(), QObject* parent = nullptr);
    ~AppDelegate() override;

    // ---- Launch ----
    // Decides the role: takes the lock, or confirms that a running primary
    // owns its bus name and becomes secondary. The primary starts receiving
    // forwarded documents.
    void willFinishLaunching();
    // A secondary schedules its own exit (0.65 s); with nothing forwarded it
    // also asks the primary to come to the front.
    void didFinishLaunching();
    // Hands the AppState over (each time the main window appears; a repeated
    // attachment of the same state is ignored). Starts the attached services
    // and the media keys of `player` (the engine the state plays through),
    // then opens the documents that waited, or schedules the restore of the
    // saved queue.
    void attach(AppState& state, PlayerEngine& player);
    // Services started at each attachment, in the order added.
    void addAttachedService(AppAttachedServiceFactory factory);
    // The professional suite whose organizer lets the attached state's
    // records follow moved files, and which the exit shuts down; it must
    // outlive the exit.
    void setProfessionalSuite(ProfessionalSuite& suite);
    // The presenter whose windows the exit closes; it must outlive the exit.
    void setUtilityWindows(UtilityWindowPresenter& windows) { m_utilityWindows = &windows; }

    // ---- Documents ----
    // Documents given to this process (command line, file manager): the
    // primary queues them, a secondary forwards them.
    void openDocuments(const QList<QUrl>& urls);
    // Shows the main window (the window titled "Vesk", else the first
    // visible window, else the first one) and gives it the focus.
    void bringMainWindowToFront();

    // ---- Exit ----
    // Runs once: drops waiting documents, closes the utility windows, lets
    // the AppState save and stop, stops the attached services, leaves the
    // bus and releases the lock last.
    void prepareForExit();

    // ---- Inspection ----
    bool isPrimaryInstance() const { return m_isPrimaryInstance; }
    bool holdsSingleInstanceLock() const { return m_lock.isHeld(); }
    bool didPrepareForExit() const { return m_didPrepareForExit; }
    bool isPassive() const { return m_environment.passive; }
    const QList<QUrl>& pendingOpenURLs() const { return m_pendingOpenURLs.urls(); }
    const QList<QUrl>& queuedOpenURLs() const { return m_queuedOpenURLs.urls(); }
    bool isRestoreScheduled() const { return m_restoreTimer.isActive(); }
    bool isOpenScheduled() const { return m_openTimer.isActive(); }
    AppState* attachedAppState() const { return m_appState; }

private:
    // Document opening and forwarding (AppDelegateDocuments.cpp).
    void enqueueOpenURLs(const QList<QUrl>& urls);
    void performQueuedOpen();
    void handleForwardedPaths(const QStringList& paths);
    void forwardOpenURLsToPrimaryInstance(const QList<QUrl>& urls);
    void scheduleSecondaryInstanceExit(double seconds);
    void terminate();

    // The restore schedule.
    void scheduleRestoreSavedState();
    // On a pool thread: clears what tag writes killed on the way left beside
    // the files they wrote, settles library organizations that were killed
    // before they ended, and lets the queue and library follow the files
    // that organizations moved where the library saved no record of it
    // (AppDelegateOrganizerRecovery.cpp).
    void recoverInterruptedWrites();
    void installOrganizerRelinker();
    // With the lock taken: removes, on a pool thread, the temporary and
    // staging files that a killed run left.
    void sweepDeadRunLeftovers();
    void performRestoreSavedState();
    void shutDownAttachedServices();

    Environment m_environment;
    QDBusConnection m_bus;
    QPointer<AppState> m_appState;
    ProfessionalSuite* m_professionalSuite = nullptr;
    UtilityWindowPresenter* m_utilityWindows = nullptr;
    // Set at exit: an organizer call waiting for the main thread gives up.
    std::shared_ptr<std::atomic_bool> m_organizerRelinkClosed = std::make_shared<std::atomic_bool>(false);
    std::vector<AppAttachedServiceFactory> m_serviceFactories;
    std::vector<std::unique_ptr<AppAttachedService>> m_services;
    std::unique_ptr<VeskDocumentReceiver> m_receiver;
    OpenDocumentList m_pendingOpenURLs;
    OpenDocumentList m_queuedOpenURLs;
    QTimer m_openTimer;
    QTimer m_restoreTimer;
    VeskSingleInstanceLock m_lock;
    bool m_isPrimaryInstance = true;
    bool m_secondaryForwardedOpenURLs = false;
    bool m_didPrepareForExit = false;
};

} // namespace vesk
