/*
 * Turns playlist lines into local paths, keeping a list for their order beside a set that makes
 * the duplicate check quick.
 */
#include "M3UPlaylistReader.h"

#include "PlaylistReference.h"

#include "core/VeskText.h"

namespace vesk {

M3UPlaylistReader::M3UPlaylistReader(QString folderPath)
    : m_folderPath(std::move(folderPath))
{
    m_entries.reserve(PlaylistReference::kInitialEntryCapacity);
}

bool M3UPlaylistReader::readLine(QStringView line)
{
    // False stops forEachLine, so it is kept for the full list; a skipped line returns true and
    // reading goes on.
    if (m_entries.size() >= PlaylistReference::kMaxEntries)
        return false;
    const QString trimmed = VeskText::trimmed(line.toString());
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) || !PlaylistReference::isWithinLineLimit(trimmed))
        return true;
    const std::optional<QString> path = PlaylistReference::resolve(trimmed, m_folderPath);
    // Compared after resolving, so "a.mp3" and "./a.mp3" count as one file.
    if (!path || m_paths.contains(*path))
        return true;
    m_paths.insert(*path);
    m_entries.append(*path);
    return true;
}

QStringList M3UPlaylistReader::filePaths(QStringView text, const QString& folderPath)
{
    M3UPlaylistReader reader(folderPath);
    PlaylistReference::forEachLine(text, [&](QStringView line) { return reader.readLine(line); });
    return reader.takeEntries();
}

} // namespace vesk
