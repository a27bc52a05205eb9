#pragma once

#include "VeskOrganizationOperation.h"
#include "core/VeskResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace vesk {

// The record of one organization run, kept as a JSON file directly in the
// organization root; the undo reads it back to reverse the run.
struct VeskOrganizationManifest {
    // The most operations one manifest holds, written or read.
    static constexpr qint64 kMaximumOperations = 250'000;
    // The largest manifest file written or read. A full run of 250,000
    // files with long paths needs more than 64 MiB.
    static constexpr qint64 kMaximumFileBytes = 268'435'456;
    // The most created folders one manifest holds, written or read.
    static constexpr qint64 kMaximumCreatedFolders = 1'000'000;

    // When this version of the file was encoded (whole seconds, UTC).
    QDateTime createdAt;
    // The completed operations in the order in which they were done.
    QList<VeskOrganizationOperation> operations;
    // The organization root: always written; a manifest read without it is
    // taken to lie in its root.
    std::optional<QString> organizationRoot;
    // The folders the run made below the root, in the order it made them;
    // an undo removes those that are empty again. Left out when empty.
    QStringList createdFolders;

    // Pretty-printed JSON with sorted keys, the date in ISO 8601 UTC with
    // whole seconds, absent optional fields left out.
    QByteArray encoded() const;

    // "Vesk-Organization-Manifest-" + the run's UUID (upper case) + ".json".
    static QString fileName(const QUuid& runID);
    // Whether `name` is such a name (any case of the UUID's hexadecimal digits).
    static bool isManifestFileName(const QString& name);
    // ".Vesk Organization Backups": the folder in the root that holds one
    // folder of backups per run.
    static QString backupsFolderName();

    friend bool operator==(const VeskOrganizationManifest&, const VeskOrganizationManifest&) = default;
};

} // namespace vesk
