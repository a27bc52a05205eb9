#include "fuzz/FuzzSupport.h"

#include "state/saved/TrackMetadataCacheJsonReader.h"
#include "state/saved/TrackMetadataCacheJsonWriter.h"
#include "state/saved/TrackMetadataCacheStore.h"

using namespace vesk;

// The title cache file reader. A copy it accepts must write back as the same
// entries, and whatever part of it is kept after a merge must be a file the
// reader accepts within the size limit: otherwise a cache that loads would
// change or be lost at its next merge.
int veskFuzzTitleCache(const uint8_t* data, size_t size)
{
    const VeskResult<TrackMetadataCache> entries = TrackMetadataCacheJsonReader::read(fuzz::bytes(data, size));
    if (!entries)
        return 0;
    const VeskResult<TrackMetadataCache> reread
        = TrackMetadataCacheJsonReader::read(TrackMetadataCacheJsonWriter::write(*entries));
    fuzz::require(reread.ok(), "a written title cache is refused by the reader");
    fuzz::require(*reread == *entries, "a written title cache reads back changed");

    TrackMetadataCache kept;
    for (auto it = entries->constBegin(); it != entries->constEnd(); ++it)
        TrackMetadataCacheStore::fold(kept, it.key(), it.value());
    const TrackMetadataCacheStore::Encoding encoding
        = TrackMetadataCacheStore::encodeWithinLimit(TrackMetadataCacheStore::pruned(kept));
    fuzz::require(encoding.bytes.has_value(), "valid title cache entries cannot be written");
    fuzz::require(encoding.bytes->size() <= TrackMetadataCacheStore::kMaximumFileBytes,
        "a written title cache exceeds its size limit");
    const VeskResult<TrackMetadataCache> written = TrackMetadataCacheJsonReader::read(*encoding.bytes);
    fuzz::require(written.ok() && written->size() == encoding.entryCount,
        "a written title cache does not hold the entries it reports");
    for (auto it = written->constBegin(); it != written->constEnd(); ++it)
        fuzz::require(TrackMetadataCacheStore::isValidEntry(it.key(), it.value()),
            "a written title cache holds an entry a load would drop");
    return 0;
}
