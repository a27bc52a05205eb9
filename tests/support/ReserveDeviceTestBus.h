#pragma once

// A stand-in sound server that holds a card
// through org.freedesktop.ReserveDevice1, for tests of exclusive playback.
// Header-only, so the playback tests can use it too.

#include "support/PrivateDBus.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QThread>

#include <atomic>
#include <memory>

namespace vesk::test {

// Holds "org.freedesktop.ReserveDevice1.Audio<card>" the way a sound server
// does: it allows replacement, answers RequestRelease with `willRelease`,
// and takes the card back as soon as the name is free again. Runs on a
// thread of its own so a blocking request from the test's thread reaches it.
class FakeSoundServer {
public:
    FakeSoundServer(const QString& busAddress, int card, bool willRelease)
        : m_card(card)
        , m_willRelease(willRelease)
    {
        m_thread.start();
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        QMetaObject::invokeMethod(m_context, [this, busAddress] { setUp(busAddress); },
            Qt::BlockingQueuedConnection);
    }
    ~FakeSoundServer()
    {
        QMetaObject::invokeMethod(m_context, [this] { tearDown(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        delete m_context;
    }

    QString serviceName() const { return QStringLiteral("org.freedesktop.ReserveDevice1.Audio%1").arg(m_card); }
    QString uniqueName() const { return m_uniqueName; }
    int releaseRequests() const { return m_releaseRequests; }
    int lastRequestPriority() const { return m_lastPriority; }
    // How often it took the card (1 at start, +1 per return).
    int acquisitions() const { return m_acquisitions; }

private:
    class Object : public QDBusVirtualObject {
    public:
        explicit Object(FakeSoundServer* server) : m_server(server) {}
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
        {
            if (message.member() != QLatin1String("RequestRelease"))
                return false;
            ++m_server->m_releaseRequests;
            m_server->m_lastPriority = message.arguments().value(0).toInt();
            connection.send(message.createReply(QVariant(m_server->m_willRelease)));
            return true;
        }

    private:
        FakeSoundServer* m_server;
    };

    void setUp(const QString& busAddress)
    {
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(busAddress, QStringLiteral("fake-sound-server-%1").arg(m_card)));
        m_uniqueName = m_bus->baseService();
        m_object = std::make_unique<Object>(this);
        m_bus->registerVirtualObject(QStringLiteral("/org/freedesktop/ReserveDevice1/Audio%1").arg(m_card),
            m_object.get());
        m_watcher = std::make_unique<QDBusServiceWatcher>(serviceName(), *m_bus,
            QDBusServiceWatcher::WatchForOwnerChange);
        QObject::connect(m_watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, m_context,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (newOwner.isEmpty())
                    take();
            });
        take();
    }
    void take()
    {
        const auto reply = m_bus->interface()->registerService(serviceName(),
            QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::AllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
            ++m_acquisitions;
    }
    void tearDown()
    {
        m_watcher.reset();
        m_bus->unregisterObject(QStringLiteral("/org/freedesktop/ReserveDevice1/Audio%1").arg(m_card));
        m_object.reset();
        QDBusConnection::disconnectFromBus(m_bus->name());
        m_bus.reset();
    }

    int m_card;
    bool m_willRelease;
    QThread m_thread;
    QObject* m_context = nullptr;
    std::unique_ptr<QDBusConnection> m_bus;
    std::unique_ptr<Object> m_object;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    QString m_uniqueName;
    std::atomic<int> m_releaseRequests{0};
    std::atomic<int> m_lastPriority{0};
    std::atomic<int> m_acquisitions{0};
};

// The unique name that owns `service` now, as `bus` sees it; empty when free.
inline QString ownerOf(QDBusConnection& bus, const QString& service)
{
    const auto reply = bus.interface()->serviceOwner(service);
    return reply.isValid() ? reply.value() : QString();
}

} // namespace vesk::test
