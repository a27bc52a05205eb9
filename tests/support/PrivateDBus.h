#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace vesk::test {

// A private session bus for one test process: a `dbus-daemon --session`
// listening in the scratch runtime folder, stopped with the fixture (and by
// the kernel if the test process dies first). While it runs,
// DBUS_SESSION_BUS_ADDRESS names it, so child processes such as dbus-send
// use it. Qt caches its session bus on first use, so tests connect with
// QDBusConnection::connectToBus(address(), someName) instead.
class PrivateDBus {
public:
    PrivateDBus();
    ~PrivateDBus();
    PrivateDBus(const PrivateDBus&) = delete;
    PrivateDBus& operator=(const PrivateDBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    // The bus address; empty when the daemon did not start.
    QString address() const { return m_address; }
    // Why the daemon did not start.
    QString errorText() const { return m_errorText; }

private:
    pid_t m_pid = -1;
    QString m_address;
    QString m_errorText;
    QByteArray m_previousAddress;
    bool m_hadPreviousAddress = false;
};

} // namespace vesk::test
