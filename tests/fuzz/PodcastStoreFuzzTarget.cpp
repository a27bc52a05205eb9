#include "fuzz/FuzzSupport.h"

#include "podcasts/PodcastStoreJsonReader.h"
#include "podcasts/PodcastStoreJsonWriter.h"

using namespace vesk;

// The podcast store file reader. A list it accepts must save and read back
// unchanged, or a list that loads could be lost or altered by its next save.
int veskFuzzPodcastStore(const uint8_t* data, size_t size)
{
    const VeskResult<PodcastStorePayload> payload = PodcastStoreJsonReader::read(fuzz::bytes(data, size));
    if (!payload)
        return 0;
    const VeskResult<QByteArray> written = PodcastStoreJsonWriter::write(*payload);
    fuzz::require(written.ok(), "an accepted podcast list cannot be written");
    const VeskResult<PodcastStorePayload> reread = PodcastStoreJsonReader::read(*written);
    fuzz::require(reread.ok(), "a written podcast list is refused by the reader");
    fuzz::require(*reread == *payload, "a written podcast list reads back changed");
    return 0;
}
