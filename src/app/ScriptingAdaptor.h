#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusContext>

namespace vesk {

class ScriptingService;

// The D-Bus face of ScriptingService: one method per command, each queuing
// its action and returning at once. Only callers of this user's own uid are
// heard.
class ScriptingAdaptor : public QDBusAbstractAdaptor, protected QDBusContext {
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
    bool isFromThisUser() const;

    ScriptingService* m_service;
};

} // namespace vesk
