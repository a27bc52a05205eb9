// The baseline wavefront kernels (no wider instruction set) for the
// equalizer with either crossfeed or dither riding along.
#include "playback/tap/FrontPairPost.h"
#include "playback/tap/PairCascadeKernel.h"

namespace vesk::tap::wavefront {

template Runner<FrontPairPost<false>> runner<PairCascade::InstructionSet::plain, FrontPairPost<false>>(int);

} // namespace vesk::tap::wavefront
