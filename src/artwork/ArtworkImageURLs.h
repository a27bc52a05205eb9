#pragma once

#include <QList>
#include <QUrl>

#include <optional>

namespace vesk {

struct ArtworkSearchResult;

// The image addresses of the search service's answers.

// The address when it may be fetched: http or https, a host, at most 8,192
// bytes. An http address on the store's own domain or a subdomain of it, or
// on a subdomain of its image domain, is switched to https.
std::optional<QUrl> validatedArtworkURL(const std::optional<QUrl>& url);

// The 600-pixel form of a 100- or 60-pixel image address (the size is part of
// the file name); the address itself when it names no such size. Absent when
// the result is not an http(s) address.
std::optional<QUrl> upgradedArtworkURL(const std::optional<QUrl>& url);

// The addresses to try for a result, best first, at most four: the large
// form and the given form of its 100-pixel image, then of its 60-pixel image,
// each address once.
QList<QUrl> artworkURLs(const ArtworkSearchResult& result);

} // namespace vesk
