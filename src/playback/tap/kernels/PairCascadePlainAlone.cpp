// The baseline wavefront kernels (no wider instruction set) for the equalizer alone.
#include "playback/tap/PairCascadeKernel.h"

namespace vesk::tap::wavefront {

template Runner<PairCascade::NoPost> runner<PairCascade::InstructionSet::plain, PairCascade::NoPost>(int);

} // namespace vesk::tap::wavefront
