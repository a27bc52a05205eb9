/*
 * Checks the conversion between float and 16-bit samples, and the rules that silence non-finite
 * samples and clip loud ones. The same rules are tried on single samples and on whole buffers.
 */
#include "playback/tap/SampleConversion.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace vesk::tap;

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
} // namespace

TEST(SampleConversion, SixteenBitIsSymmetricAndClamped)
{
    struct Case {
        float in;
        int16_t out;
    };
    // The scale is 32768, so 1.0 lands one past the top and is clamped. Ties round to the even
    // neighbour: 0.5 gives 0, 1.5 gives 2 and -2.5 gives -2. Infinities become 0 and are not
    // clamped.
    const Case cases[] = {{1.0f, 32767}, {-1.0f, -32768}, {0.5f, 16384}, {1.5f, 32767},
        {-3.0f, -32768}, {kNaN, 0}, {kInf, 0}, {-kInf, 0}, {0.5f / 32768, 0},
        {1.5f / 32768, 2}, {-2.5f / 32768, -2}};
    for (const Case& c : cases)
        EXPECT_EQ(floatToInt16(c.in), c.out) << c.in;
    for (int v : {-32768, -32767, -1, 0, 1, 16384, 32766, 32767})
        EXPECT_EQ(floatToInt16(int16ToFloat(static_cast<int16_t>(v))), v);
}

TEST(SampleConversion, BufferPassesMatchTheSampleRules)
{
    const std::vector<float> input = {kNaN, kInf, -kInf, 1.5f, -2.0f, 0.5f, 1e-40f, -0.0f, 3e38f};
    const std::vector<float> finite = {0, 0, 0, 1.5f, -2.0f, 0.5f, 1e-40f, -0.0f, 3e38f};
    const std::vector<float> clipped = {0, 0, 0, 1.0f, -1.0f, 0.5f, 1e-40f, -0.0f, 1.0f};
    // Growing the buffer from empty to nine samples covers the leftovers of a vector loop; an
    // empty vector may also pass a null pointer.
    for (size_t length = 0; length <= input.size(); ++length) {
        std::vector<float> a(input.begin(), input.begin() + length);
        std::vector<float> b = a;
        makeFinite(a.data(), static_cast<long>(length));
        clipToFullScale(b.data(), static_cast<long>(length));
        for (size_t i = 0; i < length; ++i) {
            EXPECT_EQ(a[i], finite[i]) << i;
            EXPECT_EQ(finiteSample(input[i]), finite[i]) << i;
            EXPECT_EQ(b[i], clipped[i]) << i;
            EXPECT_EQ(clippedSample(input[i]), clipped[i]) << i;
        }
    }
}
