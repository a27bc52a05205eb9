#pragma once

#include "app/WindowContext.h"

#include <QObject>

#include <memory>

namespace vesk {

class AppState;
class ProfessionalSuite;
class StateServices;
class VeskCommandState;
class WindowServices;

// The one application model of the process, and the owner of its program
// objects: it makes the engine and the stores, the AppState that every
// window, menu, hot key and script works through (handed those by
// reference), the menu's command state taken from it, and the windows' own
// objects (the professional suite, made when first used; the radio
// services; the art wall's covers; the conversions' one run at a time). It
// hands each window what it needs through windowContext().
class VeskAppModel : public QObject {
    Q_OBJECT
public:
    explicit VeskAppModel(QObject* parent = nullptr);
    ~VeskAppModel() override;

    AppState& appState() const { return *m_appState; }
    VeskCommandState& commandState() const { return *m_commandState; }
    ProfessionalSuite& professionalSuite() const;
    WindowContext windowContext() const;

private:
    // First made, last gone: everything below works over them.
    std::unique_ptr<StateServices> m_services;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<VeskCommandState> m_commandState;
    std::unique_ptr<WindowServices> m_windowServices;
};

} // namespace vesk
