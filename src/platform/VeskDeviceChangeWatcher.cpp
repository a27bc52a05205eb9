/*
 * Turns inotify events on a few folders into a single changed() signal per batch read. Starting
 * opens the inotify instance, ties its descriptor to the event loop through a notifier and adds
 * the watches. Each event is traced back to its folder through the table of watch descriptors,
 * then filtered by folder and name. Folders are watched rather than files, so a file that is
 * replaced or does not exist yet is still noticed.
 */
#include "VeskDeviceChangeWatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vesk {

namespace {

// IN_ATTRIB too: a new device node becomes usable only once its permissions
// are set, which comes after its creation.
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
    | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Events are matched by comparing path text, so each path needs one spelling: "/dev/snd/" becomes
// "/dev/snd", and a relative path is resolved against the current folder at construction.
QString cleanPath(const QString& path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

QString parentOf(const QString& path)
{
    return QFileInfo(path).path();
}

} // namespace

VeskDeviceChangeWatcher::VeskDeviceChangeWatcher(QString deviceFolder, QStringList configFiles, QObject* parent)
    : QObject(parent)
    , m_deviceFolder(cleanPath(deviceFolder))
{
    for (const QString& file : std::as_const(configFiles))
        if (!file.isEmpty())
            m_configFiles.append(cleanPath(file));
}

VeskDeviceChangeWatcher::~VeskDeviceChangeWatcher()
{
    stop();
}

QString VeskDeviceChangeWatcher::defaultDeviceFolder()
{
    return QStringLiteral("/dev/snd");
}

QStringList VeskDeviceChangeWatcher::defaultConfigFiles()
{
    const QString configured = qEnvironmentVariable("ALSA_CONFIG_PATH");
    // The variable holds a list split at colons; empty parts, as in "a::b", are dropped.
    if (!configured.isEmpty())
        return configured.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QStringList files{QStringLiteral("/usr/share/alsa/alsa.conf"), QStringLiteral("/usr/share/alsa/alsa.conf.d"),
        QStringLiteral("/etc/alsa/conf.d"), QStringLiteral("/etc/asound.conf")};
    const QString home = QDir::homePath();
    files.append(home + QStringLiteral("/.asoundrc"));
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty XDG_CONFIG_HOME counts as unset, as the XDG rules ask.
    if (configHome.isEmpty())
        configHome = home + QStringLiteral("/.config");
    files.append(configHome + QStringLiteral("/alsa/asoundrc"));
    return files;
}

bool VeskDeviceChangeWatcher::start()
{
    if (m_inotify.isOpen())
        return true;
    if (m_inotify.open() != 0)
        return false;
    m_notifier = new QSocketNotifier(m_inotify.fd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &VeskDeviceChangeWatcher::readEvents);

    // The device folder's parent tells when the folder itself comes or goes.
    watchFolder(parentOf(m_deviceFolder));
    // Adds nothing when the folder is missing; readEvents() adds the watch once the parent reports
    // it.
    watchFolder(m_deviceFolder);
    m_configFolders.clear();
    for (const QString& file : std::as_const(m_configFiles)) {
        // A folder among the configuration paths gets its own watch, so that any entry in it
        // counts; the parent's watch covers the path itself coming or going.
        if (QFileInfo(file).isDir()) {
            m_configFolders.append(file);
            watchFolder(file);
        }
        watchFolder(parentOf(file));
    }
    return true;
}

void VeskDeviceChangeWatcher::stop()
{
    if (!m_inotify.isOpen())
        return;
    // The notifier goes before the descriptor it listens on is closed.
    delete m_notifier;
    m_notifier = nullptr;
    m_inotify.close();
    // The numbers belong to the closed instance; kept entries would make watchFolder() skip those
    // folders on the next start.
    m_folders.clear();
}

void VeskDeviceChangeWatcher::watchFolder(const QString& folder)
{
    // Several files can share a parent, such as alsa.conf and alsa.conf.d, so a folder already in
    // the table is not added again.
    if (!m_inotify.isOpen() || std::as_const(m_folders).key(folder, -1) >= 0)
        return;
    const int wd = m_inotify.addWatch(QFile::encodeName(folder).constData(), kFolderEvents);
    if (wd >= 0)
        m_folders.insert(wd, folder);
}

bool VeskDeviceChangeWatcher::isRelevant(const QString& folder, const QString& name) const
{
    if (folder == m_deviceFolder) {
        // Control nodes stand for cards; of the PCM nodes only playback ones
        // ("pcmC0D0p") matter.
        return name.startsWith(QLatin1String("controlC"))
            || (name.startsWith(QLatin1String("pcmC")) && name.endsWith(QLatin1Char('p')));
    }
    if (m_configFolders.contains(folder))
        return true;
    // A parent's watch also reports unrelated siblings, so only an exact path counts here.
    const QString path = folder + QLatin1Char('/') + name;
    return path == m_deviceFolder || m_configFiles.contains(path);
}

void VeskDeviceChangeWatcher::readEvents()
{
    bool relevant = false;
    m_inotify.readEvents([&](const InotifyEvent& event) {
        const QString folder = m_folders.value(event.watch);
        // The kernel has dropped this watch. Forgetting it lets watchFolder() add the folder anew
        // when it returns.
        if (event.mask & IN_IGNORED) {
            m_folders.remove(event.watch);
            return;
        }
        // These events concern the watched folder itself and carry no entry name, so they are
        // handled before the name check.
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            relevant = relevant || folder == m_deviceFolder;
            return;
        }
        const QString name = QFile::decodeName(QByteArray(event.name.data(), qsizetype(event.name.size())));
        if (folder.isEmpty() || name.isEmpty() || !isRelevant(folder, name))
            return;
        relevant = true;
        // The device folder appeared: watch its nodes from now on.
        if (folder + QLatin1Char('/') + name == m_deviceFolder && (event.mask & (IN_CREATE | IN_MOVED_TO)))
            watchFolder(m_deviceFolder);
    });
    // Sent after the loop, when the table of watches is up to date.
    if (relevant)
        Q_EMIT changed();
}

} // namespace vesk

#include "moc_VeskDeviceChangeWatcher.cpp"
