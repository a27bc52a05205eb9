#pragma once

#include "state/appstate/AppState.h"
#include "state/appstate/AppStateIntakeHost.h"
#include "state/appstate/AppStateInterchangeHost.h"
#include "state/appstate/AppStateNavigationHost.h"
#include "state/appstate/AppStatePreparedAudioHost.h"
#include "state/appstate/AppStateRelinkHost.h"
#include "state/appstate/AppStateSavedStateHost.h"
#include "state/appstate/AppStateSessionsHost.h"
#include "state/appstate/AppStateTransportHost.h"

namespace vesk {

// Every view of the state that its parts hold. They keep nothing but the
// state, so all are made together before the first part and go after the
// last one.
struct AppState::Hosts {
    explicit Hosts(AppState& state)
        : preparedAudio(state)
        , relink(state)
        , navigation(state)
        , transport(state)
        , sessions(state)
        , intake(state)
        , interchange(state)
        , savedState(state)
    {
    }

    PreparedAudioHost preparedAudio;
    RelinkHost relink;
    NavigationHost navigation;
    TransportHost transport;
    SessionsHost sessions;
    IntakeHost intake;
    InterchangeHost interchange;
    SavedStateHost savedState;
};

} // namespace vesk
