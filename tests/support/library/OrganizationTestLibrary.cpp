/*
 * Builds folders of random files with matching library records, and takes stock of what folder
 * trees hold. The census hashes in a Python process, while fileDigest hashes through Qt. Both give
 * SHA-256 as lowercase hex, so a fileDigest result can be looked up directly in a census.
 */
#include "OrganizationTestLibrary.h"

#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>

#include <random>

namespace vesk::test {

OrganizationTestLibrary OrganizationTestLibrary::make(const QString& folder, int count, int minimumBytes,
    int maximumBytes, unsigned seed)
{
    OrganizationTestLibrary library;
    library.folder = folder;
    QDir().mkpath(folder);
    // The seed fixes the generator's sequence, but how uniform_int_distribution maps it to sizes
    // is left to the standard library, so sizes may differ between platforms.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> size(minimumBytes, maximumBytes);
    for (int i = 0; i < count; ++i) {
        QByteArray bytes(size(random), Qt::Uninitialized);
        for (char& byte : bytes)
            byte = static_cast<char>(random());
        const QString path = folder + QStringLiteral("/file%1.mp3").arg(i);
        writeWholeFile(path, bytes);
        LibraryTrackRecord record;
        record.id = path;
        record.path = path;
        // 7 and 13 share no factor, so an artist and album pair returns only after 91 files: file
        // 15 gets Artist 1 and Album 2, and so does file 106.
        record.artist = QStringLiteral("Artist %1").arg(i % 7);
        record.album = QStringLiteral("Album %1").arg(i % 13);
        record.title = QStringLiteral("Title %1").arg(i);
        record.trackNumber = i;
        library.records.append(record);
    }
    return library;
}

QHash<QByteArray, int> digestCensus(const QStringList& folders, const QString& ignored)
{
    const QString script = QStringLiteral(R"(
import hashlib, json, os, sys
prefix = sys.argv[1]
counts = {}
for top in sys.argv[2:]:
    for folder, _, names in os.walk(top):
        for name in names:
            path = os.path.join(folder, name)
            if prefix in name or os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, 'rb') as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            counts[digest] = counts.get(digest, 0) + 1
print(json.dumps(counts))
)");
    QHash<QByteArray, int> counts;
    // `ignored` must not be empty: Python finds an empty string in every name, so nothing would be
    // counted.
    const std::optional<QByteArray> output = runPython(script, QStringList{ignored} + folders);
    if (!output)
        return counts;
    const QJsonObject object = QJsonDocument::fromJson(*output).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        counts.insert(it.key().toLatin1(), it.value().toInt());
    return counts;
}

QByteArray fileDigest(const QString& path)
{
    return QCryptographicHash::hash(readWholeFile(path), QCryptographicHash::Sha256).toHex();
}

QStringList hiddenWorkFiles(const QString& folder)
{
    QStringList found;
    // Without QDir::Hidden, names that begin with a dot would be passed over on Unix.
    QDirIterator it(folder, {QStringLiteral(".vesk-*")}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::CaseSensitive,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

} // namespace vesk::test
