#pragma once

#include "core/VeskResult.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace vesk {

// How a second launch hands its documents to the running (primary) instance:
// the primary owns the bus name below on the user's session bus and exports
// one object; a secondary calls its Open method with {"paths": [absolute
// paths]}, at most 2000 paths per call, and a larger batch is split.
namespace VeskDocumentForwarding {

inline constexpr const char* kServiceName = "com.quenmar.audio";
inline constexpr const char* kObjectPath = "/com/quenmar/audio/SecondaryOpen";
inline constexpr const char* kInterface = "com.quenmar.audio.SecondaryOpen";
inline constexpr const char* kPathsKey = "paths";
inline constexpr qsizetype kMaxPathsPerMessage = 2000;

// Whether a forwarded call may be acted on: only a caller whose uid is known
// and equals ours. A session bus may be shared with other users' processes
// (a bus opened to them on purpose, a misconfigured daemon); their paths
// must not reach our queue.
bool acceptsCallerUid(std::optional<uint> callerUid, uint ownUid);

// The "paths" entry of a payload as strings; none when the entry is missing,
// empty or not an array of strings.
std::optional<QStringList> pathsFromPayload(const QVariantMap& payload);

// Whether `kServiceName` has an owner on `bus` that runs as this user.
bool primaryOwnsName(const QDBusConnection& bus);

// Waits, without an event loop, until primaryOwnsName holds or `timeout`
// passes; answers whether it held. A primary that has just taken the lock
// may not have taken its name yet.
bool waitForPrimary(const QDBusConnection& bus, std::chrono::milliseconds timeout);

// Sends `paths` to the primary, in order, in slices of kMaxPathsPerMessage;
// each call waits for the primary's answer, so the paths have arrived when
// this returns. Fails when the primary cannot be confirmed or a call fails.
VeskStatus forwardPaths(const QDBusConnection& bus, const QStringList& paths);

// Asks the primary to bring its main window to the front (a launch with no
// documents, the way a desktop's launcher "reopens" a running program).
VeskStatus requestActivation(const QDBusConnection& bus);

} // namespace VeskDocumentForwarding

// The primary's end: the exported object and the bus name. Calls from a
// caller of another uid are answered and ignored.
class VeskDocumentReceiver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quenmar.audio.SecondaryOpen")
public:
    explicit VeskDocumentReceiver(const QDBusConnection& bus, QObject* parent = nullptr);
    ~VeskDocumentReceiver() override;

    // Exports the object, then takes the name (so a client that sees the name
    // can call at once). Fails, leaving nothing registered, when the bus is
    // unreachable or the name is taken.
    VeskStatus enable();
    void disable();
    bool isEnabled() const { return m_enabled; }

public Q_SLOTS:
    Q_SCRIPTABLE void Open(const QVariantMap& payload);
    Q_SCRIPTABLE void Activate();

Q_SIGNALS:
    // At most the first kMaxPathsPerMessage strings of one call, unchecked
    // otherwise; the receiver of the signal validates them.
    void pathsReceived(const QStringList& paths);
    void activationRequested();

private:
    bool callerIsSameUser() const;

    QDBusConnection m_bus;
    bool m_enabled = false;
};

} // namespace vesk
