#include "LocalCoverArtwork.h"

#include "ArtworkDecodability.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskTaskContext.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace vesk {

const QStringList& localArtworkBaseNames()
{
    static const QStringList names{QStringLiteral("cover"), QStringLiteral("folder"), QStringLiteral("front"),
        QStringLiteral("album"), QStringLiteral("artwork"), QStringLiteral("albumart")};
    return names;
}

const QStringList& localArtworkExtensions()
{
    static const QStringList extensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
        QStringLiteral("heic"), QStringLiteral("tif"), QStringLiteral("tiff")};
    return extensions;
}

namespace {

// The folder's entries whose names are cover names in some letter case,
// keyed by the lower-case name. Only those names are kept, so a folder of
// any size costs one listing and a few strings.
QHash<QString, QStringList> coverNamesInFolder(const QString& folder)
{
    QHash<QString, QStringList> wanted;
    for (const QString& base : localArtworkBaseNames()) {
        for (const QString& extension : localArtworkExtensions())
            wanted.insert(base + QLatin1Char('.') + extension, {});
    }
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString name = entries.nextFileInfo().fileName();
        const auto found = wanted.find(name.toLower());
        if (found != wanted.end())
            found->append(name);
    }
    for (QStringList& names : wanted)
        std::sort(names.begin(), names.end());
    return wanted;
}

} // namespace

std::optional<QByteArray> localCoverArtworkData(const QString& audioPath)
{
    if (VeskTaskContext::isCancelled())
        return std::nullopt;
    const QString folder = QFileInfo(audioPath).path();
    const QHash<QString, QStringList> present = coverNamesInFolder(folder);
    for (const QString& base : localArtworkBaseNames()) {
        for (const QString& extension : localArtworkExtensions()) {
            for (const QString& name : present.value(base + QLatin1Char('.') + extension)) {
                if (VeskTaskContext::isCancelled())
                    return std::nullopt;
                // The bounded read refuses links, non-regular files and sizes
                // outside 1 to the limit before reading a byte.
                const auto bytes = VeskAtomicPersistence::readBoundedFile(folder + QLatin1Char('/') + name, kMaxArtworkBytes);
                if (bytes && isDecodableArtworkData(*bytes))
                    return bytes;
            }
        }
    }
    return std::nullopt;
}

} // namespace vesk
