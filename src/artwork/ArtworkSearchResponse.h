#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

// One song of the online search's answer, as far as artwork needs it.
struct ArtworkSearchResult {
    static constexpr qsizetype kMaxTextCharacters = 4096;

    std::optional<QString> trackName;
    std::optional<QString> artistName;
    std::optional<QString> collectionName;
    // Absent also when the service gave an address that is not a web address
    // one may fetch (validatedArtworkURL).
    std::optional<QUrl> artworkUrl100;
    std::optional<QUrl> artworkUrl60;
};

// The search service's JSON answer: an object whose "results" holds at most
// kMaxResults songs. Texts are cut to kMaxTextCharacters characters; other
// keys are ignored, and a missing or null key is an absent field. None when
// the body is not such an object, "results" is missing or too long, or a
// field has the wrong type (an address field must hold an address).
namespace ArtworkSearchResponse {

inline constexpr qsizetype kMaxResults = 32;

std::optional<QList<ArtworkSearchResult>> decode(const QByteArray& body);

} // namespace ArtworkSearchResponse

} // namespace vesk
