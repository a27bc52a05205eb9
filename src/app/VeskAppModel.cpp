#include "app/VeskAppModel.h"

#include "app/OrganizerRunMoves.h"
#include "app/VeskCommandState.h"
#include "app/WindowServices.h"

#include "state/appstate/AppState.h"
#include "state/appstate/StateServices.h"

namespace vesk {

namespace {

// The state's dependencies, with the organizer's manifests to read the moves
// of a run from.
AppStateDependencies withOrganizerRuns(AppStateDependencies dependencies)
{
    dependencies.organizerRunMoves = &OrganizerRunMoves::listed;
    return dependencies;
}

} // namespace

VeskAppModel::VeskAppModel(QObject* parent)
    : QObject(parent)
    , m_services(std::make_unique<StateServices>())
    , m_appState(std::make_unique<AppState>(withOrganizerRuns(m_services->stateDependencies())))
    , m_commandState(std::make_unique<VeskCommandState>(*m_appState))
    , m_windowServices(std::make_unique<WindowServices>(m_services->preferences()))
{
}

VeskAppModel::~VeskAppModel()
{
    // The suite keeps the services' preferences; the command state follows
    // the AppState. Both go before it, and the state before the services.
    m_windowServices.reset();
    m_commandState.reset();
    m_appState.reset();
}

ProfessionalSuite& VeskAppModel::professionalSuite() const
{
    return m_windowServices->suite();
}

WindowContext VeskAppModel::windowContext() const
{
    return WindowContext::over(*m_appState, *m_services, *m_windowServices);
}

} // namespace vesk

#include "moc_VeskAppModel.cpp"
