#pragma once

#include "VeskSourceFile.h"
#include "VeskTagPayload.h"

#include "core/VeskResult.h"

#include <QString>
#include <QStringList>

namespace vesk {

// Writes `payload` into an MP4 (m4a, mp4, mov), WAV, AIFF or CAF file. The
// file is copied to a hidden ".vesk-export-<UUID>.<ext>" sibling, the copy's
// items of the fields the payload sets are replaced, and the copy is
// committed over the file only when its audio packets equal the original's
// and every other item has survived (otherwise exportFailed). Returns the
// payload fields that the format cannot hold and that were therefore not
// written. A year and comment that the library reads back from the file
// unchanged stay as they are (see withoutUnchangedValues), and so does every
// field whose items, entries or chunks say already what the write would make
// them say (a WAVE file read by its INFO list: what the list says; a value
// its ID3 chunk holds: what that chunk says, whatever its INFO list or text
// chunks say of it, as the library reads it there); a write that then sets
// nothing leaves the file untouched, copied or backed up never. What is written goes into the forms the file holds: a WAVE file
// without ID3 frames has its INFO list edited (the fields set written in
// UTF-8, the others kept byte for byte, whatever encoding their tool used;
// a field that is not UTF-8 reads as Windows-1252), and an AIFF file its text
// chunks, gaining an ID3 chunk only for a value those cannot hold; a value
// its list or text chunks hold and its ID3 chunk does not (a chunk holding
// a cover alone, say) is compared and written there alone, and so is a new
// value the list can take while the ID3 chunk holds no values; an ID3
// comment kept as a user text "comment" is edited there. `beforeReplacing`
// runs once the verified copy is ready, right before it replaces the file;
// its failure is returned and leaves the file as it was.
VeskResult<QStringList> writeContainerTags(
    const QString& path, const VeskTagPayload& payload, const VeskBeforeReplacing& beforeReplacing = {});

// Whether `extension` (lower case) is one of the container formats above.
bool isContainerExtension(const QString& extension);

} // namespace vesk
