#include "fuzz/FuzzSupport.h"

#include "library/MusicLibraryJsonReader.h"
#include "library/MusicLibraryJsonWriter.h"

using namespace vesk;

// The library file reader. A document it accepts must save, and the saved
// bytes must read back as the same library: otherwise a library that loads
// could never be saved, or would change on its next start.
int veskFuzzLibraryJson(const uint8_t* data, size_t size)
{
    const VeskResult<MusicLibrarySnapshot> snapshot = MusicLibraryJsonReader::read(fuzz::bytes(data, size));
    if (!snapshot)
        return 0;
    const VeskResult<QByteArray> written = MusicLibraryJsonWriter::write(*snapshot);
    fuzz::require(written.ok(), "an accepted library cannot be written");
    const VeskResult<MusicLibrarySnapshot> reread = MusicLibraryJsonReader::read(*written);
    fuzz::require(reread.ok(), "a written library is refused by the reader");
    fuzz::require(*reread == *snapshot, "a written library reads back changed");
    return 0;
}
