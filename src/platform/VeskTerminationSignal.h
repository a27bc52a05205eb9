#pragma once

#include <QObject>

class QSocketNotifier;

namespace vesk {

// Turns the signals that ask a program to end into a Qt signal on the main
// thread, so the program ends in order instead of dying with its state
// unsaved: SIGTERM (what the session sends its programs when the user logs
// out or the system shuts down, and what `kill` sends), SIGINT (Ctrl+C in
// the terminal that started it) and SIGHUP (that terminal closing). A
// SIGINT or SIGHUP that was ignored when the program started (a background
// job, `nohup`) stays ignored. The handler only writes one byte to a pipe
// (the async-signal-safe "self-pipe"); everything else happens when the
// event loop reads it. One watcher per process; it restores the earlier
// dispositions when destroyed.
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
