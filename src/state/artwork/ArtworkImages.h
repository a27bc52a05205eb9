#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace vesk {

// A colour taken from artwork, each component in 0...1.
struct ArtworkTint {
    double red = 0;
    double green = 0;
    double blue = 0;
    friend bool operator==(const ArtworkTint&, const ArtworkTint&) = default;
};

// Artwork decoded for display: the thumbnail and its tint.
struct PreparedArtwork {
    std::optional<QImage> image;
    std::optional<ArtworkTint> tint;
};

// The image of `data` (orientation applied) scaled down to at most
// `maxPixelSize` pixels on its longer side, decoded at that size; none for no
// data, undecodable data or a size below 1. Pure; any thread.
std::optional<QImage> makeArtworkThumbnail(const std::optional<QByteArray>& data, int maxPixelSize);

// The weighted mean colour of the image drawn into 24 × 24 premultiplied
// pixels: each pixel weighs its alpha, at least 0.1, so transparent areas
// darken the tint. None for an empty image. Pure; any thread.
std::optional<ArtworkTint> artworkTint(const QImage& image);

// Thumbnail and tint for the current track's artwork (at most 384 pixels).
PreparedArtwork prepareCurrentArtwork(const std::optional<QByteArray>& data);

} // namespace vesk
