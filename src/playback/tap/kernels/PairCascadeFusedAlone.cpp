// The AVX2 and FMA wavefront kernels for the equalizer alone.
#include "playback/tap/PairCascadeKernel.h"

namespace vesk::tap::wavefront {

template Runner<PairCascade::NoPost> runner<PairCascade::InstructionSet::fused, PairCascade::NoPost>(int);

} // namespace vesk::tap::wavefront
