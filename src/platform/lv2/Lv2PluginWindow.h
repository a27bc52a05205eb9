#pragma once

#include "core/VeskResult.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace vesk::lv2 {

class Lv2Effect;

// A plug-in's own window for an effect, embedded in a window of ours: the
// plug-in's X11 UI, hosted through suil, made as a child of the X11 window
// `parentWindow` (an X11 window id, such as a native Qt widget's winId()
// under xcb or XWayland). Only X11 UIs are hosted: suil cannot put Gtk or
// Qt 5 UIs into a Qt 6 program, so plug-ins with only those have none here.
//
// Main thread only. The window uses the effect until it is destroyed, so it
// must be destroyed before the effect is.
class Lv2PluginWindow {
public:
    // Whether the plug-in has a UI that can be shown here.
    static bool hasWindow(const QString& pluginUri);
    // Errors: Media domain, a sentence naming the plug-in.
    static VeskResult<std::unique_ptr<Lv2PluginWindow>> open(Lv2Effect& effect, uintptr_t parentWindow);
    // Frees the UI; its X11 window goes with it.
    ~Lv2PluginWindow();
    Lv2PluginWindow(const Lv2PluginWindow&) = delete;
    Lv2PluginWindow& operator=(const Lv2PluginWindow&) = delete;

    // The UI's own X11 window (a child of the parent).
    uintptr_t windowId() const;
    // The size the UI asked for through ui:resize (0 × 0 when it did not).
    int requestedWidth() const;
    int requestedHeight() const;

    // Call every few tens of milliseconds: sends changed control values to
    // the UI and runs its idle work. False once the UI asks to be closed.
    bool idle();

private:
    struct Impl;
    explicit Lv2PluginWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace vesk::lv2
