#pragma once

#include <QString>

#include <optional>
#include <string_view>

namespace vesk::MusicLibraryXmlReader {

// The standardized local path of a "Location": a file URL whose host is
// empty or "localhost", whose decoded path is valid UTF-8 without NUL, at
// most 4,096 bytes and absolute. Anything else names no local file.
std::optional<QString> localPathOfLocation(std::string_view location);

} // namespace vesk::MusicLibraryXmlReader
