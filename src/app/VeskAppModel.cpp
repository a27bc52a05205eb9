#include "app/VeskAppModel.h"

#include "app/VeskCommandState.h"

#include "state/appstate/AppState.h"

namespace vesk {

VeskAppModel::VeskAppModel(QObject* parent)
    : QObject(parent)
    , m_appState(std::make_unique<AppState>())
    , m_commandState(std::make_unique<VeskCommandState>(*m_appState))
{
}

VeskAppModel::~VeskAppModel()
{
    // The command state follows the AppState; it goes first.
    m_commandState.reset();
}

} // namespace vesk
