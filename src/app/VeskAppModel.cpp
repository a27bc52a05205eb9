#include "app/VeskAppModel.h"

#include "app/VeskCommandState.h"

#include "state/appstate/AppState.h"
#include "suite/ProfessionalSuite.h"

namespace vesk {

VeskAppModel::VeskAppModel(QObject* parent)
    : QObject(parent)
    , m_appState(std::make_unique<AppState>())
    , m_commandState(std::make_unique<VeskCommandState>(*m_appState))
    , m_professionalSuite(std::make_unique<ProfessionalSuite>(&m_appState->preferences()))
{
}

VeskAppModel::~VeskAppModel()
{
    // The suite keeps the AppState's preferences; the command state follows
    // the AppState. Both go before it.
    m_professionalSuite.reset();
    m_commandState.reset();
}

} // namespace vesk
