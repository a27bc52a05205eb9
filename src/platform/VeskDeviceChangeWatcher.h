#pragma once

#include "platform/inotify/InotifyInstance.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

namespace vesk {

// Reports when sound devices or ALSA's configuration may have changed: a
// card's control node or a playback PCM node appearing in or going from the
// device folder (/dev/snd, which itself may come and go with the first and
// last card), and a configuration file being written, replaced or removed.
// Nothing is passed: listeners read the whole state again. Several changes
// that arrive together give one signal.
//
// Built on inotify. Signals are emitted on the thread the watcher lives on,
// which must run a Qt event loop.
class VeskDeviceChangeWatcher : public QObject {
    Q_OBJECT
public:
    VeskDeviceChangeWatcher(QString deviceFolder, QStringList configFiles, QObject* parent = nullptr);
    ~VeskDeviceChangeWatcher() override;

    // "/dev/snd".
    static QString defaultDeviceFolder();
    // The files ALSA reads its configuration from: those in ALSA_CONFIG_PATH
    // when set, else alsa.conf, its conf.d folders, /etc/asound.conf and the
    // user's files.
    static QStringList defaultConfigFiles();

    // Starts watching; false when inotify is unavailable. Folders that do
    // not exist yet are watched for through their parent.
    bool start();
    void stop();
    bool isActive() const { return m_inotify.isOpen(); }

Q_SIGNALS:
    void changed();

private:
    void readEvents();
    void watchFolder(const QString& folder);
    bool isRelevant(const QString& folder, const QString& name) const;

    QString m_deviceFolder;
    QStringList m_configFiles;
    QStringList m_configFolders;
    InotifyInstance m_inotify;
    QSocketNotifier* m_notifier = nullptr;
    QHash<int, QString> m_folders; // watch descriptor -> watched folder
};

} // namespace vesk
