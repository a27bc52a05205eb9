// The AVX2 and FMA wavefront kernels for the equalizer with crossfeed and
// dither riding along.
#include "playback/tap/FrontPairPost.h"
#include "playback/tap/PairCascadeKernel.h"

namespace vesk::tap::wavefront {

template Runner<FrontPairPost<true>> runner<PairCascade::InstructionSet::fused, FrontPairPost<true>>(int);

} // namespace vesk::tap::wavefront
