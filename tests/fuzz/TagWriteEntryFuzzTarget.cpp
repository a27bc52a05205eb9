#include "fuzz/FuzzSupport.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskPaths.h"
#include "tags/VeskTagWriteJournal.h"

using namespace vesk;

// The tag writer's journal entry reader on any bytes (the next start reads
// whatever a killed write left). A file it names is absolute and safe, since
// recovery clears hidden copies beside it; an entry written for that file
// names it again, standardized.
int veskFuzzTagWriteEntry(const uint8_t* data, size_t size)
{
    const std::optional<QString> file = VeskTagWriteJournal::entryFile(fuzz::bytes(data, size));
    if (!file)
        return 0;
    fuzz::require(file->startsWith(QLatin1Char('/')) && VeskPaths::isSafeLocalPath(*file),
        "an entry naming an unsafe path was taken");
    const std::optional<QString> reread = VeskTagWriteJournal::entryFile(VeskTagWriteJournal::entryData(*file));
    fuzz::require(reread.has_value(), "an entry written for a file is refused by the reader");
    // A lone surrogate has no UTF-8 form, so only a path that has one can
    // come back unchanged.
    if (QString::fromUtf8(file->toUtf8()) == *file) {
        fuzz::require(*reread == VeskAtomicPersistence::standardizedPath(*file),
            "an entry written for a file names another");
    }
    return 0;
}
