#pragma once

#include <QDBusAbstractAdaptor>

namespace vesk {

class ScriptingService;

// The D-Bus face of ScriptingService: one method per command, each queuing
// its action and returning at once.
class ScriptingAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quenmar.audio.Scripting")
public:
    explicit ScriptingAdaptor(ScriptingService* service);

public Q_SLOTS:
    void PlayPause();
    void PreviousTrack();
    void NextTrack();
    void Stop();
    void VolumeUp();
    void VolumeDown();
    void ShowLibrary();
    void ShowRadio();

private:
    ScriptingService* m_service;
};

} // namespace vesk
