#pragma once

#include <QObject>

#include <memory>

namespace vesk {

class AppState;
class ProfessionalSuite;
class VeskCommandState;

// The one application model of the process: it creates and owns the
// AppState that every window, menu, hot key and script works through, the
// menu's command state taken from it, and the professional suite's objects
// (made when first used).
class VeskAppModel : public QObject {
    Q_OBJECT
public:
    explicit VeskAppModel(QObject* parent = nullptr);
    ~VeskAppModel() override;

    AppState& appState() const { return *m_appState; }
    VeskCommandState& commandState() const { return *m_commandState; }
    ProfessionalSuite& professionalSuite() const { return *m_professionalSuite; }
    // The suite of the model that owns `state`; null for a state no model
    // owns. The utility-window factories are handed only the state.
    static ProfessionalSuite* professionalSuiteFor(const AppState& state);

private:
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<VeskCommandState> m_commandState;
    std::unique_ptr<ProfessionalSuite> m_professionalSuite;
};

} // namespace vesk
