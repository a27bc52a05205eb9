#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace vesk::test {

namespace {

constexpr int kPollStepMilliseconds = 20;
constexpr qsizetype kMaximumHeadBytes = 64 * 1024;
constexpr auto kHeadReadTimeout = std::chrono::seconds(10);

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

QByteArray LoopbackHttpServer::Request::header(QByteArrayView name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

bool LoopbackHttpServer::Connection::send(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        if (m_server.isStopping())
            return false;
        const ssize_t sent = ::send(m_socket, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes = bytes.sliced(sent);
    }
    return true;
}

bool LoopbackHttpServer::Connection::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_server.m_mutex);
    return !m_server.m_wake.wait_for(lock, duration, [this] { return m_server.isStopping(); });
}

bool LoopbackHttpServer::Connection::waitForClientClose(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char scratch[4096];
    while (!m_server.isStopping() && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{m_socket, POLLIN, 0};
        const int ready = ::poll(&entry, 1, kPollStepMilliseconds);
        if (ready <= 0)
            continue;
        const ssize_t received = ::recv(m_socket, scratch, sizeof scratch, 0);
        if (received == 0 || (received < 0 && errno != EINTR && errno != EAGAIN))
            return true;
    }
    return false;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, int maximumConnections, std::chrono::seconds lifetime,
    const char* listenAddress)
    : m_handler(std::move(handler))
    , m_maximumConnections(maximumConnections)
    , m_address(QString::fromLatin1(listenAddress))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (::inet_pton(AF_INET, listenAddress, &address.sin_addr) != 1
        || (ntohl(address.sin_addr.s_addr) >> 24) != 127) {
        ::close(m_listener);
        m_listener = -1;
        return;
    }
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listener);
        m_listener = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
    const auto deadline = std::chrono::steady_clock::now() + lifetime;
    m_acceptThread = std::thread([this, deadline] { acceptLoop(deadline); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    stopAll();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        threads.swap(m_connectionThreads);
    }
    for (auto& thread : threads)
        thread.join();
}

QUrl LoopbackHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://%1:%2%3").arg(m_address).arg(m_port).arg(path));
}

QByteArray LoopbackHttpServer::head(int status, const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers)
        text += name + ": " + value + "\r\n";
    return text + "\r\n";
}

void LoopbackHttpServer::acceptLoop(std::chrono::steady_clock::time_point deadline)
{
    while (!isStopping() && std::chrono::steady_clock::now() < deadline) {
        if (m_accepted.load() >= m_maximumConnections) {
            // Refuse further connections, but keep the bound on the lifetime.
            ::close(std::exchange(m_listener, -1));
            std::unique_lock lock(m_mutex);
            m_wake.wait_until(lock, deadline, [this] { return isStopping(); });
            break;
        }
        pollfd entry{m_listener, POLLIN, 0};
        if (::poll(&entry, 1, kPollStepMilliseconds) <= 0)
            continue;
        const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        ++m_accepted;
        std::lock_guard lock(m_mutex);
        m_liveSockets.insert(socket);
        m_connectionThreads.emplace_back([this, socket] { serve(socket); });
    }
    if (m_listener >= 0)
        ::close(std::exchange(m_listener, -1));
    stopAll();
}

void LoopbackHttpServer::stopAll()
{
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
    // Shutting the sockets down (not closing them: their threads still use
    // the numbers) wakes every send, recv and poll at once.
    for (int socket : m_liveSockets)
        ::shutdown(socket, SHUT_RDWR);
}

void LoopbackHttpServer::serve(int socket)
{
    Connection connection(*this, socket);
    QByteArray received;
    const auto deadline = std::chrono::steady_clock::now() + kHeadReadTimeout;
    qsizetype headEnd = -1;
    char buffer[4096];
    while (headEnd < 0 && received.size() < kMaximumHeadBytes && !isStopping()
        && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{socket, POLLIN, 0};
        if (::poll(&entry, 1, kPollStepMilliseconds) <= 0)
            continue;
        const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
        if (count <= 0)
            break;
        received.append(buffer, count);
        headEnd = received.indexOf("\r\n\r\n");
    }

    if (headEnd >= 0) {
        const QList<QByteArray> lines = received.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        connection.m_request.method = requestLine.value(0);
        connection.m_request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                connection.m_request.headers.append(
                    {lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        m_handler(connection);
    }

    std::lock_guard lock(m_mutex);
    m_liveSockets.erase(socket);
    ::shutdown(socket, SHUT_WR);
    ::close(socket);
}

} // namespace vesk::test
