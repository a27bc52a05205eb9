#pragma once

namespace vesk {

class AppDelegate;

// Registers with the delegate the services the primary instance runs while
// it is attached to its AppState: the tray buttons, the global hot keys and
// the scripting commands on the session bus.
void addShellServices(AppDelegate& delegate);

} // namespace vesk
