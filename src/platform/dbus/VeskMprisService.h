#pragma once

#include "VeskMprisCapabilities.h"
#include "VeskMprisMetadata.h"
#include "VeskMprisPlaybackStatus.h"
#include "core/VeskResult.h"

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <optional>

class QDBusObjectPath;

namespace vesk {

class VeskMprisRootAdaptor;
class VeskMprisPlayerAdaptor;

// The player's presence on the session bus for media keys and the desktop's
// Now Playing controls (MPRIS 2): the interfaces org.mpris.MediaPlayer2 and
// org.mpris.MediaPlayer2.Player at /org/mpris/MediaPlayer2.
//
// The player engine connects to the request signals and keeps the Now
// Playing state current through the setters; the service answers property
// reads, sends PropertiesChanged when metadata, status, capabilities, volume
// or CanRaise change, and relays Seeked. Position is never signalled; it is read from the
// provider whenever a client asks.
//
// Everything here is used on the thread that owns the object (the main
// thread); D-Bus calls are delivered there and the request signals are
// emitted synchronously from them. Times are microseconds, relative to the
// current track (or CUE segment).
class VeskMprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kBusName = "org.mpris.MediaPlayer2.vesk";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* kIdentity = "Vesk";
    // The base name of the application's desktop entry (vesk.desktop), by
    // which desktop media widgets find its icon and name.
    static constexpr const char* kDesktopEntry = "vesk";
    // The artist shown for every track.
    static constexpr const char* kArtist = "Vesk";

    // On the user's session bus.
    explicit VeskMprisService(QObject* parent = nullptr);
    // On a given connection (tests use a private bus).
    explicit VeskMprisService(const QDBusConnection& connection, QObject* parent = nullptr);
    ~VeskMprisService() override;

    // Exports the object and takes the bus name. When the name is held by
    // another process (a second instance), takes
    // "org.mpris.MediaPlayer2.vesk.instance<pid>" instead, as MPRIS asks.
    // Fails, with nothing left registered, when the bus is unreachable or
    // neither name can be had. Enabling an enabled service does nothing.
    // The application leaves it disabled while unit tests run
    // (VESK_RUNNING_UNIT_TESTS=1); tests enable it on a private bus.
    VeskStatus enable();
    // Releases the bus name and the object. Safe to call at any time.
    void disable();
    bool isEnabled() const { return m_enabled; }
    // The bus name held while enabled; empty otherwise.
    QString busName() const { return m_busName; }

    // Now Playing. Each setter signals the properties that really changed.
    void setMetadata(const VeskMprisMetadata& metadata);
    void clearMetadata();
    const std::optional<VeskMprisMetadata>& metadata() const { return m_metadata; }
    void setPlaybackStatus(VeskMprisPlaybackStatus status);
    VeskMprisPlaybackStatus playbackStatus() const { return m_status; }
    void setCapabilities(const VeskMprisCapabilities& capabilities);
    const VeskMprisCapabilities& capabilities() const { return m_capabilities; }
    // The player's volume, 0 to 1 (other values are clamped, NaN ignored).
    void setVolume(double volume);
    double volume() const { return m_volume; }
    // Whether there is a window that Raise would show; off until the
    // application says so.
    void setCanRaise(bool canRaise);
    bool canRaise() const { return m_canRaise; }
    // Called on the owner's thread each time a client reads Position; the
    // position in microseconds within the current track. A provider that
    // outlives its owner must hold it weakly. Without one, Position is 0.
    void setPositionProvider(std::function<qint64()> provider);
    // Tells clients that the position jumped (after a seek completed), with
    // the new position in microseconds.
    void notifySeeked(qint64 positionMicroseconds);

    // The values as published on the bus.
    QVariantMap metadataMap() const;
    qint64 position() const;

Q_SIGNALS:
    void playRequested();
    void pauseRequested();
    void playPauseRequested();
    void stopRequested();
    void nextRequested();
    void previousRequested();
    // A single relative jump (MPRIS has no continuous seek). Only while
    // seeking is allowed and a track is current. The offset may be negative;
    // the engine keeps the target within the track.
    void seekRequested(qint64 offsetMicroseconds);
    // An absolute position in the current track, already checked: it names
    // the current track id and lies within 0…length. Other requests are
    // dropped without a signal. `trackIdentity` is the track the request
    // names (the metadata's identity), for an owner that acts on it later,
    // when that track may no longer be current.
    void setPositionRequested(const QString& trackIdentity, qint64 positionMicroseconds);
    // A client set Volume; the value is already within 0…1. The published
    // volume changes only when the owner applies it (setVolume).
    void volumeRequested(double volume);
    // A client asked for the main window; only while CanRaise is on.
    void raiseRequested();

private:
    friend class VeskMprisPlayerAdaptor;
    friend class VeskMprisRootAdaptor;

    void handlePlay();
    void handlePause();
    // False when pausing is not allowed: the caller answers with an error.
    bool handlePlayPause();
    void handleStop();
    void handleNext();
    void handlePrevious();
    void handleSeek(qint64 offsetMicroseconds);
    void handleSetPosition(const QDBusObjectPath& trackId, qint64 positionMicroseconds);
    void handleSetVolume(double volume);
    void handleRaise();

    void emitPlayerPropertiesChanged(const QVariantMap& changed);
    void emitPropertiesChanged(const char* interface, const QVariantMap& changed);

    QDBusConnection m_connection;
    VeskMprisRootAdaptor* m_rootAdaptor = nullptr;
    VeskMprisPlayerAdaptor* m_playerAdaptor = nullptr;
    bool m_enabled = false;
    QString m_busName;

    std::optional<VeskMprisMetadata> m_metadata;
    VeskMprisPlaybackStatus m_status = VeskMprisPlaybackStatus::Stopped;
    VeskMprisCapabilities m_capabilities;
    double m_volume = 1.0;
    bool m_canRaise = false;
    std::function<qint64()> m_positionProvider;
};

} // namespace vesk
