#include "patch/dsp_random.h"
#include "patch/dsp_random_testing.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

constexpr uint32_t kMultiplier = 2654435761u, kInverse = 244002641u;
static_assert(uint32_t(kMultiplier * kInverse) == 1u);

// Position of a deterministic word in the sequence of refills: refill r, word i -> r * 768 + i.
uint64_t sequence_index(uint32_t word, uint64_t seed) { return uint32_t(word * kInverse - uint32_t(seed)); }

class DspRandom : public ::testing::Test {
protected:
    void TearDown() override { dsp_random_test_deterministic(12345); }  // as the test entry point left it
};

TEST_F(DspRandom, HandsOutEveryWordOfAPoolBeforeRefillingIt) {
    const uint64_t seed = 777;
    dsp_random_test_deterministic(seed);
    // First draw on an exhausted pool: a refill, then word 0.
    for (uint64_t i = 0; i < 2 * DSP_RANDOM_POOL_SIZE + 5; ++i) ASSERT_EQ(sequence_index(dsp_random(), seed), i) << i;

    std::vector<uint32_t> words(DSP_RANDOM_POOL_SIZE);
    for (unsigned i = 0; i < DSP_RANDOM_POOL_SIZE; ++i) words[i] = 0xA5000000u + i;
    dsp_random_test_fill(words.data());
    for (unsigned i = 0; i < DSP_RANDOM_POOL_SIZE; ++i) ASSERT_EQ(dsp_random(), words[i]) << i;
    // The 769th draw refills the whole pool first.
    const uint64_t next = sequence_index(dsp_random(), seed);
    EXPECT_EQ(next % DSP_RANDOM_POOL_SIZE, 0u);
    EXPECT_EQ(sequence_index(dsp_random(), seed), next + 1);
}

TEST_F(DspRandom, SystemGeneratorFillsVariedWords) {
    dsp_random_test_deterministic(0);
    std::set<uint32_t> seen;
    uint32_t all_or = 0, all_and = ~0u;
    for (unsigned i = 0; i < 3 * DSP_RANDOM_POOL_SIZE; ++i) {
        const uint32_t w = dsp_random();
        seen.insert(w);
        all_or |= w;
        all_and &= w;
    }
    EXPECT_GT(seen.size(), 3 * DSP_RANDOM_POOL_SIZE - 4);  // 32-bit words rarely repeat
    EXPECT_EQ(all_or, ~0u);                                // every bit is used ...
    EXPECT_EQ(all_and, 0u);                                // ... both ways
}

// The seeded generator is the 48-bit congruential one, x -> x * 0x5deece66d + 11, a word being
// bits 16..47 after every second step; dsp_random_fill hands out, in chunks of any size and
// across refills, the very words that single draws would.
TEST_F(DspRandom, SeededWordsAndFillFollowTheGenerator) {
    const uint64_t seed = 0x123456789abcull;
    uint64_t x = seed;
    std::vector<uint32_t> expected(3 * DSP_RANDOM_POOL_SIZE + 100);
    for (uint32_t& w : expected) {
        for (int step = 0; step < 2; ++step) x = (x * 0x5deece66dull + 11u) & 0xffffffffffffull;
        w = uint32_t(x >> 16);
    }
    dsp_random_test_seeded(seed);
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(dsp_random(), expected[i]) << i;

    dsp_random_test_seeded(seed);
    std::vector<uint32_t> got(expected.size());
    size_t at = 0;
    for (size_t chunk : {size_t(1), size_t(0), size_t(500), size_t(700), size_t(767), size_t(3)}) {
        dsp_random_fill(got.data() + at, chunk);
        at += chunk;
    }
    while (at < got.size()) got[at++] = dsp_random();
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(got[i], expected[i]) << i;
}

}  // namespace
