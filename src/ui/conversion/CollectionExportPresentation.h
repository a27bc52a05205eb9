#pragma once

#include "conversion/LibraryCollectionExportPreview.h"
#include "conversion/LibraryCollectionExportReport.h"
#include "library/SavedPlaylist.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// What the collection export window shows, as pure functions of its state.
namespace CollectionExportPresentation {

inline constexpr int kListedFailures = 8;

// Manual playlists, and smart ones too when they are included.
qsizetype exportablePlaylistCount(const QList<SavedPlaylist>& playlists, bool includeSmartPlaylists);
// Counts every playlist, smart ones whatever the option says.
QString availableLine(qsizetype playlistCount, qsizetype trackCount);
QString optionsCaption(bool copyAudioFiles);

QString previewHeadline(const LibraryCollectionExportPreview& preview);
QString previewDetailLine(const LibraryCollectionExportPreview& preview, bool copyAudioFiles);
// Only when the preview has examples.
std::optional<QString> plannedLine(const LibraryCollectionExportPreview& preview);
QString previewFailedLine(const QString& errorText);

QString progressLine(const QString& currentName);

QString reportHeadline(const LibraryCollectionExportReport& report);
// The first eight failures.
QList<QString> failureLines(const LibraryCollectionExportReport& report);
// What a snapshot that could not be taken leaves: zero counts and its reason.
LibraryCollectionExportReport failedReport(const QString& errorText);

QString captionText();

bool mayStart(bool hasDestination, qsizetype exportablePlaylists);

} // namespace CollectionExportPresentation

} // namespace vesk
