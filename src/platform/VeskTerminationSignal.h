#pragma once

#include <QObject>

class QSocketNotifier;

namespace vesk {

// Turns SIGTERM (what the session sends its programs when the user logs out
// or the system shuts down, and what `kill` sends) into a Qt signal on the
// main thread, so the program can end in order instead of dying with its
// state unsaved. The handler only writes one byte to a pipe (the
// async-signal-safe "self-pipe"); everything else happens when the event
// loop reads it. One watcher per process; it restores the default
// disposition when destroyed.
class VeskTerminationSignal : public QObject {
    Q_OBJECT
public:
    explicit VeskTerminationSignal(QObject* parent = nullptr);
    ~VeskTerminationSignal() override;

    // Whether the handler and the pipe are in place.
    bool isInstalled() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void terminationRequested();

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace vesk
