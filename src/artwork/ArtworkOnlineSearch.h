#pragma once

#include "ArtworkSearchOutcome.h"

#include <QUrl>

#include <optional>

namespace vesk {

struct ArtworkSearchCandidate;
class VeskBoundedNetworkSession;

// The network half of an online artwork search: one request to the song
// search, the answer judged, then the images of the matching songs tried.
namespace ArtworkOnlineSearch {

inline constexpr qint64 kMaxResponseBytes = 1'000'000;
inline constexpr int kMaxMatchedResults = 4;
inline constexpr int kMaxDownloadAttempts = 6;
inline const QUrl kDefaultServiceURL = QUrl(QStringLiteral("https://itunes.apple.com"));

// `serviceURL` + "/search" asking for up to 12 songs matching `term`
// (percent-encoded); none when no valid address results.
std::optional<QUrl> searchURL(const QUrl& serviceURL, const QString& term);

// Fetches `url` and judges the answer for `candidate`: `definitiveMissing`
// when no song matches, else the first image of the first four matching
// songs (at most six downloads) that decodes, else `transientFailure`, as are
// a failed request, an answer that does not decode and a cancellation of the
// current task (VeskTaskContext). Blocks; any thread.
ArtworkSearchOutcome run(VeskBoundedNetworkSession& session, const QUrl& url, const ArtworkSearchCandidate& candidate);

} // namespace ArtworkOnlineSearch

} // namespace vesk
