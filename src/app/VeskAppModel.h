#pragma once

#include <QObject>

#include <memory>

namespace vesk {

class AppState;

// The one application model of the process: it creates and owns the
// AppState that every window, menu, hot key and script works through.
class VeskAppModel : public QObject {
    Q_OBJECT
public:
    explicit VeskAppModel(QObject* parent = nullptr);
    ~VeskAppModel() override;

    AppState& appState() const { return *m_appState; }

private:
    std::unique_ptr<AppState> m_appState;
};

} // namespace vesk
