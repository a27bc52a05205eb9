#pragma once

// The windows' objects over a state harness's state and services, made and
// handed down as the app model makes and hands down its own.

#include "app/WindowContext.h"
#include "app/WindowServices.h"

#include "state/AppStateTestSupport.h"

namespace vesk::test {

struct AppWindows {
    explicit AppWindows(StateHarness& h)
        : services(*h.preferences)
        , context(WindowContext::over(*h.state, *h.stateServices, services))
    {
    }

    WindowServices services;
    WindowContext context;
};

} // namespace vesk::test
