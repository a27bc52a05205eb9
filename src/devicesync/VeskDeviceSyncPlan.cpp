/*
 * Turns library tracks, one after another, into source and destination pairs below one sync root.
 * A track's source is opened for its device and inode, its name is built from the tags and made to
 * fit the target, folders and file take the spelling already on disk, and the result is reserved
 * under the target's comparison key. The reservations and identities gathered on the way decide
 * later names and tell a removal pass what to keep, so the order of calls matters and `keeps`
 * knows only what was planned before it.
 */
#include "VeskDeviceSyncPlan.h"

#include "core/VeskAtomicPersistence.h"
#include "library/LibraryNormalization.h"
#include "library/LibraryTrackRecord.h"
#include "organize/VeskLibraryOrganizer.h"
#include "organize/VeskPathComponent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// A folder that is the file system root already ends in a slash and must not get a second one.
QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

VeskDeviceSyncPlan::VeskDeviceSyncPlan(QString syncRoot, VeskSyncTarget target, VeskDeviceSyncEncoding encoding,
    bool nestedFolders, bool removalPlanned)
    : m_syncRoot(QDir::cleanPath(syncRoot))
    , m_target(target)
    , m_encoding(encoding)
    , m_nestedFolders(nestedFolders)
    , m_removalPlanned(removalPlanned)
{
}

// Cuts by length alone: for the root "/mnt/Vesk Music" (15 characters) the key starts at character
// 16. The caller must pass a path below the root; the root itself gives the key of an empty
// string.
QString VeskDeviceSyncPlan::relativeKey(const QString& path) const
{
    const QString clean = QDir::cleanPath(path);
    const qsizetype prefix = m_syncRoot.size() + (m_syncRoot.endsWith(QLatin1Char('/')) ? 0 : 1);
    return m_target.names.key(clean.size() > prefix ? clean.mid(prefix) : QString());
}

// Each folder is listed once, at its first use, and answered from that listing afterwards, so
// entries created later are not seen. A folder that does not exist yet lists as empty, and names
// in it keep their planned spelling.
QString VeskDeviceSyncPlan::existingSpelling(const QString& folder, const QString& name)
{
    auto it = m_existingNames.find(folder);
    if (it == m_existingNames.end()) {
        QHash<QString, QString> names;
        const QStringList entries = QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString& entry : entries)
            names.insert(m_target.names.key(entry), entry);
        it = m_existingNames.insert(folder, names);
    }
    return it->value(m_target.names.key(name), name);
}

// Without levels, as in the flat layout, the result is the sync root itself.
QString VeskDeviceSyncPlan::spelledFolder(const QStringList& levels)
{
    QString folder = m_syncRoot;
    QString relative;
    for (const QString& level : levels) {
        relative = relative.isEmpty() ? level : relative + QLatin1Char('/') + level;
        const QString key = m_target.names.key(relative);
        auto it = m_folderSpelling.find(key);
        const QString spelled = it != m_folderSpelling.end()
            ? *it
            : joined(folder, existingSpelling(folder, level));
        if (it == m_folderSpelling.end())
            m_folderSpelling.insert(key, spelled);
        folder = spelled;
        // The next key builds on the spelling chosen, not the one asked for: if "ARTIST" exists
        // and the target takes it for "Artist", the album level is looked up as "ARTIST/Album".
        relative = folder.mid(m_syncRoot.size() + 1);
    }
    return folder;
}

QString VeskDeviceSyncPlan::uniqueDestination(const QString& candidate)
{
    const QString path = QDir::cleanPath(candidate);
    const QString key = relativeKey(path);
    if (!m_plannedKeys.contains(key)) {
        m_plannedKeys.insert(key);
        return path;
    }
    const QString folder = QFileInfo(path).path();
    const QFileInfo info(QFileInfo(path).fileName());
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // With "Song.mp3" reserved, the next request gets "Song 2.mp3" and stores 3, where the one
    // after starts. Without the stored number, many tracks of one name would each try all the
    // taken numbers again.
    qint64 n = std::max<qint64>(2, m_nextSuffix.value(key, 2));
    QString chosen;
    for (;; ++n) {
        // A numbered name may exist on the device as well, so its spelling is looked up before its
        // key is tested.
        chosen = joined(folder, existingSpelling(folder, base + QLatin1Char(' ') + QString::number(n) + suffix));
        const QString chosenKey = relativeKey(chosen);
        if (!m_plannedKeys.contains(chosenKey)) {
            m_plannedKeys.insert(chosenKey);
            break;
        }
    }
    m_nextSuffix.insert(key, n + 1);
    return chosen;
}

// Uses `stat`, which follows links, so the identity noted is that of the file a link ends at. A
// source that cannot be reached adds nothing.
void VeskDeviceSyncPlan::noteSourceIdentity(const QString& source)
{
    // What a link there leads to may not be removed either.
    struct stat info {};
    if (::stat(QFile::encodeName(source).constData(), &info) == 0)
        m_sourceIdentities.insert({std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)});
}

