#include "platform/VeskTerminationSignal.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};
// Signals whose being ignored at start is a choice of whoever started the
// program, not an accident: the shell ignores SIGINT for background jobs,
// `nohup` ignores SIGHUP.
constexpr std::array kSignalsKeptIgnored{SIGINT, SIGHUP};

// Process-wide like the signal dispositions the handler is installed in.
int g_pipe[2] = {-1, -1};
std::array<struct sigaction, kSignals.size()> g_previous{};
std::array<bool, kSignals.size()> g_installed{};

extern "C" void onTerminationSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already carries a pending request; the byte may be dropped.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

bool keptIgnored(int signal, const struct sigaction& previous)
{
    for (const int kept : kSignalsKeptIgnored) {
        if (kept == signal)
            return previous.sa_handler == SIG_IGN;
    }
    return false;
}

void restoreDispositions()
{
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (g_installed[i])
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
        g_installed[i] = false;
    }
}

} // namespace

VeskTerminationSignal::VeskTerminationSignal(QObject* parent)
    : QObject(parent)
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    const auto undo = [] {
        restoreDispositions();
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
    };
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction previous {};
        if (::sigaction(kSignals[i], nullptr, &previous) != 0) {
            undo();
            return;
        }
        if (keptIgnored(kSignals[i], previous))
            continue;
        if (::sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
            undo();
            return;
        }
        g_installed[i] = true;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &VeskTerminationSignal::drain);
}

VeskTerminationSignal::~VeskTerminationSignal()
{
    if (!m_notifier)
        return;
    restoreDispositions();
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void VeskTerminationSignal::drain()
{
    char bytes[64];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    Q_EMIT terminationRequested();
}

} // namespace vesk

#include "moc_VeskTerminationSignal.cpp"
