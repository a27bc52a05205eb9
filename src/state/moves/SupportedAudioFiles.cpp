#include "state/moves/SupportedAudioFiles.h"

#include "core/VeskAudioFileExtensions.h"
#include "core/VeskPaths.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QMimeType>

#include <algorithm>

namespace vesk::SupportedAudioFiles {

namespace {

// Playlists that the shared MIME database files under "audio/". They list
// audio; they are not audio themselves.
bool isPlaylistMimeType(const QMimeType& type)
{
    static const QSet<QString> names{QStringLiteral("audio/x-mpegurl"), QStringLiteral("audio/x-scpls"),
        QStringLiteral("audio/x-ms-asx"), QStringLiteral("audio/x-iriver-pla")};
    return names.contains(type.name());
}

bool isAudioMimeType(const QMimeType& type)
{
    if (!type.isValid() || isPlaylistMimeType(type))
        return false;
    if (type.name().startsWith(QLatin1String("audio/")))
        return true;
    const QStringList ancestors = type.allAncestors();
    for (const QString& ancestor : ancestors) {
        if (ancestor.startsWith(QLatin1String("audio/")))
            return true;
    }
    return false;
}

// Whether every type a file of this name can have is something else (a
// picture, a text): that settles it without a look at the disk. The answer
// depends on the name alone; a tree repeats names ("cover.jpg" in every
// album), so each thread keeps recent answers for a few seconds, well within
// the time the database itself waits before it looks for changes on disk.
bool nameRulesOutAudio(const QMimeDatabase& database, const QString& name)
{
    constexpr qsizetype kMaximumKeptNames = 1024;
    constexpr qint64 kKeptMilliseconds = 2000;
    thread_local QHash<QString, bool> known;
    thread_local QElapsedTimer age;
    if (!age.isValid() || age.hasExpired(kKeptMilliseconds)) {
        known.clear();
        age.start();
    }
    if (const auto found = known.constFind(name); found != known.cend())
        return *found;
    const QList<QMimeType> typesByName = database.mimeTypesForFileName(name);
    const bool rulesOut = !typesByName.isEmpty() && std::none_of(typesByName.cbegin(), typesByName.cend(), isAudioMimeType);
    if (known.size() < kMaximumKeptNames)
        known.insert(name, rulesOut);
    return rulesOut;
}

} // namespace

const QSet<QString>& audioExtensions()
{
    return veskAudioFileExtensions();
}

const QSet<QString>& playlistExtensions()
{
    static const QSet<QString> extensions{QStringLiteral("m3u"), QStringLiteral("m3u8"), QStringLiteral("pls")};
    return extensions;
}

QString lowerCasedExtension(QStringView path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QStringView name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot + 1 == name.size())
        return QString();
    return name.mid(dot + 1).toString().toLower();
}

bool hasAudioExtension(QStringView path)
{
    return audioExtensions().contains(lowerCasedExtension(path));
}

bool hasPlaylistExtension(QStringView path)
{
    return playlistExtensions().contains(lowerCasedExtension(path));
}

bool nameRulesOutAudio(const QString& path)
{
    if (hasAudioExtension(path))
        return false;
    static const QMimeDatabase database;
    return nameRulesOutAudio(database, VeskPaths::lastPathComponent(path));
}

bool isSupportedAudioFile(const QUrl& url)
{
    return VeskPaths::isSafeLocalFileURL(url) && isSupportedAudioPath(VeskPaths::path(url));
}

bool isSupportedAudioPath(const QString& path)
{
    if (!VeskPaths::isSafeLocalPath(path))
        return false;
    if (hasAudioExtension(path))
        return true;
    static const QMimeDatabase database;
    if (nameRulesOutAudio(database, VeskPaths::lastPathComponent(path)))
        return false;
    // Only an existing regular file is looked into: folders, FIFOs, sockets
    // and devices are never opened. Content is sniffed only where the name
    // says nothing certain.
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    return isAudioMimeType(database.mimeTypeForFile(info, QMimeDatabase::MatchDefault));
}

} // namespace vesk::SupportedAudioFiles
