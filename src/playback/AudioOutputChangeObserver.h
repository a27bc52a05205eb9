#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

namespace vesk {

class VeskDeviceChangeWatcher;

// Reports that the outputs may have changed: a card or a playback device
// appeared or went, or ALSA's configuration (which defines the default
// output) was edited. `onChange` gets no details: the owner reads the whole
// state again. It is called once as soon as the watches are in place, so the
// owner's list fills at start without waiting for a change.
//
// `onChange` runs on the observer's own thread, never on the main thread;
// the owner hops to its thread itself. The owner keeps the observer for as
// long as it wants reports and invalidates it (or destroys it) to stop them.
class AudioOutputChangeObserver {
public:
    explicit AudioOutputChangeObserver(std::function<void()> onChange,
        QString deviceFolder = defaultDeviceFolder(), QStringList configFiles = defaultConfigFiles());
    // Invalidates. Must not be called from inside `onChange`.
    ~AudioOutputChangeObserver();

    AudioOutputChangeObserver(const AudioOutputChangeObserver&) = delete;
    AudioOutputChangeObserver& operator=(const AudioOutputChangeObserver&) = delete;

    // Stops the reports for good: once it has returned, `onChange` is not
    // called again. Safe to call twice, from any thread, and from inside
    // `onChange`.
    void invalidate();

    static QString defaultDeviceFolder();
    static QStringList defaultConfigFiles();

private:
    void registerListeners();
    void removeListeners();

    std::function<void()> m_onChange;
    QString m_deviceFolder;
    QStringList m_configFiles;
    QThread m_thread;
    QObject* m_context = nullptr;
    // Touched only on m_thread.
    VeskDeviceChangeWatcher* m_watcher = nullptr;
    bool m_invalidated = false;
};

} // namespace vesk
