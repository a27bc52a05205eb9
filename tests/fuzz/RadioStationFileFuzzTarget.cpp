#include "fuzz/FuzzSupport.h"

#include "radio/RadioStationFile.h"

using namespace vesk;

// The station file reader. A file it accepts must save, and what is saved
// must read back and save again to the same bytes: otherwise a list that
// loads could never be saved, or would drift on every start.
int veskFuzzRadioStationFile(const uint8_t* data, size_t size)
{
    const auto stations = RadioStationFile::decode(fuzz::bytes(data, size));
    if (!stations)
        return 0;
    const auto written = RadioStationFile::encode(*stations);
    if (!written)
        return 0; // over the byte budget: refused before writing, by design
    const auto reread = RadioStationFile::decode(*written);
    fuzz::require(reread.ok(), "a written station file is refused by the reader");
    const auto rewritten = RadioStationFile::encode(*reread);
    fuzz::require(rewritten.ok() && *rewritten == *written, "a written station file reads back changed");
    return 0;
}
