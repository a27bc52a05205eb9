/*
 * Gathers references in a hash keyed by entry number, then sorts them and drops repeated paths
 * when the list is asked for. Lines may therefore come in any order. A whole text goes through
 * readLine() line by line, and entries() builds the result from what was kept.
 */
#include "PLSPlaylistReader.h"

#include "PlaylistReference.h"

#include "core/VeskText.h"

#include <QSet>

#include <algorithm>

namespace vesk {

PLSPlaylistReader::PLSPlaylistReader(QString folderPath)
    : m_folderPath(std::move(folderPath))
{
    m_pathsByNumber.reserve(PlaylistReference::kInitialEntryCapacity);
}

void PLSPlaylistReader::sortByNumber(QList<NumberedEntry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
        [](const NumberedEntry& a, const NumberedEntry& b) { return a.number < b.number; });
}

std::optional<int> PLSPlaylistReader::entryNumber(QStringView key)
{
    if (!key.startsWith(QLatin1String("file")))
        return std::nullopt;
    // The digits start after the four letters of "file"; the prefix test is case-sensitive, so the
    // caller lower-cases the key first.
    const QStringView digits = key.mid(4);
    if (digits.isEmpty())
        return std::nullopt;
    int number = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        number = number * 10 + (c.unicode() - u'0');
        // Tested after each digit, so the int cannot overflow: the largest value reached is 200000
        // * 10 + 9. "007" gives 7.
        if (number > kMaxEntryNumber)
            return std::nullopt;
    }
    if (number < 1)
        return std::nullopt;
    return number;
}

bool PLSPlaylistReader::readLine(QStringView line)
{
    // Counts numbers taken, not distinct paths, so a file listed twice uses two places.
    if (m_pathsByNumber.size() >= PlaylistReference::kMaxEntries)
        return false;
    const QString trimmed = VeskText::trimmed(line.toString());
    if (!PlaylistReference::isWithinLineLimit(trimmed))
        return true;
    // Splits at the first "=", so "File1=a=b.mp3" keeps "a=b.mp3" as its reference.
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    if (equals < 0)
        return true;
    const std::optional<int> number = entryNumber(VeskText::trimmed(trimmed.left(equals)).toLower());
    // A number is taken only once its reference has resolved, so a later line can still supply a
    // number whose earlier reference was refused.
    if (!number || m_pathsByNumber.contains(*number))
        return true;
    if (const std::optional<QString> path = PlaylistReference::resolve(QStringView(trimmed).mid(equals + 1), m_folderPath))
        m_pathsByNumber.insert(*number, *path);
    return true;
}

QStringList PLSPlaylistReader::entries() const
{
    QList<NumberedEntry> numbered;
    numbered.reserve(m_pathsByNumber.size());
    for (auto it = m_pathsByNumber.cbegin(); it != m_pathsByNumber.cend(); ++it)
        numbered.append({it.key(), it.value()});
    // QHash iterates in no defined order, so playlist order comes from this sort alone.
    sortByNumber(numbered);

    QStringList paths;
    paths.reserve(numbered.size());
    QSet<QString> taken;
    taken.reserve(numbered.size());
    for (const NumberedEntry& entry : numbered) {
        // A path under numbers 2 and 5 stays at 2, the lower one.
        if (taken.contains(entry.path))
            continue;
        taken.insert(entry.path);
        paths.append(entry.path);
    }
    return paths;
}

QStringList PLSPlaylistReader::filePaths(QStringView text, const QString& folderPath)
{
    PLSPlaylistReader reader(folderPath);
    PlaylistReference::forEachLine(text, [&](QStringView line) { return reader.readLine(line); });
    return reader.entries();
}

} // namespace vesk
