#pragma once

#include "VeskTargetNameRules.h"

#include <QString>

namespace vesk {

struct LibraryTrackRecord;

// The folder-and-name template of an organization, such as
// "{artist}/{album}/{track:02} - {title}". Its tokens are {artist},
// {albumartist}, {album}, {title}, {genre}, {year}, {disc}, {track} and
// {track:02}; everything else is literal text, and only the template's own
// "/" characters make folders.
inline constexpr auto kDefaultOrganizationPattern = "{artist}/{album}/{track:02} - {title}";

// The relative path (components joined by "/", never empty, never beginning
// or ending with "/") of one record: the first 4096 characters of `pattern`,
// every token replaced by its sanitized value, every piece sanitized again.
QString renderTemplate(const QString& pattern, const LibraryTrackRecord& record,
    const VeskTargetNameRules& rules = {});

} // namespace vesk
