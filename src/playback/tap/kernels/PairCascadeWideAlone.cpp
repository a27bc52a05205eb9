// The AVX-512 wavefront kernels for the equalizer alone.
#include "playback/tap/PairCascadeKernel.h"

namespace vesk::tap::wavefront {

template Runner<PairCascade::NoPost> runner<PairCascade::InstructionSet::wide, PairCascade::NoPost>(int);

} // namespace vesk::tap::wavefront
