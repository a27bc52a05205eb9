#pragma once

#include "VeskTargetNameRules.h"

#include "library/inspect/AlbumTrackNumbers.h"

#include <QString>

#include <stop_token>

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

// The numbers that "{track}" and "{track:02}" take for the first `count`
// records, by the album rule (the tags read where needed): empty when the
// template uses neither. Blocks: call it off the main thread.
AlbumTrackNumbers organizationTrackNumbers(const QList<LibraryTrackRecord>& records, qsizetype count,
    const QString& pattern, std::stop_token stop = {});

} // namespace vesk
