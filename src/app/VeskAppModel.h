#pragma once

#include <QObject>

#include <memory>

namespace vesk {

class AppState;
class VeskCommandState;

// The one application model of the process: it creates and owns the
// AppState that every window, menu, hot key and script works through, and
// the menu's command state taken from it.
class VeskAppModel : public QObject {
    Q_OBJECT
public:
    explicit VeskAppModel(QObject* parent = nullptr);
    ~VeskAppModel() override;

    AppState& appState() const { return *m_appState; }
    VeskCommandState& commandState() const { return *m_commandState; }

private:
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<VeskCommandState> m_commandState;
};

} // namespace vesk
