/*
 * Picks output names for a batch so that no two planned sources share one. A source gets its own
 * base name with the new extension if that is usable, otherwise the first free numbered name.
 * Choosing does not reserve: the caller passes an accepted choice to plan() before choosing again.
 * Sources are remembered by path and file identity, so that overwriting one of them is reported as
 * a conflict.
 */
#include "AudioDestinationPlanner.h"

#include "AudioBatchConverter.h"
#include "AudioSourceFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace vesk {

namespace {

// The last path component with its extension removed, as it is.
QString baseName(const QString& source)
{
    const QString name = QFileInfo(source).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.b.flac" gives "a.b"; a leading dot is not an extension, so ".flac" stays whole.
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

QString AudioDestinationPlanner::resolvedFolder(const QString& folder)
{
    const QString standardized = VeskAtomicPersistence::standardizedPath(folder);
    char* resolved = ::realpath(QFile::encodeName(standardized).constData(), nullptr);
    // realpath fails for a folder that does not exist yet; its standardized path is used then.
    if (!resolved)
        return standardized;
    const QString path = QFile::decodeName(resolved);
    std::free(resolved);
    return path;
}

AudioDestinationPlanner::AudioDestinationPlanner(const QString& folder, AudioConversionFormat::Kind kind,
    bool overwrite, const QList<QString>& sources)
    : m_folder(resolvedFolder(folder))
    , m_extension(AudioConversionFormat::fileExtension(kind))
    , m_overwrite(overwrite)
{
    for (const QString& source : sources) {
        m_sources.append(VeskAtomicPersistence::standardizedPath(source));
        // Sources that can't be examined add no identity, so the two lists may differ in length
        // and must not be matched by index.
        if (std::optional<VeskFileIdentity> identity = followedFileIdentity(VeskAtomicPersistence::standardizedPath(source)))
            m_sourceIdentities.append(*identity);
    }
}

QString AudioDestinationPlanner::naturalDestination(const QString& source) const
{
    return VeskAtomicPersistence::standardizedPath(m_folder + QLatin1Char('/') + baseName(source) + QLatin1Char('.')
        + m_extension);
}

VeskResult<AudioDestinationPlanner::Choice> AudioDestinationPlanner::choose(const QString& source)
{
    Choice choice;
    const QString natural = naturalDestination(source);
    choice.naturalExists = fileExistsAt(natural);
    // A name planned earlier is refused even with overwriting on, or one source's output would
    // replace another's.
    if (!m_planned.contains(natural) && (m_overwrite || !choice.naturalExists)) {
        choice.destination = natural;
        if (choice.naturalExists)
            choice.conflict = natural == VeskAtomicPersistence::standardizedPath(source) || isSource(natural);
        return choice;
    }
    const QString base = baseName(source);
    // Resumes after the last number given for this name, so many equal names don't rescan from 2.
    // If "song.m4a" is taken, "song 2.m4a" is tried and 3 is remembered.
    for (int n = std::max(2, m_nextSuffix.value(natural, 2)); n <= AudioBatchConverter::kMaximumNameSuffix; ++n) {
        const QString candidate = VeskAtomicPersistence::standardizedPath(m_folder + QLatin1Char('/') + base
            + QLatin1Char(' ') + QString::number(n) + QLatin1Char('.') + m_extension);
        // Numbered names skip existing files even with overwriting on.
        if (m_planned.contains(candidate) || fileExistsAt(candidate))
            continue;
        m_nextSuffix.insert(natural, n + 1);
        choice.destination = candidate;
        choice.renamed = true;
        return choice;
    }
    // Puts the start beyond the limit, so later sources with this name fail without searching.
    m_nextSuffix.insert(natural, INT_MAX);
    return AudioBatchConverter::makeConversionError(AudioBatchConverter::ConversionError::destinationExists, natural);
}

bool AudioDestinationPlanner::isSource(const QString& existing)
{
    const std::optional<VeskFileIdentity> identity = followedFileIdentity(existing);
    if (!identity)
        return false;
    if (m_sourceIdentities.contains(*identity))
        return true;
    // Inode numbers alone do not tell on every volume: compare the entries.
    if (!m_sourceEntries)
        m_sourceEntries = onDiskPaths(m_sources);
    // The sources' on-disk names are looked up once, on first need, and reused for later checks.
    const std::optional<QString> entry = onDiskPath(existing);
    return entry && m_sourceEntries->contains(*entry);
}

void AudioDestinationPlanner::plan(const Choice& choice)
{
    m_planned.insert(choice.destination);
}

} // namespace vesk
