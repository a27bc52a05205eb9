#pragma once

#include "library/LibraryTrackRecord.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace vesk::test {

// A folder of audio files with distinct random bytes and the library
// records that describe them ("Artist N" / "Album N" / track N / "Title N").
struct OrganizationTestLibrary {
    QString folder;
    QList<LibraryTrackRecord> records;

    // `count` files of `minimumBytes` to `maximumBytes` bytes in `folder`.
    static OrganizationTestLibrary make(const QString& folder, int count, int minimumBytes = 1024,
        int maximumBytes = 8192, unsigned seed = 1);
};

// SHA-256 (hex) of every regular file below `folder`, as Python's hashlib
// counts them: digest -> number of files holding those bytes. Files whose
// name contains `ignored` are left out.
QHash<QByteArray, int> digestCensus(const QStringList& folders, const QString& ignored);
// SHA-256 (hex) of the file at `path`.
QByteArray fileDigest(const QString& path);
// Paths below `folder`, at any depth, whose name begins with ".vesk-".
QStringList hiddenWorkFiles(const QString& folder);

} // namespace vesk::test
