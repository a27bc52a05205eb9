#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vesk {

// What the add-feed dialog accepts: the text trimmed, parsed as a URL whose
// scheme is http or https (any case) and whose host is not empty.
namespace PodcastFeedURLEntry {

inline const QString kInvalidMessage = QStringLiteral("Enter a valid HTTP or HTTPS feed URL.");

std::optional<QUrl> acceptedURL(const QString& text);

} // namespace PodcastFeedURLEntry

} // namespace vesk