// Returns early with the default status, unavailable, wherever no usable source or name is found;
// the status changes only once a destination is settled.
VeskDeviceSyncPlan::Track VeskDeviceSyncPlan::plan(const LibraryTrackRecord& record, qint64 number)
{
    Track track;
    track.source = QDir::cleanPath(record.path);
    if (!track.source.startsWith(QLatin1Char('/')))
        return track;
    std::optional<Identity> identity;
    if (auto opened = VeskAtomicPersistence::openRegularFile(track.source)) {
        struct stat info {};
        // Asking the open descriptor rather than the path makes identity and size belong to the
        // same file, even if the path is replaced meanwhile. An empty file gets no identity and so
        // counts as unavailable.
        if (::fstat(opened->descriptor, &info) == 0 && opened->size >= 1) {
            identity = Identity{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
            track.sourceSize = opened->size;
        }
        ::close(opened->descriptor);
    }
    // Even a source that cannot be synchronized is noted, since it may lie below the sync root,
    // where a removal pass would otherwise delete it.
    if (identity)
        m_sourceIdentities.insert(*identity);
    else
        noteSourceIdentity(track.source);
    // A file an earlier track carries needs no name of its own.
    if (identity) {
        if (const auto earlier = m_plannedSources.constFind(*identity); earlier != m_plannedSources.cend()) {
            track.status = Status::sharedSource;
            track.destination = *earlier;
            return track;
        }
    }

    const VeskTargetNameRules& rules = m_target.names;
    const QString extension = sanitizePathComponent(deviceSyncExtension(m_encoding, track.source), rules);
    const QString artist = sanitizePathComponent(record.artist, rules);
    const QString title = sanitizePathComponent(record.title, rules);
    QStringList folders;
    QString stem;
    if (m_nestedFolders)
        folders = {artist, sanitizePathComponent(record.album, rules)};
    // Tested before the layout, so an image keeps its file name in both layouts, though its
    // folders still come from the tags.
    const bool cueTrack = LibraryNormalization::cueTrackNumber(record.id, record.path).has_value();
    if (cueTrack)
        stem = sanitizePathComponent(QFileInfo(track.source).completeBaseName(), rules);
    else if (m_nestedFolders)
        stem = QString::asprintf("%02lld", static_cast<long long>(number)) + QStringLiteral(" - ") + title;
    else
        stem = artist + QStringLiteral(" - ") + title;
    const QString name = fittedFileName(stem, extension, rules);
    if (name.isEmpty()) {
        track.sourceSize = 0;
        return track;
    }
    const QString folder = spelledFolder(folders);
    const QString candidate = QDir::cleanPath(joined(folder, existingSpelling(folder, name)));
    // Checked before anything is reserved, so a refused track takes no name from later ones. The
    // length is counted in UTF-8 bytes, where "é" takes two.
    if (!VeskLibraryOrganizer::isInsideRoot(candidate, m_syncRoot) || candidate == m_syncRoot
        || candidate.toUtf8().size() > kDestinationPathByteLimit) {
        track.sourceSize = 0;
        return track;
    }

    if (!identity) {
        // Its name stays reserved, so that a removal pass keeps its earlier copy.
        if (m_removalPlanned)
            track.destination = uniqueDestination(candidate);
        return track;
    }
    track.destination = uniqueDestination(candidate);
    // Recorded only on success: when an earlier track of the same file found no name, a later one
    // still tries with its own tags.
    m_plannedSources.insert(*identity, track.destination);
    track.status = Status::planned;
    // A converted image has another name than its sheet gives.
    if (cueTrack && !isConvertingEncoding(m_encoding))
        track.sheets = planSheets(track);
    return track;
}

// Needs the image's final destination, because its folder is where the sheets go. Sheet names pass
// through the same reservations as tracks, so neither can overwrite the other.
QList<VeskDeviceSyncPlan::Track> VeskDeviceSyncPlan::planSheets(const Track& image)
{
    QList<Track> sheets;
    const QString folder = QFileInfo(image.destination).path();
    for (const QString& source : m_cueSheets.takeSheetsNaming(image.source)) {
        Track sheet;
        sheet.source = source;
        if (auto opened = VeskAtomicPersistence::openRegularFile(source)) {
            sheet.sourceSize = opened->size;
            ::close(opened->descriptor);
        }
        // The size stays 0 when the sheet could not be opened, so this skips unreadable and empty
        // sheets alike, before a name is reserved.
        if (sheet.sourceSize < 1)
            continue;
        noteSourceIdentity(source);
        const QString name = existingSpelling(folder, QFileInfo(source).fileName());
        sheet.destination = uniqueDestination(joined(folder, name));
        sheet.status = Status::planned;
        sheets.append(sheet);
    }
    return sheets;
}

// The name protects planned files, whatever spelling the target treats as equal; the identity
// protects a source that itself lies below the sync root under a name nobody planned.
bool VeskDeviceSyncPlan::keeps(const QString& relativePath, std::uint64_t device, std::uint64_t inode) const
{
    return m_plannedKeys.contains(m_target.names.key(relativePath))
        || m_sourceIdentities.contains({device, inode});
}

} // namespace vesk
