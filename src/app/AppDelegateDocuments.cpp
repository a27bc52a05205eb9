// Documents: the primary instance collects them and hands them to the
// AppState in one coalesced open; a secondary instance forwards them to the
// primary over the session bus and quits shortly after.

#include "app/AppDelegate.h"

#include "app/ForwardedDocuments.h"

#include "platform/dbus/VeskDocumentForwarding.h"
#include "state/appstate/AppState.h"
#include "ui/common/BringToFront.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QWidget>

namespace vesk {

namespace {

Q_LOGGING_CATEGORY(lcDocuments, "vesk.app.documents")

QWidget* mainWindowAmong(const QWidgetList& topLevels)
{
    QWidgetList windows;
    for (QWidget* widget : topLevels) {
        if (widget->windowType() == Qt::Window)
            windows.append(widget);
    }
    for (QWidget* window : windows) {
        if (window->windowTitle() == QLatin1String("Vesk"))
            return window;
    }
    for (QWidget* window : windows) {
        if (window->isVisible())
            return window;
    }
    return windows.isEmpty() ? nullptr : windows.first();
}

} // namespace

void AppDelegate::openDocuments(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return;
    if (m_isPrimaryInstance) {
        enqueueOpenURLs(urls);
        return;
    }
    // Set before the filtering: a launch whose documents were all unusable
    // still quits on the short delay.
    m_secondaryForwardedOpenURLs = true;
    forwardOpenURLsToPrimaryInstance(urls);
    scheduleSecondaryInstanceExit(urls.size() <= VeskDocumentForwarding::kMaxPathsPerMessage
            ? ForwardedDocuments::kExitDelayAfterForwardSeconds
            : ForwardedDocuments::kExitDelayAfterLargeForwardSeconds);
}

void AppDelegate::enqueueOpenURLs(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return;
    OpenDocumentList& list = m_appState ? m_queuedOpenURLs : m_pendingOpenURLs;
    const qsizetype before = list.size();
    list.append(urls);
    // Nothing usable arrived: a scheduled restore of the saved queue goes
    // on rather than being given up for nothing.
    if (list.size() == before && list.isEmpty())
        return;
    const bool restoreWasScheduled = m_restoreTimer.isActive();
    m_restoreTimer.stop();
    if (!m_appState)
        return;
    // Documents that beat the delayed restore are treated like documents
    // given before the attachment: the saved queue is merged after their
    // open instead of being dropped.
    if (restoreWasScheduled)
        m_appState->markSavedStateMergeAfterLaunchOpen();
    m_openTimer.start();
}

void AppDelegate::performQueuedOpen()
{
    if (!m_appState || m_queuedOpenURLs.isEmpty())
        return;
    const QList<QUrl> urls = m_queuedOpenURLs.take();
    m_appState->openURLs(urls, false, true);
    bringMainWindowToFront();
}

void AppDelegate::handleForwardedPaths(const QStringList& paths)
{
    if (!m_isPrimaryInstance || m_didPrepareForExit)
        return;
    enqueueOpenURLs(ForwardedDocuments::urlsFromForwardedPaths(paths));
}

void AppDelegate::forwardOpenURLsToPrimaryInstance(const QList<QUrl>& urls)
{
    const QStringList paths = ForwardedDocuments::forwardablePaths(urls);
    if (paths.isEmpty())
        return;
    if (VeskStatus sent = VeskDocumentForwarding::forwardPaths(m_bus, paths); !sent)
        qCWarning(lcDocuments) << sent.error().message;
}

void AppDelegate::scheduleSecondaryInstanceExit(double seconds)
{
    QTimer::singleShot(ForwardedDocuments::exitWait(seconds), this, [this, seconds] {
        if (!m_isPrimaryInstance
            && (m_secondaryForwardedOpenURLs || seconds >= ForwardedDocuments::kMinimumIdleExitDelaySeconds))
            terminate();
    });
}

void AppDelegate::terminate()
{
    if (m_environment.terminate)
        m_environment.terminate();
    else
        QCoreApplication::quit();
}

void AppDelegate::bringMainWindowToFront()
{
    QWidget* window = mainWindowAmong(QApplication::topLevelWidgets());
    if (window)
        bringToFront(window);
}

} // namespace vesk
