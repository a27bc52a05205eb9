/*
 * Publishes the player's state on the session bus as an MPRIS object and turns the desktop's
 * commands into Qt signals. The application pushes state in through the setters, which store a
 * changed value and announce it while the service is enabled. Commands arrive through the two
 * adaptors at the handle functions, which drop what cannot apply and emit a request signal for the
 * rest. A handle function never changes the stored state itself: the new state shows on the bus
 * only once it comes back through a setter.
 */
#include "VeskMprisService.h"

#include "VeskMprisPlayerAdaptor.h"
#include "VeskMprisRootAdaptor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

const char* const kPropertiesInterface = "org.freedesktop.DBus.Properties";

// Volume as MPRIS carries it: a negative value counts as 0; the player has
// no gain above its full volume, so more than 1 counts as 1.
std::optional<double> clampedVolume(double volume)
{
    // std::clamp would return NaN unchanged, and since NaN never equals itself, setVolume() would
    // announce a change on every call.
    if (std::isnan(volume))
        return std::nullopt;
    return std::clamp(volume, 0.0, 1.0);
}

} // namespace

VeskMprisService::VeskMprisService(QObject* parent)
    : VeskMprisService(QDBusConnection::sessionBus(), parent)
{
}

// The adaptors are children of the service, so they exist before enable() exports them and are
// deleted with it.
VeskMprisService::VeskMprisService(const QDBusConnection& connection, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_rootAdaptor(new VeskMprisRootAdaptor(this))
    , m_playerAdaptor(new VeskMprisPlayerAdaptor(this))
{
}

VeskMprisService::~VeskMprisService()
{
    // The bus connection may live on, and would keep the name if it were not released here.
    disable();
}

VeskStatus VeskMprisService::enable()
{
    if (m_enabled)
        return {};
    if (!m_connection.isConnected()) {
        return VeskError::generic(QStringLiteral(
            "The session bus is not available, so media keys and the desktop's playback controls cannot reach Vesk."));
    }
    const QString path = QString::fromLatin1(kObjectPath);
    // Exports only the adaptor children, not the service's own signals and slots.
    if (!m_connection.registerObject(path, this, QDBusConnection::ExportAdaptors)) {
        return VeskError::generic(QStringLiteral(
            "The media controls could not be offered on the session bus because their object is already in use."));
    }
    // The object is in place before the name appears, so a client that sees
    // the name can query it at once.
    QString name = QString::fromLatin1(kBusName);
    if (!m_connection.registerService(name)) {
        // MPRIS lets further instances add a unique suffix to the name: process 4321 tries the
        // base name followed by ".instance4321".
        name += QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
        if (!m_connection.registerService(name)) {
            // Undoes the export, so a failed enable() leaves nothing behind and can be tried
            // again.
            m_connection.unregisterObject(path);
            return VeskError::generic(QStringLiteral(
                "The media controls could not be offered on the session bus because their name is taken."));
        }
    }
    // Kept because disable() must release the name actually obtained, with or without the suffix.
    m_busName = name;
    m_enabled = true;
    return {};
}

void VeskMprisService::disable()
{
    if (!m_enabled)
        return;
    // The name goes before the object, so a client never sees a name that answers nothing.
    m_connection.unregisterService(m_busName);
    m_connection.unregisterObject(QString::fromLatin1(kObjectPath));
    m_busName.clear();
    m_enabled = false;
}

void VeskMprisService::setMetadata(const VeskMprisMetadata& metadata)
{
    // An empty optional differs from any value, so the first track is announced even if its fields
    // are all defaults.
    if (m_metadata == metadata)
        return;
    m_metadata = metadata;
    // metadataMap() reads m_metadata, so the new value has to be stored first. Metadata is a
    // single property, so the whole map is sent even when one field changed.
    emitPlayerPropertiesChanged({{QStringLiteral("Metadata"), metadataMap()}});
}

void VeskMprisService::clearMetadata()
{
    if (!m_metadata)
        return;
    m_metadata.reset();
    // With no track the map is empty, which tells clients to clear what they show.
    emitPlayerPropertiesChanged({{QStringLiteral("Metadata"), metadataMap()}});
}

void VeskMprisService::setPlaybackStatus(VeskMprisPlaybackStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    emitPlayerPropertiesChanged(
        {{QStringLiteral("PlaybackStatus"), veskMprisPlaybackStatusString(status)}});
}

// Collects the differences into one signal. If only canSeek goes from false to true, clients
// receive just CanSeek = true.
void VeskMprisService::setCapabilities(const VeskMprisCapabilities& capabilities)
{
    QVariantMap changed;
    const auto note = [&](const char* name, bool before, bool after) {
        if (before != after)
            changed.insert(QString::fromLatin1(name), after);
    };
    note("CanGoNext", m_capabilities.canGoNext, capabilities.canGoNext);
    note("CanGoPrevious", m_capabilities.canGoPrevious, capabilities.canGoPrevious);
    note("CanPlay", m_capabilities.canPlay, capabilities.canPlay);
    note("CanPause", m_capabilities.canPause, capabilities.canPause);
    note("CanSeek", m_capabilities.canSeek, capabilities.canSeek);
    // Stored before the signal, so a client that reads the properties in response gets the new
    // values.
    m_capabilities = capabilities;
    if (!changed.isEmpty())
        emitPlayerPropertiesChanged(changed);
}

void VeskMprisService::setVolume(double volume)
{
    const std::optional<double> clamped = clampedVolume(volume);
    // Compared after clamping: at volume 1.0, a new value of 1.5 becomes 1.0 and sends nothing.
    if (!clamped || *clamped == m_volume)
        return;
    m_volume = *clamped;
    emitPlayerPropertiesChanged({{QStringLiteral("Volume"), m_volume}});
}

void VeskMprisService::setCanRaise(bool canRaise)
{
    if (m_canRaise == canRaise)
        return;
    m_canRaise = canRaise;
    emitPropertiesChanged(VeskMprisRootAdaptor::kInterface, {{QStringLiteral("CanRaise"), canRaise}});
}

void VeskMprisService::setPositionProvider(std::function<qint64()> provider)
{
    // Sends no signal: clients read Position when they need it and learn of jumps through Seeked.
    m_positionProvider = std::move(provider);
}

void VeskMprisService::notifySeeked(qint64 positionMicroseconds)
{
    if (!m_enabled)
        return;
    // Sent directly like PropertiesChanged rather than relayed through the
    // adaptor's signal, which Qt queues to its bus thread: that way every
    // signal of the service leaves in the order it was made, and a Seeked of
    // one track never arrives after the Metadata of the next.
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
        QString::fromLatin1(VeskMprisPlayerAdaptor::kInterface), QStringLiteral("Seeked"));
    // Negative positions become 0, as in position(), so the signal and the property agree.
    signal << qlonglong(std::max<qint64>(positionMicroseconds, 0));
    m_connection.send(signal);
}

