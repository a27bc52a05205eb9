#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace vesk::test {

// A small HTTP/1.1 server for network tests, listening on one loopback
// address only (127.0.0.1 unless told), on an ephemeral port. Every accepted connection runs the handler on a thread
// of its own with the request head already read; the handler writes the
// whole response itself, and the connection is closed when it returns (one
// request per connection).
//
// The server is bounded: it accepts at most `maximumConnections`
// connections, and it stops by itself `lifetime` after it started, or when
// it is destroyed, whichever comes first. Stopping closes every connection,
// which ends any handler still sending or waiting.
class LoopbackHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray target; // the path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray header(QByteArrayView name) const;
    };

    class Connection {
    public:
        const Request& request() const { return m_request; }
        // Sends all of `bytes`; false when the client is gone or the server
        // stops.
        bool send(QByteArrayView bytes);
        // Sleeps; false when the server stopped meanwhile.
        bool pause(std::chrono::milliseconds duration);
        // Waits until the client closes its side; false on time-out or stop.
        bool waitForClientClose(std::chrono::milliseconds timeout);

    private:
        friend class LoopbackHttpServer;
        Connection(LoopbackHttpServer& server, int socket) : m_server(server), m_socket(socket) {}
        LoopbackHttpServer& m_server;
        int m_socket;
        Request m_request;
    };

    using Handler = std::function<void(Connection&)>;

    // `address`: another address of the loopback range (127.0.0.0/8) to
    // listen on, so that two servers are two hosts.
    explicit LoopbackHttpServer(Handler handler, int maximumConnections = 32,
        std::chrono::seconds lifetime = std::chrono::seconds(60), const char* address = "127.0.0.1");
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // "http://<address>:<port>" + `path`.
    QUrl url(const QString& path) const;
    // Connections accepted so far.
    int connectionCount() const { return m_accepted.load(); }

    // A complete response head: the status line, `headers` and the blank line.
    static QByteArray head(int status, const QList<QPair<QByteArray, QByteArray>>& headers = {});

private:
    void acceptLoop(std::chrono::steady_clock::time_point deadline);
    void serve(int socket);
    bool isStopping() const { return m_stopping.load(); }
    void stopAll();

    Handler m_handler;
    const int m_maximumConnections;
    int m_listener = -1;
    quint16 m_port = 0;
    QString m_address;
    std::atomic<int> m_accepted = 0;
    std::atomic<bool> m_stopping = false;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::set<int> m_liveSockets;                // guarded by m_mutex
    std::vector<std::thread> m_connectionThreads; // guarded by m_mutex
    std::thread m_acceptThread;
};

} // namespace vesk::test
