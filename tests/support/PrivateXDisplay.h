#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace vesk::test {

// A private X display for one test: an Xvfb server on a free display
// number, stopped with the fixture (and by the kernel if the test process
// dies first). It does not change DISPLAY; callers pass `name()` on.
class PrivateXDisplay {
public:
    // One screen of `size` ("WIDTHxHEIGHT").
    explicit PrivateXDisplay(const QByteArray& size = "1280x800");
    ~PrivateXDisplay();
    PrivateXDisplay(const PrivateXDisplay&) = delete;
    PrivateXDisplay& operator=(const PrivateXDisplay&) = delete;

    bool isRunning() const { return !m_name.isEmpty(); }
    // ":N"; empty when the server did not start.
    QString name() const { return m_name; }
    QString errorText() const { return m_errorText; }

    // Runs `xdotool` with `arguments` on this display and waits for it;
    // answers its exit code, or -1 when it could not run.
    int xdotool(const QStringList& arguments) const;
    // Ends the server now, as when a display goes away under its clients.
    void stop();

private:
    pid_t m_pid = -1;
    QString m_name;
    QString m_errorText;
};

} // namespace vesk::test