QVariantMap VeskMprisService::metadataMap() const
{
    if (!m_metadata)
        return {};
    QVariantMap map{
        {QStringLiteral("mpris:trackid"),
            QVariant::fromValue(QDBusObjectPath(veskMprisTrackObjectPath(m_metadata->trackIdentity)))},
        {QStringLiteral("xesam:title"), m_metadata->title},
        {QStringLiteral("xesam:artist"), QStringList{QString::fromLatin1(kArtist)}},
    };
    // The explicit qlonglong gives the D-Bus type "x", a signed 64-bit integer, which MPRIS
    // expects for the length.
    if (m_metadata->lengthMicroseconds > 0)
        map.insert(QStringLiteral("mpris:length"), QVariant::fromValue<qlonglong>(m_metadata->lengthMicroseconds));
    const QUrl& art = m_metadata->artUrl;
    if (art.isValid() && art.isLocalFile() && art.host().isEmpty() && !art.path().isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), QString::fromUtf8(art.toEncoded(QUrl::FullyEncoded)));
    return map;
}

qint64 VeskMprisService::position() const
{
    if (!m_positionProvider)
        return 0;
    // The provider is called on every read, so it has to be quick and stay callable until it is
    // replaced.
    return std::max<qint64>(m_positionProvider(), 0);
}

