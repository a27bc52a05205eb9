#include "fuzz/FuzzSupport.h"

#include "studio/VeskAudioUnitDescriptor.h"
#include "studio/VeskSlotFullState.h"
#include "studio/VeskStudioSlotStateFile.h"

using namespace vesk;

// The effect slot file from disk: the decoder ends on any input; what it
// accepts, once sanitized, writes back to a file that decodes to the same
// slots; a slot's full state is only ever read through the bounded
// property-list reader.
int veskFuzzStudioSlotStateFile(const uint8_t* data, size_t size)
{
    const auto decoded = VeskStudioSlotStateFile::decode(fuzz::bytes(data, size));
    if (!decoded)
        return 0;
    const VeskAudioUnitStateArchive sanitized = VeskStudioSlotStateFile::sanitize(*decoded);
    for (const auto& slot : sanitized) {
        fuzz::require(!slot || VeskAudioUnitDescriptor::isSupportedType(slot->componentType),
            "a slot of another type survived");
        fuzz::require(!slot || !slot->fullState || slot->fullState->size() <= VeskStudioSlotStateFile::kMaximumFullStateBytes,
            "an oversized state survived");
        if (slot && slot->fullState)
            (void)VeskSlotFullState::decode(*slot->fullState);
    }
    const auto encoded = VeskStudioSlotStateFile::encode(sanitized);
    fuzz::require(encoded.ok(), "accepted slots could not be written");
    const auto again = VeskStudioSlotStateFile::decode(*encoded);
    fuzz::require(again.ok() && *again == sanitized, "written slots read back differently");
    return 0;
}
