#pragma once

#include <QString>

namespace vesk {

// What a destination file system makes of names. Found by reading only: the
// file system's type and a case-flipped lookup of a name that exists.
struct VeskTargetNameRules {
    // "Song.mp3" and "song.mp3" name one file.
    bool caseInsensitive = false;
    // The file system refuses the characters "*<>?| and names ending in a
    // dot or a blank (FAT, exFAT, NTFS).
    bool refusesCharacters = false;

    // The rules of the file system holding the folder `root`, which must
    // exist. Nothing is written.
    static VeskTargetNameRules probe(const QString& root);

    // The key under which two names are the same name on this target: the
    // canonical composition, case-folded where case does not count.
    QString key(const QString& name) const;

    friend bool operator==(const VeskTargetNameRules&, const VeskTargetNameRules&) = default;
};

} // namespace vesk
