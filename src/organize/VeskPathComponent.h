#pragma once

#include "VeskTargetNameRules.h"

#include <QString>

namespace vesk {

// Longest folder or file name component the organizer makes, in UTF-16 units
// and in UTF-8 bytes; a file name with its extension and a conflict suffix
// stays within the 255 bytes Linux file systems allow.
inline constexpr qsizetype kPathComponentUTF16Limit = 180;
inline constexpr qsizetype kPathComponentUTF8Limit = 200;
inline constexpr qsizetype kFileNameByteLimit = 255;
// Room kept in a file name for the longest conflict suffix ("-" and a UUID).
inline constexpr qsizetype kConflictSuffixReserve = 37;
// Longest destination path, in UTF-8 bytes.
inline constexpr qsizetype kDestinationPathByteLimit = 4096;

// One safe, non-empty path component made of any text: canonically composed;
// "/", ":", "\" and control and format characters become "-"; blanks trimmed
// from both ends; where the target refuses them, "*<>?| become "-" and
// trailing dots and blanks go; empty, "." and ".." give "Unknown"; cut at a
// character boundary to 180 UTF-16 units and 200 UTF-8 bytes.
QString sanitizePathComponent(const QString& text, const VeskTargetNameRules& rules = {});

// The longest prefix of whole user-perceived characters of `text` within
// both limits (UTF-16 units and UTF-8 bytes).
QString truncatedToCharacterLimits(const QString& text, qsizetype utf16Limit, qsizetype utf8Limit);

// The file name `stem` + "." + `extension` (no dot when the extension is
// empty), the stem cut at a character boundary so that the name with the
// conflict reserve fits 255 bytes. Empty when even one character does not
// fit beside the extension.
QString fittedFileName(const QString& stem, const QString& extension, const VeskTargetNameRules& rules = {});

} // namespace vesk
