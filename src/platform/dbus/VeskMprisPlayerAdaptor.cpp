/*
 * Relays the D-Bus player interface to the service. Property reads fetch the service's current
 * values, and methods call its handle functions, which decide whether to emit a request. A dropped
 * command still returns normally to the caller, except that a refused PlayPause and any OpenUri
 * get a NotSupported error.
 */
#include "VeskMprisPlayerAdaptor.h"

#include "VeskMprisService.h"

#include <QDBusError>

namespace vesk {

// The service is also the Qt parent: QtDBus looks for adaptors among the children of the
// registered object, and the parent deletes this one, so m_service outlives its use here.
VeskMprisPlayerAdaptor::VeskMprisPlayerAdaptor(VeskMprisService* service)
    : QDBusAbstractAdaptor(service)
    , m_service(service)
{
}

QString VeskMprisPlayerAdaptor::playbackStatus() const
{
    return veskMprisPlaybackStatusString(m_service->playbackStatus());
}

QVariantMap VeskMprisPlayerAdaptor::metadata() const { return m_service->metadataMap(); }
qlonglong VeskMprisPlayerAdaptor::position() const { return m_service->position(); }
double VeskMprisPlayerAdaptor::volume() const { return m_service->volume(); }
// Nothing is stored by the write itself; volume() keeps its old value until the service's
// setVolume() is called.
void VeskMprisPlayerAdaptor::setVolume(double volume) { m_service->handleSetVolume(volume); }
bool VeskMprisPlayerAdaptor::canGoNext() const { return m_service->capabilities().canGoNext; }
bool VeskMprisPlayerAdaptor::canGoPrevious() const { return m_service->capabilities().canGoPrevious; }
bool VeskMprisPlayerAdaptor::canPlay() const { return m_service->capabilities().canPlay; }
bool VeskMprisPlayerAdaptor::canPause() const { return m_service->capabilities().canPause; }
bool VeskMprisPlayerAdaptor::canSeek() const { return m_service->capabilities().canSeek; }

void VeskMprisPlayerAdaptor::Next() { m_service->handleNext(); }
void VeskMprisPlayerAdaptor::Previous() { m_service->handlePrevious(); }
void VeskMprisPlayerAdaptor::Pause() { m_service->handlePause(); }
void VeskMprisPlayerAdaptor::Stop() { m_service->handleStop(); }
void VeskMprisPlayerAdaptor::Play() { m_service->handlePlay(); }
void VeskMprisPlayerAdaptor::Seek(qlonglong Offset) { m_service->handleSeek(Offset); }

// QtDBus fills in the trailing QDBusMessage itself; it is not an argument of the D-Bus method.
void VeskMprisPlayerAdaptor::PlayPause(const QDBusMessage& message)
{
    if (!m_service->handlePlayPause())
        replyNotSupported(message, QStringLiteral("Pausing is not possible right now."));
}

void VeskMprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position)
{
    m_service->handleSetPosition(TrackId, Position);
}

void VeskMprisPlayerAdaptor::OpenUri(const QString&, const QDBusMessage& message)
{
    // Opening locations on another program's request is not offered
    // (SupportedUriSchemes is empty).
    replyNotSupported(message, QStringLiteral("Vesk does not open locations from the bus."));
}

void VeskMprisPlayerAdaptor::replyNotSupported(const QDBusMessage& message, const QString& text)
{
    // A direct C++ call may pass a default-constructed message, which has no caller to answer.
    if (message.type() != QDBusMessage::MethodCallMessage)
        return;
    // Replaces the empty reply QtDBus would send.
    message.setDelayedReply(true);
    // Goes out on the connection the service registered its object on.
    m_service->m_connection.send(message.createErrorReply(QDBusError::NotSupported, text));
}

} // namespace vesk

#include "moc_VeskMprisPlayerAdaptor.cpp"
