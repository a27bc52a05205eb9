#pragma once

#include "AudioConversionFormat.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskResult.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace vesk {

// Chooses each source's destination in one folder, in source order: the
// natural name (the source's base name with the kind's extension) when it is
// not yet planned and free or may be overwritten, else the first numbered
// name "base n.ext" (n = 2 ... 10000) that is neither planned nor present.
// The next number to try is remembered per base name, so many sources of one
// name cost one existence test each. A chosen name that is one of the batch's
// sources (by device and inode, links followed, so also through a linked
// folder or another spelling on a case-insensitive volume) is a conflict.
class AudioDestinationPlanner {
public:
    struct Choice {
        QString destination;        // standardized
        bool naturalExists = false;
        bool renamed = false;
        bool conflict = false;      // the destination is a source of the batch
    };

    // `folder` is resolved (links followed) when it exists, so names are
    // compared as the file system sees them.
    AudioDestinationPlanner(const QString& folder, AudioConversionFormat::Kind kind, bool overwrite,
        const QList<QString>& sources);

    const QString& folder() const { return m_folder; }
    // The natural destination of `source` in the folder.
    QString naturalDestination(const QString& source) const;
    // The choice for `source`, or destinationExists when every name is taken.
    // Nothing is planned yet.
    VeskResult<Choice> choose(const QString& source);
    // Records a chosen name as taken by this batch.
    void plan(const Choice& choice);

    // The folder a batch writes into: resolved when it exists, else standardized.
    static QString resolvedFolder(const QString& folder);

private:
    QString m_folder;
    QString m_extension;
    bool m_overwrite;
    QSet<QString> m_planned;
    QHash<QString, int> m_nextSuffix;
    bool isSource(const QString& existing);

    QList<QString> m_sources;
    QList<VeskFileIdentity> m_sourceIdentities;
    std::optional<QSet<QString>> m_sourceEntries; // made when first needed
};

} // namespace vesk