void VeskMprisService::handlePlay()
{
    if (m_capabilities.canPlay)
        Q_EMIT playRequested();
}

void VeskMprisService::handlePause()
{
    if (m_capabilities.canPause)
        Q_EMIT pauseRequested();
}

bool VeskMprisService::handlePlayPause()
{
    // MPRIS ties PlayPause to canPause even when playback is paused. The false result makes the
    // adaptor answer with an error.
    if (!m_capabilities.canPause)
        return false;
    Q_EMIT playPauseRequested();
    return true;
}

void VeskMprisService::handleStop()
{
    // Stop has no capability flag, so the request always goes out.
    Q_EMIT stopRequested();
}

void VeskMprisService::handleNext()
{
    if (m_capabilities.canGoNext)
        Q_EMIT nextRequested();
}

void VeskMprisService::handlePrevious()
{
    if (m_capabilities.canGoPrevious)
        Q_EMIT previousRequested();
}

void VeskMprisService::handleSeek(qint64 offsetMicroseconds)
{
    // The offset is relative and may be negative or reach past the end; it is passed on without a
    // check against the length.
    if (m_capabilities.canSeek && m_metadata)
        Q_EMIT seekRequested(offsetMicroseconds);
}

void VeskMprisService::handleSetPosition(const QDBusObjectPath& trackId, qint64 positionMicroseconds)
{
    // A request names the track it was meant for; one that arrives after the
    // track changed, or that points outside the track, is dropped.
    if (!m_capabilities.canSeek || !m_metadata)
        return;
    // The bus carries only the hashed path, so the current identity is hashed again for the
    // comparison.
    if (trackId.path() != veskMprisTrackObjectPath(m_metadata->trackIdentity))
        return;
    const qint64 length = m_metadata->lengthMicroseconds;
    // Both ends are allowed: with a length of 180000000, position 180000000 passes and 180000001
    // is dropped. An unknown length rejects every position.
    if (length <= 0 || positionMicroseconds < 0 || positionMicroseconds > length)
        return;
    // The identity goes along so that the receiver can tell which track the position belongs to.
    Q_EMIT setPositionRequested(m_metadata->trackIdentity, positionMicroseconds);
}

void VeskMprisService::handleSetVolume(double volume)
{
    // NaN is dropped; other values are clamped first, so a request for 1.7 is emitted as 1.0.
    if (const std::optional<double> clamped = clampedVolume(volume))
        Q_EMIT volumeRequested(*clamped);
}

void VeskMprisService::handleRaise()
{
    if (m_canRaise)
        Q_EMIT raiseRequested();
}

void VeskMprisService::emitPlayerPropertiesChanged(const QVariantMap& changed)
{
    emitPropertiesChanged(VeskMprisPlayerAdaptor::kInterface, changed);
}

void VeskMprisService::emitPropertiesChanged(const char* interface, const QVariantMap& changed)
{
    // Setters work before enable() too: the value is stored without a signal, and clients read it
    // once the object is exported.
    if (!m_enabled)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
        QString::fromLatin1(kPropertiesInterface), QStringLiteral("PropertiesChanged"));
    // The last argument lists properties that changed without their values; it is empty because
    // the new values are sent.
    signal << QString::fromLatin1(interface) << changed << QStringList();
    m_connection.send(signal);
}

} // namespace vesk

#include "moc_VeskMprisService.cpp"
