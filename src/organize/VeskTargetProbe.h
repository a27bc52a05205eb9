#pragma once

#include "VeskTargetNameRules.h"

#include "core/VeskResult.h"

#include <QString>

namespace vesk {

// What a destination folder's file system does, found by trying it with
// hidden ".vesk-probe-" files that are removed again before the probe
// returns. Used before files are written to a target that may be a stick
// formatted for another system.
struct VeskTargetProbe {
    // "Song.mp3" and "song.mp3" name one file.
    bool caseInsensitive = false;
    // Names with "*<>?| or a trailing dot or blank are refused or changed.
    bool refusesCharacters = false;
    // link(2) works.
    bool hardLinks = false;
    // renameat2(RENAME_NOREPLACE) works.
    bool renameNoReplace = false;
    // The coarsest step in which modification times are kept, in
    // nanoseconds (1 on ext4, 2,000,000,000 on FAT).
    qint64 timeGranularityNanoseconds = 1;

    // The name rules this file system calls for.
    VeskTargetNameRules nameRules() const { return VeskTargetNameRules{caseInsensitive, refusesCharacters}; }

    // Probes the folder open as `folderDescriptor` (display path `path`).
    // Fails only when no probe file can be created there.
    static VeskResult<VeskTargetProbe> probe(int folderDescriptor, const QString& path);
    // The same for the existing folder at `path` (not a link).
    static VeskResult<VeskTargetProbe> probe(const QString& path);
    // Removes the probe files that a probe killed on its way left in the
    // folder at `path`. Only while no probe of that folder is under way.
    static void removeLeftovers(const QString& path);
};

} // namespace vesk
