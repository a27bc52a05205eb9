#pragma once

#include "VeskDeviceSyncEncoding.h"
#include "VeskSyncTargetProbe.h"

#include "organize/OrganizationCueSheets.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <utility>

namespace vesk {

struct LibraryTrackRecord;

// The working state of one device preview or run: maps each track, in list
// order, to one file below the sync root and remembers every name it
// reserved and every source file it saw. Names are compared as the target
// compares them (canonically composed, case-folded where case does not
// count), and an existing file or folder whose name the target takes for the
// planned one is used under its own spelling.
class VeskDeviceSyncPlan {
public:
    enum class Status {
        // The track's file goes to `destination`.
        planned,
        // No readable non-empty regular source, or no name within the
        // length limits inside the sync root.
        unavailable,
        // An earlier track of the list carries the same audio file (a CUE
        // image); `destination` is where that track's file goes.
        sharedSource,
    };

    struct Track {
        Status status = Status::unavailable;
        QString source;
        QString destination;
        qint64 sourceSize = 0;
        // A copied CUE image's sheets, each planned as a track of its own
        // beside the image.
        QList<Track> sheets;
    };

    VeskDeviceSyncPlan(QString syncRoot, VeskSyncTarget target, VeskDeviceSyncEncoding encoding, bool nestedFolders,
        bool removalPlanned);

    // Plans the next track of the list, numbered `number` in its album
    // (AlbumTrackNumbers; 0 when it has none). A CUE image keeps its own
    // name, which its sheet gives it, as organizing keeps it, and a copied
    // one takes along the sheets beside it that name it.
    Track plan(const LibraryTrackRecord& record, qint64 number);

    // Reserves `candidate` (an absolute path below the sync root), or the
    // first "base N.ext" (N from 2, remembered per candidate) that no earlier
    // reservation took, and returns the reserved path.
    QString uniqueDestination(const QString& candidate);

    // Whether the file `relativePath` below the sync root with identity
    // (device, inode) must stay in a removal pass: it is a reserved name, or
    // it is the source file of a track.
    bool keeps(const QString& relativePath, std::uint64_t device, std::uint64_t inode) const;

    // Whether (device, inode) is the file of a track's source (or what a
    // source link leads to).
    bool isSource(std::uint64_t device, std::uint64_t inode) const
    {
        return m_sourceIdentities.contains({device, inode});
    }

    const QString& syncRoot() const { return m_syncRoot; }
    const VeskSyncTarget& target() const { return m_target; }

private:
    using Identity = std::pair<std::uint64_t, std::uint64_t>;

    QString relativeKey(const QString& path) const;
    // The spelling of `name` in the folder `folder` (absolute): the existing
    // entry the target takes for it, else `name`.
    QString existingSpelling(const QString& folder, const QString& name);
    // `folder` below the sync root with each level spelled as planned or
    // as it exists.
    QString spelledFolder(const QStringList& levels);
    // The sheets beside `track`'s source that name it, planned beside its
    // destination under their own names.
    QList<Track> planSheets(const Track& track);
    void noteSourceIdentity(const QString& source);

    QString m_syncRoot;
    VeskSyncTarget m_target;
    VeskDeviceSyncEncoding m_encoding;
    bool m_nestedFolders;
    bool m_removalPlanned;

    QSet<QString> m_plannedKeys;
    QHash<QString, qint64> m_nextSuffix;
    QHash<QString, QString> m_folderSpelling;
    QHash<QString, QHash<QString, QString>> m_existingNames;
    QSet<Identity> m_sourceIdentities;
    // Where each planned source goes.
    QHash<Identity, QString> m_plannedSources;
    OrganizationCueSheets m_cueSheets;
};

} // namespace vesk
