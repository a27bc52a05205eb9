#pragma once

#include <QDBusAbstractAdaptor>
#include <QStringList>

namespace vesk {

class VeskMprisService;

// org.mpris.MediaPlayer2: who the player is. The player cannot quit on
// request and opens no URIs from the bus, so the answers say so and Quit
// does nothing. Raise shows the main window while the application has one
// (CanRaise says whether it has). A thin relay: every decision is the
// service's.
class VeskMprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    static constexpr const char* kInterface = "org.mpris.MediaPlayer2";

    explicit VeskMprisRootAdaptor(VeskMprisService* service);

    bool canQuit() const { return false; }
    bool canRaise() const;
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const;
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public Q_SLOTS:
    void Raise();
    void Quit() {}

private:
    VeskMprisService* m_service;
};

} // namespace vesk
