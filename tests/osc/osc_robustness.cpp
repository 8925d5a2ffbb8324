/*
 * Runs one oscillator through long block-by-block sessions and hands the outcome back to the
 * caller, asserting nothing itself. One run returns the rendered samples; the other two measure
 * each block as it is made and keep only the non-finite count and the highest peak. Those two feed
 * the rig out-of-range, infinite and NaN inputs, one in fixed cycles and one at random. Both
 * refill the random words every 16 blocks, starting before the first block is rendered.
 */
#include "osc_robustness.h"

#include "patch/dsp_random_testing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>

namespace {

void fill_random(std::mt19937& g) {
    std::array<uint32_t, 768> words;
    for (uint32_t& w : words) w = uint32_t(g());
    dsp_random_test_fill(words.data());
}

}  // namespace

// Block b renders with seed + b, so two seeds less than 600 apart share some block seeds.
std::vector<float> osc_robustness_play(unsigned type, uint32_t seed) {
    osc_rig r(type);
    std::vector<float> x;
    for (int b = 0; b < 600; ++b) {
        r.gate_rising = b % 100 == 0;  // strikes, reseeds and frame restarts
        const std::vector<float> block = osc_render_random(r, 1, seed + uint32_t(b));
        x.insert(x.end(), block.begin(), block.end());
    }
    return x;
}

osc_stats osc_robustness_sweep(unsigned type) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float pitches[] = {-1000.0f, nan, inf, -inf, 1e9f};
    const unsigned char bytes[] = {0, 1, 2, 3, 63, 64, 65, 126, 127, 0x80, 0x9F, 0xA0, 0xFF, 25, 26};
    const float modulations[] = {-5.0f, 300.0f, nan, inf, -inf, 127.0f, 0.0f, 1e30f};
    const float levels[] = {1.0f, 0.0f, 0.5f, 1.0f, nan, 2.0f, -1.0f, inf, 0.01f};
    osc_rig r(type);
    std::mt19937 g(type);
    const size_t blocks = 60000;  // 60 s
    osc_stats worst;
    for (size_t b = 0; b < blocks; ++b) {
        // Climbs from -10 in steps of 0.1 and wraps after 1500 blocks: block 750 plays 65. Every
        // 997th block takes an extreme pitch instead, so block 997 gets NaN.
        float note = -10.0f + float(b % 1500) * (150.0f / 1500.0f);
        if (b % 997 == 0) note = pitches[(b / 997) % std::size(pitches)];
        r.set_note(note);
        if (b % 50 == 0) {
            const size_t k = b / 50;
            // 7 shares no factor with the 15 values, so over 15 changes the index for each byte
            // passes through the whole table; k = 1, i = 1 picks entry 10, 0x9F. Byte 0 is left as
            // the rig set it.
            for (unsigned i = 1; i < SYNTH_DSP_OSC_RECORD_SIZE; ++i)
                r.record[i] = bytes[(k * 7 + i * 3) % std::size(bytes)];
            for (size_t e = 0; e < r.modulation.size(); ++e)
                r.modulation[e] = modulations[(k + e) % std::size(modulations)];
            if (k % 4 == 0) r.record[1] = 1;  // also play the swept note
            // Strikes fall on even k and the table has nine entries, so each level gets its turn
            // at a strike.
            r.level = levels[k % std::size(levels)];
        }
        // Strikes every 100 ms, trigger flags in patterns of their own.
        r.gate_rising = b % 100 == 0;
        r.trigger_flags.fill(0);
        if (b % 7 == 0) r.trigger_flags[(b / 7) % SYNTH_DSP_OSC_TRIGGER_COUNT] = 1;
        if (b % 16 == 0) fill_random(g);
        const osc_stats s = osc_measure(r.block(), SYNTH_DSP_OSC_BLOCK_SIZE);
        // Non-finite samples add up over the run, while the peak is a maximum.
        worst.non_finite += s.non_finite;
        worst.peak = std::max(worst.peak, s.peak);
    }
    return worst;
}

osc_stats osc_robustness_fuzz(unsigned type) {
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1e38f, -1e38f, -0.0f, 127.5f, 128.0f};
    osc_rig r(type);
    // Settings and random words draw from this one generator, so adding or reordering a draw
    // changes everything after it.
    std::mt19937 g(1000 + type);
    std::uniform_real_distribution<float> wide(-200.0f, 400.0f);
    osc_stats worst;
    for (int b = 0; b < 20000; ++b) {
        if (g() % 8 == 0) {
            for (unsigned i = 1; i < SYNTH_DSP_OSC_RECORD_SIZE; ++i) r.record[i] = (unsigned char)(g() & 0xFF);
            for (float& m : r.modulation) m = g() % 5 == 0 ? specials[g() % std::size(specials)] : wide(g);
        }
        r.set_note(g() % 50 == 0 ? specials[g() % std::size(specials)] : wide(g));
        // Outside the specials the level runs from 0 to 1 inclusive, in steps of 1/999.
        r.level = g() % 6 == 0 ? specials[g() % std::size(specials)] : float(g() % 1000) / 999.0f;
        r.gate_rising = g() % 20 == 0;
        for (signed char& f : r.trigger_flags) f = g() % 40 == 0 ? 1 : 0;
        if (b % 16 == 0) fill_random(g);
        const osc_stats s = osc_measure(r.block(), SYNTH_DSP_OSC_BLOCK_SIZE);
        worst.non_finite += s.non_finite;
        worst.peak = std::max(worst.peak, s.peak);
    }
    return worst;
}
