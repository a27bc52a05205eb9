#pragma once

namespace vesk {

class AppDelegate;
struct WindowContext;

// Registers with the delegate the services the primary instance runs while
// it is attached to its AppState: the tray buttons, the global hot keys and
// the scripting commands on the session bus, which open windows over
// `windows` (its objects must outlive the delegate's attachment).
void addShellServices(AppDelegate& delegate, const WindowContext& windows);

} // namespace vesk
