#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

namespace vesk {

class VeskMprisService;

// org.mpris.MediaPlayer2.Player: the transport methods, the Now Playing
// properties and the Seeked signal. A thin relay: every decision is the
// service's. Rate is always 1.0 (the player has no variable speed; pause is
// told by PlaybackStatus). Volume is the player's own volume, 0 to 1; a
// client's new value reaches the service as a request. LoopStatus and
// Shuffle are not offered.
class VeskMprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    static constexpr const char* kInterface = "org.mpris.MediaPlayer2.Player";
    static constexpr double kRate = 1.0;

    explicit VeskMprisPlayerAdaptor(VeskMprisService* service);

    QString playbackStatus() const;
    double rate() const { return kRate; }
    QVariantMap metadata() const;
    qlonglong position() const;
    double volume() const;
    void setVolume(double volume);
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const;
    bool canPause() const;
    bool canSeek() const;
    bool canControl() const { return true; }

public Q_SLOTS:
    void Next();
    void Previous();
    void Pause();
    void PlayPause(const QDBusMessage& message);
    void Stop();
    void Play();
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
    void OpenUri(const QString& Uri, const QDBusMessage& message);

Q_SIGNALS:
    // Declared for introspection; the service sends it itself, in order with
    // its PropertiesChanged signals.
    void Seeked(qlonglong Position);

private:
    void replyNotSupported(const QDBusMessage& message, const QString& text);

    VeskMprisService* m_service;
};

} // namespace vesk
