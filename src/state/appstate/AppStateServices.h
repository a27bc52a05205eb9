#pragma once


#include "core/Track.h"
#include "core/TrackMetadata.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vesk {

class AppState;

// What the application state asks of the subsystems around it: queue intake
// and temporary sessions and the radio and podcast stores.
// Each call comes on the main thread at the moment the state needs it; the
// state itself decides when (and in which order, at termination). The defaults do nothing: a subsystem that is not
// there has nothing to save, flush or stop.
class AppStateServices {
public:
    virtual ~AppStateServices() = default;

};

} // namespace vesk
