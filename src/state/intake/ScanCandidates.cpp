#include "state/intake/ScanCandidates.h"

#include "state/moves/ScanVisibility.h"
#include "state/queue/ScanPathExistence.h"
#include "state/moves/SupportedAudioFiles.h"

#include "core/VeskPaths.h"
#include "core/VeskTaskContext.h"
#include "playlistformats/PlaylistFileEntries.h"
#include "playlistformats/VeskCueSheetParser.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <optional>

namespace vesk::ScanCandidates {

namespace {

// Cancellation is looked at before every 128th track while the AUDIO tracks
// are picked out, and before every 64th while they are built.
constexpr qsizetype kFilterCancellationStride = 128;
constexpr qsizetype kBuildCancellationStride = 64;
constexpr qsizetype kExpectedAudioFilesPerSheet = 4096;

bool isAudioTrack(const VeskCueTrack& track)
{
    return track.type.toUpper() == QLatin1String("AUDIO");
}

// Where a segment ends: where the next kept track of the same file begins
// (its INDEX 01; 0 without one, which the track drops as not after its
// start); nothing for the last track of a file.
std::optional<double> segmentEnd(const QList<const VeskCueTrack*>& kept, qsizetype position)
{
    if (position + 1 >= kept.size())
        return std::nullopt;
    const VeskCueTrack& next = *kept[position + 1];
    if (VeskPaths::standardizedFileURL(next.fileURL) != VeskPaths::standardizedFileURL(kept[position]->fileURL))
        return std::nullopt;
    for (const VeskCueIndex& index : next.indexes) {
        if (index.number == 1)
            return index.seconds();
    }
    return 0.0;
}

// The sheet's AUDIO tracks in order; nothing when the task is cancelled.
std::optional<QList<const VeskCueTrack*>> audioTracks(const VeskCueSheet& sheet)
{
    QList<const VeskCueTrack*> kept;
    for (qsizetype i = 0; i < sheet.tracks.size(); ++i) {
        if (i % kFilterCancellationStride == 0 && VeskTaskContext::isCancelled())
            return std::nullopt;
        if (isAudioTrack(sheet.tracks[i]))
            kept.append(&sheet.tracks[i]);
    }
    return kept;
}

bool isCueSheet(const QString& extension)
{
    return extension == QLatin1String("cue");
}

void coverAudioFiles(const QList<const VeskCueTrack*>& kept, const QString& sheetPath, QueueScanState& state)
{
    for (const VeskCueTrack* track : kept)
        state.coverBySheet(VeskPaths::standardizedPath(track->fileURL), sheetPath);
}

void examineCueSheet(const QString& path, QueueScanState& state)
{
    if (!state.markExpanded(path))
        return;
    // A sheet that cannot be read or parsed is passed over without a word.
    const VeskResult<VeskCueSheet> sheet = VeskCueSheetParser::parse(QUrl::fromLocalFile(path));
    if (!sheet)
        return;
    const std::optional<QList<const VeskCueTrack*>> kept = audioTracks(*sheet);
    if (!kept)
        return;
    coverAudioFiles(*kept, path, state);
    for (qsizetype i = 0; i < kept->size(); ++i) {
        if (VeskTaskContext::isCancelled())
            return;
        state.addSegmentTrack(Track::fromCueTrack(*kept->at(i), segmentEnd(*kept, i)));
    }
}

void examinePlaylist(const QString& path, int depth, QueueScanState& state)
{
    if (depth >= kMaxPlaylistDepth || !state.markExpanded(path))
        return;
    const QStringList entries = playlistFileEntries(path);
    for (const QString& entry : entries) {
        if (state.shouldStop())
            return;
        examine(entry, depth + 1, ScanEntryKind::possibleRegularFile, state);
    }
}

void examineAudioFile(const QString& path, const QString& extension, ScanEntryKind knowledge,
    bool namedByUser, QueueScanState& state)
{
    // A file matched before gives nothing new; looking at it again on disk
    // would only cost time (playlists mostly name files the walk has met).
    if (state.hasMatched(path))
        return;
    // The sheet's tracks already play the whole of it.
    if (!namedByUser && state.isCoveredBySheet(path))
        return;
    const bool audioByName = SupportedAudioFiles::audioExtensions().contains(extension);
    if (!audioByName && !SupportedAudioFiles::isSupportedAudioPath(path))
        return;
    if (VeskTaskContext::isCancelled())
        return;
    // A file found by content is a regular file; one named in a playlist is
    // looked up when its track is built.
    const bool known = knowledge == ScanEntryKind::regularFile || !audioByName;
    state.addAudioFile(path, known ? std::optional<bool>(true) : std::nullopt);
}

} // namespace

void examine(const QString& path, int depth, ScanEntryKind knowledge, QueueScanState& state, bool namedByUser)
{
    if (state.shouldStop() || !VeskPaths::isSafeLocalPath(path))
        return;
    state.countExamined();
    const QString extension = SupportedAudioFiles::lowerCasedExtension(path);
    if (isCueSheet(extension))
        examineCueSheet(path, state);
    else if (SupportedAudioFiles::playlistExtensions().contains(extension))
        examinePlaylist(path, depth, state);
    else
        examineAudioFile(path, extension, knowledge, namedByUser, state);
}

bool passesOverByName(const QString& path)
{
    const QString extension = SupportedAudioFiles::lowerCasedExtension(path);
    return !isCueSheet(extension) && !SupportedAudioFiles::playlistExtensions().contains(extension)
        && SupportedAudioFiles::nameRulesOutAudio(path);
}

void noteSheetsAmong(const QStringList& files, QueueScanState& state)
{
    for (const QString& path : files) {
        if (!isCueSheet(SupportedAudioFiles::lowerCasedExtension(path)) || state.isExpanded(path)
            || !VeskPaths::isSafeLocalPath(path))
            continue;
        if (state.shouldStop())
            return;
        // Read again when the walk reaches the sheet: sheets are small, and
        // a folder of many need not be held in memory meanwhile.
        const VeskResult<VeskCueSheet> sheet = VeskCueSheetParser::parse(QUrl::fromLocalFile(path));
        if (!sheet)
            continue;
        if (const std::optional<QList<const VeskCueTrack*>> kept = audioTracks(*sheet))
            coverAudioFiles(*kept, path, state);
    }
}

void examineSheetsBeside(const QString& path, QueueScanState& state)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return;
    const QString folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
    if (state.markSheetFolderRead(folder)) {
        // The walk's rules: hidden entries and links are left out.
        const QFileInfoList entries = QDir(folder).entryInfoList(
            {QStringLiteral("*.cue")}, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
        QStringList sheets;
        for (const QFileInfo& entry : entries) {
            if (!isHiddenEntryName(entry.fileName()))
                sheets.append(VeskPaths::standardizedPath(QUrl::fromLocalFile(entry.filePath())));
        }
        noteSheetsAmong(sheets, state);
    }
    for (const QString& sheet : state.sheetsCovering(path)) {
        if (state.shouldStop())
            return;
        examine(sheet, 0, ScanEntryKind::regularFile, state);
    }
}

VeskResult<QList<Track>> cueSheetVirtualTracks(const VeskCueSheet& sheet)
{
    if (VeskTaskContext::isCancelled())
        return VeskError::cancelled();
    const std::optional<QList<const VeskCueTrack*>> filtered = audioTracks(sheet);
    if (!filtered || VeskTaskContext::isCancelled())
        return VeskError::cancelled();
    const QList<const VeskCueTrack*>& kept = *filtered;

    QList<Track> tracks;
    tracks.reserve(kept.size());
    QHash<QString, bool> existsByPath;
    existsByPath.reserve(std::min(kept.size(), kExpectedAudioFilesPerSheet));
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (i % kBuildCancellationStride == 0 && VeskTaskContext::isCancelled())
            return VeskError::cancelled();
        const QString path = VeskPaths::standardizedPath(kept[i]->fileURL);
        auto known = existsByPath.constFind(path);
        if (known == existsByPath.cend())
            known = existsByPath.insert(path, scanPathExistence(path).exists);
        tracks.append(Track::fromCueTrack(*kept[i], segmentEnd(kept, i), *known));
    }
    if (VeskTaskContext::isCancelled())
        return VeskError::cancelled();
    return tracks;
}

} // namespace vesk::ScanCandidates
