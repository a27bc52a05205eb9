#pragma once

#include <QString>

namespace vesk {

// Removes the rollback copies (".vesk-replaced-<name>-<UUID>", made while a
// commit replaces a file) in `folder` that stand for an audio file the tag
// writer writes, once that file opens and its audio equals the copy's. A
// write that died just after putting the new file in place never removed its
// copy of the old one; the tag writer never changes audio, so a file whose
// audio is still the copy's needs the copy no more, and beside music no
// other sweep would ever take it. A copy that a live commit holds, one whose
// file is missing or unreadable, and one whose audio differs are left alone.
// Examines at most a few dozen copies per call; never fails.
void removeSettledAudioRollbackCopies(const QString& folder);

} // namespace vesk
