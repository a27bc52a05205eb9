#include "PrivateDBus.h"

#include <QDir>

#include <csignal>
#include <sys/prctl.h>

namespace vesk::test {

namespace {

const char* const kAddressVariable = "DBUS_SESSION_BUS_ADDRESS";
constexpr int kStartWaitMilliseconds = 10000;
constexpr int kStopWaitMilliseconds = 5000;

} // namespace

PrivateDBus::PrivateDBus()
{
    // The socket goes into the process's private runtime folder, never a
    // shared one.
    QString folder = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (folder.isEmpty())
        folder = QDir::tempPath();
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
        QStringLiteral("--print-address"), QStringLiteral("--address=unix:dir=") + folder});
    // Its complaints (it may not raise its file limit in a container) are
    // shown only when it fails to start.
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_daemon.start();
    if (!m_daemon.waitForStarted(kStartWaitMilliseconds)) {
        m_errorText = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return;
    }
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(kStartWaitMilliseconds)) {
    }
    const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (address.isEmpty()) {
        m_errorText = QStringLiteral("dbus-daemon printed no address: ")
            + QString::fromLocal8Bit(m_daemon.readAllStandardError()).trimmed();
        return;
    }
    m_hadPreviousAddress = qEnvironmentVariableIsSet(kAddressVariable);
    m_previousAddress = qgetenv(kAddressVariable);
    qputenv(kAddressVariable, address.toUtf8());
    m_address = address;
}

PrivateDBus::~PrivateDBus()
{
    if (isRunning()) {
        if (m_hadPreviousAddress)
            qputenv(kAddressVariable, m_previousAddress);
        else
            qunsetenv(kAddressVariable);
    }
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(kStopWaitMilliseconds)) {
        m_daemon.kill();
        m_daemon.waitForFinished(kStopWaitMilliseconds);
    }
}

} // namespace vesk::test
