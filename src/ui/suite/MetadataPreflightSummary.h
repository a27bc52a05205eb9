#pragma once

#include "tags/VeskMetadataPreflight.h"

#include <QString>

namespace vesk {

// "Ready 2/4 · Unsupported 1 · Unavailable/unsafe 1".
QString preflightCountsLine(const VeskMetadataPreflight& preflight);
// "Writable source data: 12.3 MB", with the note on backup space while
// backups are on.
QString preflightBytesLine(const VeskMetadataPreflight& preflight, bool createTagBackups);
// The operation's result: "Metadata preflight: 2 ready, 2 issue(s)".
QString preflightResultText(const VeskMetadataPreflight& preflight);

} // namespace vesk
