#pragma once

#include "support/LoopbackHttpServer.h"

#include <QSet>

#include <atomic>
#include <chrono>
#include <mutex>

namespace vesk::test {

// Episodes on a loopback server for the store's download tests.
// "/held/<name>" sends half its body and the rest once `release(name)` or
// `releaseAll()` was called; "/slow/<name>" waits 150 ms, then sends it
// whole; "/missing/<name>" answers 404; anything else comes whole at once.
class PodcastEpisodeServer {
    // Before the server, so that they outlive its connection threads.
    std::mutex m_mutex;
    QSet<QByteArray> m_released;
    QList<QByteArray> m_held;
    std::atomic<bool> m_allReleased = false;

public:
    static inline const QByteArray kBody = QByteArray(4000, 'a');

    explicit PodcastEpisodeServer(int maximumConnections = 32, const char* address = "127.0.0.1")
        : server([this](LoopbackHttpServer::Connection& connection) { serve(connection); }, maximumConnections,
              std::chrono::seconds(60), address)
    {
    }

    void release(const QByteArray& name)
    {
        std::lock_guard lock(m_mutex);
        m_released.insert(name);
    }
    void releaseAll() { m_allReleased = true; }
    // The held episodes being sent now, in the order they were asked for.
    QList<QByteArray> held()
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }

    LoopbackHttpServer server;

private:
    bool isReleased(const QByteArray& name)
    {
        std::lock_guard lock(m_mutex);
        return m_allReleased || m_released.contains(name);
    }

    void serve(LoopbackHttpServer::Connection& connection)
    {
        const QByteArray target = connection.request().target;
        if (target.startsWith("/missing/")) {
            connection.send(LoopbackHttpServer::head(404, {{"Content-Length", "0"}}));
            return;
        }
        if (target.startsWith("/slow/") && !connection.pause(std::chrono::milliseconds(150)))
            return;
        const QByteArray head = LoopbackHttpServer::head(200,
            {{"Content-Type", "audio/mpeg"}, {"Content-Length", QByteArray::number(kBody.size())}});
        if (!target.startsWith("/held/")) {
            connection.send(head + kBody);
            return;
        }
        const QByteArray name = target.mid(target.lastIndexOf('/') + 1);
        connection.send(head + kBody.first(kBody.size() / 2));
        hold(name, true);
        bool stopped = false;
        for (int i = 0; i < 1000 && !isReleased(name) && !stopped; ++i)
            stopped = !connection.pause(std::chrono::milliseconds(20));
        hold(name, false);
        if (!stopped)
            connection.send(kBody.mid(kBody.size() / 2));
    }

    void hold(const QByteArray& name, bool held)
    {
        std::lock_guard lock(m_mutex);
        if (held)
            m_held.append(name);
        else
            m_held.removeAll(name);
    }
};

} // namespace vesk::test
