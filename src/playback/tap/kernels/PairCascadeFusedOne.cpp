// The AVX2 and FMA wavefront kernels for the equalizer with either crossfeed
// or dither riding along.
#include "playback/tap/FrontPairPost.h"
#include "playback/tap/PairCascadeKernel.h"

namespace vesk::tap::wavefront {

template Runner<FrontPairPost<false>> runner<PairCascade::InstructionSet::fused, FrontPairPost<false>>(int);

} // namespace vesk::tap::wavefront
