#include "fuzz/FuzzSupport.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskPaths.h"
#include "tags/VeskTagWriteJournal.h"

using namespace vesk;

// The tag writer's journal entry reader on any bytes (the next start reads
// whatever a killed write left). A file or folder it names is absolute and
// safe, since recovery clears hidden copies there; an entry written for that
// file, or a run's line written for that folder, names it again,
// standardized.
int veskFuzzTagWriteEntry(const uint8_t* data, size_t size)
{
    for (const VeskTagWriteTarget& target : VeskTagWriteJournal::entryTargets(fuzz::bytes(data, size))) {
        fuzz::require(target.path.startsWith(QLatin1Char('/')) && VeskPaths::isSafeLocalPath(target.path),
            "an entry naming an unsafe path was taken");
        const QList<VeskTagWriteTarget> reread = VeskTagWriteJournal::entryTargets(target.folder
                ? VeskTagWriteJournal::folderLine(target.path)
                : VeskTagWriteJournal::entryData(target.path));
        fuzz::require(reread.size() == 1, "an entry written for a file or folder is refused by the reader");
        fuzz::require(reread.first().folder == target.folder, "a folder's line reads as a file's, or the reverse");
        // A lone surrogate has no UTF-8 form, so only a path that has one can
        // come back unchanged.
        if (QString::fromUtf8(target.path.toUtf8()) == target.path) {
            fuzz::require(reread.first().path == VeskAtomicPersistence::standardizedPath(target.path),
                "an entry written for a path names another");
        }
    }
    return 0;
}
