#pragma once

#include "playback/tap/CrossfeedStage.h"
#include "playback/tap/DitherStage.h"
#include "playback/tap/SampleConversion.h"

namespace vesk::tap {

// Crossfeed and dither of one equalized frame of the front pair, on copies
// of their state that the equalizer's loop can keep in registers, both
// sides at once. With `Both`, the usual case of both stages on, the loop is
// built without a test per frame (which costs it about a tenth of its
// speed). The frame is handed on in float between the stages, as the
// stages one by one do.
template<bool Both>
struct FrontPairPost {
    bool crossfeedOn;
    bool ditherOn;
    CrossfeedStage::FrontPair crossfeed;
    DitherStage::FrontPair dither;

    // A finite frame of float values; it leaves the dither unrounded, and
    // is rounded to float where it is stored. `Truncation`: see
    // PairCascade::process.
    template<typename Truncation>
    [[gnu::always_inline]] void operator()(DoublePair& frame, Truncation)
    {
        if (Both || crossfeedOn) {
            const DoublePair crossfed = crossfeed.process(frame);
            frame = __builtin_convertvector(__builtin_convertvector(crossfed, FloatPair), DoublePair);
        }
        if (Both || ditherOn)
            frame = dither.template process<Truncation>(frame);
    }

    [[gnu::always_inline]] void operator()(float& left, float& right)
    {
        DoublePair frame = {left, right};
        (*this)(frame, TruncationByConversion {});
        left = static_cast<float>(frame[0]);
        right = static_cast<float>(frame[1]);
    }
};

} // namespace vesk::tap
