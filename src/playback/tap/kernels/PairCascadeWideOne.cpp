// The AVX-512 wavefront kernels for the equalizer with either crossfeed
// or dither riding along.
#include "playback/tap/FrontPairPost.h"
#include "playback/tap/PairCascadeKernel.h"

namespace vesk::tap::wavefront {

template Runner<FrontPairPost<false>> runner<PairCascade::InstructionSet::wide, FrontPairPost<false>>(int);

} // namespace vesk::tap::wavefront
