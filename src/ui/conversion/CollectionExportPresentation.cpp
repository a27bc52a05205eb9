/*
 * Turns the counts, previews and reports of a collection export into the sentences its window
 * shows, and decides whether an export may start. No state is kept between calls. A failure before
 * the export is wrapped in a report of its own, so the same functions can show it as a finished
 * run.
 */
#include "ui/conversion/CollectionExportPresentation.h"

#include "ui/conversion/AudioConversionPresentation.h"

#include <QStringList>

namespace vesk::CollectionExportPresentation {

namespace {
// Joins the examples in plannedLine only; the headlines spell the same dot out in their literals,
// so a change here does not reach them.
const QString kSeparator = QStringLiteral(" \u00b7 ");

QString plural(qsizetype count)
{
    // Zero takes the plural as well: "0 playlists", "1 playlist", "2 playlists".
    return count == 1 ? QString() : QStringLiteral("s");
}
} // namespace

qsizetype exportablePlaylistCount(const QList<SavedPlaylist>& playlists, bool includeSmartPlaylists)
{
    if (includeSmartPlaylists)
        return playlists.size();
    return std::count_if(playlists.begin(), playlists.end(),
        [](const SavedPlaylist& playlist) { return playlist.kind == SavedPlaylistKind::manual; });
}

QString availableLine(qsizetype playlistCount, qsizetype trackCount)
{
    // One call fills all four markers, and an empty plural is a valid value: 1 and 12 give
    // "Available: 1 playlist, 12 library tracks".
    return QStringLiteral("Available: %1 playlist%2, %3 library track%4")
        .arg(QString::number(playlistCount), plural(playlistCount), QString::number(trackCount), plural(trackCount));
}

QString optionsCaption(bool copyAudioFiles)
{
    return copyAudioFiles
        ? QStringLiteral("Each unique available file is copied once to Media/Artist/Album. Exported M3U8 playlists "
                         "use relative paths and remain portable with the Media folder.")
        : QStringLiteral("M3U8 playlists reference the original absolute file paths. No audio file is copied or "
                         "modified.");
}

QString previewHeadline(const LibraryCollectionExportPreview& p)
{
    // Each arg call fills the lowest marker left, so the calls must follow the order of the
    // markers.
    return QStringLiteral("Playlists: %1 \u00b7 Track references: %2 \u00b7 Available unique files: %3 \u00b7 "
                          "Missing: %4")
        .arg(p.playlistCount)
        .arg(p.trackReferences)
        .arg(p.uniqueAvailableFiles)
        .arg(p.missingFiles);
}

QString previewDetailLine(const LibraryCollectionExportPreview& p, bool copyAudioFiles)
{
    // Size and media renames matter only when files are copied; otherwise they are left out,
    // whatever the preview holds.
    if (copyAudioFiles) {
        return QStringLiteral("Audio to copy: %1 \u00b7 Playlist renames: %2 \u00b7 Media renames: %3")
            .arg(AudioConversionPresentation::byteCountText(p.sourceBytes))
            .arg(p.playlistRenameCount)
            .arg(p.mediaRenameCount);
    }
    return QStringLiteral("Playlist renames: %1. Audio files remain in place and playlists use absolute paths.")
        .arg(p.playlistRenameCount);
}

std::optional<QString> plannedLine(const LibraryCollectionExportPreview& p)
{
    // Without this check an empty list would show the bare label.
    if (p.destinationExamples.isEmpty())
        return std::nullopt;
    return QStringLiteral("Planned playlists: ") + QStringList(p.destinationExamples).join(kSeparator);
}

QString previewFailedLine(const QString& errorText)
{
    return QStringLiteral("Preview failed: ") + errorText;
}

QString progressLine(const QString& currentName)
{
    // An empty name counts as the closing phase, so it gives the finishing text even before a
    // first name has arrived.
    return currentName.isEmpty() ? QStringLiteral("Finishing export\u2026") : currentName;
}

QString reportHeadline(const LibraryCollectionExportReport& r)
{
    return QStringLiteral("Playlists: %1 \u00b7 Copied files: %2 \u00b7 Missing files: %3")
        .arg(r.exportedPlaylists)
        .arg(r.copiedFiles)
        .arg(r.skippedFiles);
}

QList<QString> failureLines(const LibraryCollectionExportReport& report)
{
    // A shorter list comes back whole: 3 failures give 3 lines, 12 give the first 8 with no hint
    // of the other 4.
    return report.failures.mid(0, kListedFailures);
}

LibraryCollectionExportReport failedReport(const QString& errorText)
{
    LibraryCollectionExportReport report;
    // As the only failure, the reason comes out of failureLines like any other.
    report.failures.append(errorText);
    return report;
}

QString captionText()
{
    return QStringLiteral("Playlist folders are reproduced as folders on disk. Existing destination files are never "
                          "overwritten.");
}

bool mayStart(bool hasDestination, qsizetype exportablePlaylists)
{
    // The count should follow the current smart playlist option: with smart playlists alone and
    // the option off it is 0, and nothing starts.
    return hasDestination && exportablePlaylists > 0;
}

} // namespace vesk::CollectionExportPresentation
