#include "platform/media/VeskSpscRing.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// A producer and a consumer thread move a long counting sequence through a
// small ring in uneven pieces: nothing is lost, repeated or reordered, also
// across the wrap-around.
TEST(VeskSpscRingTest, MovesASequenceBetweenTwoThreadsIntact)
{
    constexpr uint32_t kCount = 2'000'000;
    vesk::VeskSpscRing<uint32_t> ring(1000);
    EXPECT_EQ(ring.capacity(), 1024u);
    std::thread producer([&] {
        std::vector<uint32_t> piece(97);
        uint32_t next = 0;
        while (next < kCount) {
            size_t n = 0;
            while (n < piece.size() && next + n < kCount) {
                piece[n] = next + uint32_t(n);
                ++n;
            }
            size_t written = 0;
            while (written < n) {
                written += ring.write(piece.data() + written, n - written);
                if (written < n)
                    std::this_thread::yield();
            }
            next += uint32_t(n);
        }
    });
    std::vector<uint32_t> piece(61);
    uint32_t expected = 0;
    bool intact = true;
    while (expected < kCount) {
        const size_t got = ring.read(piece.data(), piece.size());
        for (size_t i = 0; i < got; ++i)
            intact &= piece[i] == expected++;
        if (got == 0)
            std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(intact);
    EXPECT_EQ(ring.readable(), 0u);
}

} // namespace
