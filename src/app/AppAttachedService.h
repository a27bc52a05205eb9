#pragma once

#include <functional>
#include <memory>

namespace vesk {

class AppState;

// A process-wide service that the primary instance starts when it attaches
// to the AppState (the tray buttons, the global hot keys) and stops, in
// reverse order of starting, when the program ends or attaches anew.
class AppAttachedService {
public:
    virtual ~AppAttachedService() = default;
    // Releases what the service holds outside the process (tray icons, key
    // grabs). Called once, before destruction, on the main thread.
    virtual void shutdown() {}
};

using AppAttachedServiceFactory = std::function<std::unique_ptr<AppAttachedService>(AppState&)>;

} // namespace vesk
