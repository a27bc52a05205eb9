#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <stop_token>

namespace vesk {

// One missing queued track to look for.
struct MissingTrackRelinkRequest {
    qsizetype index = 0;
    QString originalPath;
    QString fileNameKey;
    QString parentNameKey;
};

// A file found for a missing track.
struct RelinkedTrack {
    qsizetype index = 0;
    QString originalPath;
    QUrl url;
};

// Looking for moved files by name. Pure; safe on any thread.
namespace MissingTrackRelink {

inline constexpr qsizetype kMaxExaminedEntries = 250'000;
inline constexpr qsizetype kMaxCandidates = 250'000;

// The key two file or folder names match by: trimmed, folded for case,
// accents and width, lower-cased.
QString nameKey(const QString& name);

MissingTrackRelinkRequest request(qsizetype index, const QUrl& url);

// Lower is better: 0 when the candidate's folder has the missing file's
// folder name, 1 when that name is a folder further up, otherwise 2 plus
// the difference in path depth.
qsizetype candidateRank(const QString& candidatePath, const MissingTrackRelinkRequest& request);

// Walks `folder` once (links are not followed, hidden entries skipped, at
// most kMaxExaminedEntries entries examined and kMaxCandidates kept) and
// picks for each request the best file of the same name whose path is not
// in `excludedPaths` (its own old path always may be). Requests for the
// same old path share one file; a file goes to one old path only. Stops
// within one entry or one request once `stop` is requested. With
// `unmatchedForTaken`, counts the requests that found files of their name,
// all of them excluded or taken.
QList<RelinkedTrack> matchMissingTracks(const QString& folder, QList<MissingTrackRelinkRequest> requests,
    QSet<QString> excludedPaths, std::stop_token stop = {}, qsizetype* unmatchedForTaken = nullptr);

} // namespace MissingTrackRelink

} // namespace vesk
