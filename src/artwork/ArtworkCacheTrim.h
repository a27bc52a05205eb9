#pragma once

#include <QString>

#include <optional>

namespace vesk {

// Trims a folder of artwork cache entries (regular files named "*.artwork",
// in any letter case; hidden files, links, folders and other names are
// neither counted nor touched) to at most `maxFiles` files and `maxBytes`
// bytes, deleting the least recently modified first (for equal times, the
// greater name first). While listing, the list is cut back to the newest
// `maxFiles` whenever it reaches `listingCutBack` entries. Gives the bytes
// left, or nothing when the folder cannot be listed, the current task is
// cancelled, the total overflows, or a file that the file-count limit
// deletes fails to go (another process took it first, for example).
std::optional<qint64> trimArtworkCacheFolder(const QString& directory, qint64 maxBytes, int maxFiles,
    int listingCutBack);

} // namespace vesk
