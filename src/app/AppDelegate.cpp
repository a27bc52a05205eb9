// Launch and attachment: the instance role, the services of the primary
// instance and the delayed restore of the saved queue.

#include "app/AppDelegate.h"

#include "app/ForwardedDocuments.h"

#include "platform/dbus/VeskDocumentForwarding.h"
#include "platform/dbus/VeskMprisService.h"
#include "playback/PlayerEngine.h"
#include "podcasts/PodcastLeftoverSweep.h"
#include "state/appstate/AppState.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThreadPool>

#include <ctime>

namespace vesk {

namespace {

Q_LOGGING_CATEGORY(lcDelegate, "vesk.app.delegate")

} // namespace

bool AppDelegate::isPassiveModeRequested()
{
    return qgetenv("VESK_RUNNING_UNIT_TESTS") == "1";
}

AppDelegate::Environment AppDelegate::defaultEnvironment()
{
    Environment environment;
    environment.passive = isPassiveModeRequested();
    environment.lockPath = VeskSingleInstanceLock::defaultPath();
    return environment;
}

AppDelegate::AppDelegate(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_bus(m_environment.bus.value_or(QDBusConnection::sessionBus()))
{
    m_openTimer.setSingleShot(true);
    m_openTimer.setInterval(kOpenCoalescingDelay);
    connect(&m_openTimer, &QTimer::timeout, this, &AppDelegate::performQueuedOpen);
    m_restoreTimer.setSingleShot(true);
    m_restoreTimer.setInterval(kRestoreDelay);
    connect(&m_restoreTimer, &QTimer::timeout, this, &AppDelegate::performRestoreSavedState);
}

AppDelegate::~AppDelegate()
{
    shutDownAttachedServices();
}

void AppDelegate::willFinishLaunching()
{
    if (m_environment.passive) {
        m_isPrimaryInstance = true;
        return;
    }
    switch (m_lock.acquire(m_environment.lockPath)) {
    case VeskSingleInstanceLock::Outcome::acquired:
        m_isPrimaryInstance = true;
        sweepDeadRunLeftovers();
        break;
    case VeskSingleInstanceLock::Outcome::heldElsewhere:
        // The holder is the primary only once it answers on the bus; one that
        // never does (hung, or not Vesk at all) must not swallow documents.
        m_isPrimaryInstance = !VeskDocumentForwarding::waitForPrimary(m_bus, m_environment.primaryNameWait);
        if (m_isPrimaryInstance)
            qCWarning(lcDelegate) << "The single-instance lock is held, but no running Vesk answers; going on alone.";
        break;
    case VeskSingleInstanceLock::Outcome::unavailable:
        // Nobody can be shown to be primary through the lock; a running
        // instance that answers on the bus still is.
        m_isPrimaryInstance = !VeskDocumentForwarding::primaryOwnsName(m_bus);
        qCWarning(lcDelegate) << "The single-instance lock" << m_environment.lockPath << "cannot be used:"
                              << qt_error_string(m_lock.lastErrno());
        break;
    }
    if (!m_isPrimaryInstance)
        return;
    m_receiver = std::make_unique<VeskDocumentReceiver>(m_bus);
    connect(m_receiver.get(), &VeskDocumentReceiver::pathsReceived, this, &AppDelegate::handleForwardedPaths);
    connect(m_receiver.get(), &VeskDocumentReceiver::activationRequested, this, &AppDelegate::bringMainWindowToFront);
    if (VeskStatus enabled = m_receiver->enable(); !enabled)
        qCWarning(lcDelegate) << enabled.error().message;
}

void AppDelegate::sweepDeadRunLeftovers()
{
    // The lock is ours, so no other run is writing Vesk's temporary and
    // download folders: what a killed run left there goes now rather than a
    // day later. Only what is older than this moment, so that nothing this
    // run starts meanwhile is touched: read from the coarse clock that file
    // times are taken from, a file made afterwards is never older.
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    QThreadPool::globalInstance()->start([now] { PodcastLeftoverSweep::sweepDeadRuns(now); });
}

void AppDelegate::didFinishLaunching()
{
    if (m_environment.passive || m_isPrimaryInstance)
        return;
    if (!m_secondaryForwardedOpenURLs) {
        if (VeskStatus asked = VeskDocumentForwarding::requestActivation(m_bus); !asked)
            qCWarning(lcDelegate) << asked.error().message;
    }
    scheduleSecondaryInstanceExit(ForwardedDocuments::kExitDelayWithoutDocumentsSeconds);
}

void AppDelegate::addAttachedService(AppAttachedServiceFactory factory)
{
    m_serviceFactories.push_back(std::move(factory));
}

void AppDelegate::setProfessionalSuite(ProfessionalSuite& suite)
{
    m_professionalSuite = &suite;
    if (m_appState && !m_environment.passive && !m_didPrepareForExit)
        installOrganizerRelinker();
}

void AppDelegate::attach(AppState& state, PlayerEngine& player)
{
    if (!m_isPrimaryInstance || m_didPrepareForExit || m_appState == &state)
        return;
    m_appState = &state;
    if (m_environment.passive)
        return;
    shutDownAttachedServices();
    for (const AppAttachedServiceFactory& factory : m_serviceFactories) {
        if (std::unique_ptr<AppAttachedService> service = factory(state))
            m_services.push_back(std::move(service));
    }
    player.configureRemoteCommands(m_bus);
    // The desktop's media controls may bring the main window forward.
    if (VeskMprisService* mpris = player.remoteCommandService()) {
        connect(mpris, &VeskMprisService::raiseRequested, this, &AppDelegate::bringMainWindowToFront,
            Qt::UniqueConnection);
        mpris->setCanRaise(true);
    }
    installOrganizerRelinker();
    recoverInterruptedWrites();
    if (m_pendingOpenURLs.isEmpty()) {
        scheduleRestoreSavedState();
        return;
    }
    const QList<QUrl> urls = m_pendingOpenURLs.take();
    state.markSavedStateMergeAfterLaunchOpen();
    enqueueOpenURLs(urls);
}

void AppDelegate::shutDownAttachedServices()
{
    while (!m_services.empty()) {
        m_services.back()->shutdown();
        m_services.pop_back();
    }
}

void AppDelegate::scheduleRestoreSavedState()
{
    m_restoreTimer.start();
}

void AppDelegate::performRestoreSavedState()
{
    if (!m_appState || !m_pendingOpenURLs.isEmpty() || !m_queuedOpenURLs.isEmpty()
        || m_appState->didAttemptRestoreSavedPlaybackState())
        return;
    m_appState->scheduleRestoreSavedPlaybackState(false);
}

} // namespace vesk

#include "moc_AppDelegate.cpp"
