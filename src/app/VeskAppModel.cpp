#include "app/VeskAppModel.h"

#include "state/AppState.h"

namespace vesk {

VeskAppModel::VeskAppModel(QObject* parent)
    : QObject(parent)
    , m_appState(std::make_unique<AppState>())
{
}

VeskAppModel::~VeskAppModel() = default;

} // namespace vesk
