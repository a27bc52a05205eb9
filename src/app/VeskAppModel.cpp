#include "app/VeskAppModel.h"

#include "app/VeskCommandState.h"

#include "state/appstate/AppState.h"
#include "suite/ProfessionalSuite.h"

#include <QHash>

namespace vesk {

namespace {
// Each living model under its state; main thread only.
QHash<const AppState*, ProfessionalSuite*>& suitesByState()
{
    static QHash<const AppState*, ProfessionalSuite*> suites;
    return suites;
}
} // namespace

VeskAppModel::VeskAppModel(QObject* parent)
    : QObject(parent)
    , m_appState(std::make_unique<AppState>())
    , m_commandState(std::make_unique<VeskCommandState>(*m_appState))
    , m_professionalSuite(std::make_unique<ProfessionalSuite>(&m_appState->preferences()))
{
    suitesByState().insert(m_appState.get(), m_professionalSuite.get());
}

ProfessionalSuite* VeskAppModel::professionalSuiteFor(const AppState& state)
{
    return suitesByState().value(&state, nullptr);
}

VeskAppModel::~VeskAppModel()
{
    suitesByState().remove(m_appState.get());
    // The suite keeps the AppState's preferences; the command state follows
    // the AppState. Both go before it.
    m_professionalSuite.reset();
    m_commandState.reset();
}

} // namespace vesk
