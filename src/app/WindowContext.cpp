/*
 * Gathers references to the state, the services and the windows' objects into one aggregate. The
 * initializers are positional, so their order must follow the members in the header.
 */
#include "app/WindowContext.h"

#include "app/WindowServices.h"
#include "state/appstate/StateServices.h"

namespace vesk {

WindowContext WindowContext::over(AppState& state, const StateServices& services, const WindowServices& windows)
{
    return WindowContext{state, services.preferences(), services.player(), services.library(),
        services.advancedAudio(), services.globalHotKeys(), services.sessionStores(), windows.suite(), windows.radio(),
        windows.artWallImages(), windows.conversions(), windows.utilityWindows()};
}

} // namespace vesk
