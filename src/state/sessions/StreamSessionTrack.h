#pragma once

#include "core/Track.h"

#include <QString>
#include <QUrl>

namespace vesk {

// The one queue track of a stream session (a radio station, a podcast
// episode), shown and played like any queued track.
namespace StreamSessionTrack {

inline constexpr qsizetype kMaximumIdCharacters = 8192;
inline constexpr qsizetype kMaximumSubtitleCharacters = 4096;

// `name` with its white space collapsed and trimmed; when nothing is left,
// the host of `playedURL`, or "Internet Radio" without one; at most 4096
// characters.
QString displayTitle(const QString& name, const QUrl& playedURL);

// The track that plays `playedURL`: its id the first 8192 characters of the
// address, its title displayTitle(name), its subtitle the first 4096
// characters of `subtitle`, its artwork search term from the title; always
// available, never a segment.
Track make(const QUrl& playedURL, const QString& name, const QString& subtitle);

} // namespace StreamSessionTrack

} // namespace vesk
