#pragma once

#include "playback/tap/CrossfeedStage.h"
#include "playback/tap/DitherStage.h"

namespace vesk::tap {

// Crossfeed and dither of one equalized frame of the front pair, on copies
// of their state that the equalizer's loop can keep in registers. With
// `Both`, the usual case of both stages on, the loop is built without a
// test per frame (which costs it about a tenth of its speed).
template<bool Both>
struct FrontPairPost {
    bool crossfeedOn;
    bool ditherOn;
    CrossfeedStage crossfeed;
    DitherStage::FrontPair dither;

    [[gnu::always_inline]] void operator()(float& left, float& right)
    {
        if (Both || crossfeedOn)
            crossfeed.process(left, right);
        if (Both || ditherOn)
            dither.process(left, right);
    }
};

} // namespace vesk::tap
