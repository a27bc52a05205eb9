// The orderly exit: whatever ends the program (Quit, SIGTERM, the session
// ending, a secondary instance's own timer), this runs once, saves through
// the AppState before anything else stops, and releases the single-instance
// lock last so that a launch during the exit still finds a primary.

#include "app/AppDelegate.h"

#include "app/UtilityWindowPresenter.h"

#include "platform/dbus/VeskDocumentForwarding.h"
#include "state/appstate/AppState.h"
#include "suite/ProfessionalSuite.h"

namespace vesk {

void AppDelegate::prepareForExit()
{
    if (m_didPrepareForExit)
        return;
    m_didPrepareForExit = true;
    m_openTimer.stop();
    m_restoreTimer.stop();
    if (m_utilityWindows)
        m_utilityWindows->closeAll();
    m_organizerRelinkClosed->store(true);
    // The suite and its engines end only when something built them: quitting
    // never builds them.
    if (m_professionalSuite) {
        m_professionalSuite->setOrganizerRecordRelinker({});
        m_professionalSuite->shutdown();
    }
    if (m_appState)
        m_appState->prepareForTermination();
    shutDownAttachedServices();
    m_pendingOpenURLs.clear();
    m_queuedOpenURLs.clear();
    if (m_receiver)
        m_receiver->disable();
    m_lock.release();
}

} // namespace vesk
