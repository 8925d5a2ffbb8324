// A voice whose buses hold nothing but +0.0 computes only its followers' states after the
// buses, and oscillators and inputs whose gains stay at zero add nothing to the buses
// (synth_dsp::process). Here the engine renders the same input twice, with that short
// way and with the full computation, and every bit must agree at every block: the output,
// the meters shown, the meter followers and every voice's level, send, pan, volume and fade
// followers. The renders cover what the short way tells apart: waiting voices, notes and
// their tails, a reverb tank that fills and empties, sound on the audio input, pans at either
// end, the reverb bypassed or fully wet, the patch turned down, a listening point, and an
// input that is not finite.
#include "engine/synth_dsp_testing.h"
#include "engine/synth_poly.h"
#include "patch/dsp_random_testing.h"
#include "patch/patch_bank.h"
#include "patch/patch_operations.h"
#include "support/engine_patches.h"
#include "support/engine_rig.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace engine_patches;

constexpr uint64_t kTestMainSeed = 12345;  // the sequence the test programs start with

void append_bits(std::vector<uint32_t>& out, const float* x, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t b;
        std::memcpy(&b, &x[i], sizeof b);
        out.push_back(b);
    }
}

// Every block's output, meters, meter followers and voice followers, as bits. Unwatched,
// the meters do not run, and oscillators nobody hears may leave their output unwritten.
std::vector<std::vector<uint32_t>> render(const patch_t& patch, bool quiet_path, bool watched) {
    const unsigned int saved_csr = _mm_getcsr();
    _mm_setcsr(saved_csr | 0x8040);  // flush-to-zero and denormals-are-zero, as on the audio thread
    synth_dsp_test_set_quiet_path(quiet_path);
    dsp_random_test_seeded(0x51E7);
    engine_rig poly;
    poly->polyphonic = 1;
    poly->set_view_watched(watched);
    float in_left[SYNTH_BLOCK_SIZE], in_right[SYNTH_BLOCK_SIZE], left[SYNTH_BLOCK_SIZE], right[SYNTH_BLOCK_SIZE];
    std::vector<std::vector<uint32_t>> blocks;
    for (unsigned ms = 0; ms < 3000; ++ms) {
        const bool sounding_input = (ms >= 150 && ms < 400) || (ms >= 2400 && ms < 2450);
        for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) {
            const float phase = float((ms * SYNTH_BLOCK_SIZE + k) % 97) / 97.0f;
            in_left[k] = sounding_input ? 0.4f * std::sin(6.2831853f * phase) : 0.0f;
            in_right[k] = sounding_input ? 0.2f - 0.4f * phase : 0.0f;
        }
        // Near the end, an input block that is not finite: it reaches the buses through a
        // gain of zero as it does through any other.
        if (ms == 2900) {
            in_left[5] = std::nanf("");
            in_right[9] = INFINITY;
        }
        for (int i = 0; i < 3; ++i) {
            const unsigned char key = (unsigned char)(48 + 7 * i);
            if (ms == 500 + 40 * unsigned(i)) {
                const unsigned char on[3] = {0x90, key, (unsigned char)(60 + 20 * i)};
                poly->process_midi(on, 3, ms);
            }
            if (ms == 900 + 30 * unsigned(i)) {
                const unsigned char off[3] = {0x80, key, 0};
                poly->process_midi(off, 3, ms);
            }
        }
        // A note after the input that is not finite, which the waiting voice then plays.
        if (ms == 2920) {
            const unsigned char on[3] = {0x90, 60, 90};
            poly->process_midi(on, 3, ms);
        }
        // A listening point for a while, in the silence after the notes.
        if (ms == 2000) poly->renderer.set_monitor_point(synth_dsp_monitor_point_t(SYNTH_DSP_MONITOR_REVERB));
        if (ms == 2100) poly->renderer.set_monitor_point(synth_dsp_monitor_point_t(SYNTH_DSP_MONITOR_NONE));
        poly->process(patch.sections, ms, double(ms), nullptr, in_left, in_right, left, right);

        std::vector<uint32_t> b;
        append_bits(b, left, SYNTH_BLOCK_SIZE);
        append_bits(b, right, SYNTH_BLOCK_SIZE);
        append_bits(b, poly->renderer.meter_values(), SYNTH_DSP_METER_COUNT);
        append_bits(b, poly->renderer.snapshotter().followers, SYNTH_DSP_METER_COUNT);
        for (size_t v = 0; v < SYNTH_POLY_VOICES; ++v) {
            const synth_dsp& d = poly->renderer.voice(v);
            const float followers[] = {d.osc_gain[0].main, d.osc_gain[0].aux, d.input_main_gain, d.input_aux_gain,
                                       d.reverb_send_main,  d.reverb_send_aux, d.reverb_send,     d.reverb_wet_left,
                                       d.reverb_wet_right,  d.volume_gain,     d.fade_gain,       d.main_level,
                                       d.aux_level,         d.main_pan,        d.aux_pan};
            append_bits(b, followers, sizeof followers / sizeof followers[0]);
        }
        blocks.push_back(std::move(b));
    }
    synth_dsp_test_set_quiet_path(true);
    dsp_random_test_deterministic(kTestMainSeed);
    _mm_setcsr(saved_csr);
    return blocks;
}

patch_t with(patch_t p, unsigned char slot, unsigned char param, unsigned char value) {
    set(p, PATCH_SECTION_GENERAL, slot, param, value);
    return p;
}

}  // namespace

TEST(QuietVoice, TheShortWayKeepsEveryBitOfTheFullComputation) {
    constexpr unsigned char MIX_PAN = 6, REVERB_DRY_WET = 2, REVERB_TIME = 3, PATCH_VOLUME = 0;
    struct Case {
        const char* name;
        patch_t patch;
    };
    const Case cases[] = {
        {"default patch", patch_default()},
        {"pans hard left and right",
         with(with(patch_default(), GENERAL_MIX_MAIN, MIX_PAN, 0), GENERAL_MIX_AUX, MIX_PAN, 127)},
        {"pans hard right and left",
         with(with(patch_default(), GENERAL_MIX_MAIN, MIX_PAN, 127), GENERAL_MIX_AUX, MIX_PAN, 0)},
        {"reverb bypassed", dry_default()},
        {"reverb fully wet", with(patch_default(), GENERAL_REVERB, REVERB_DRY_WET, 127)},
        {"patch turned down", with(patch_default(), GENERAL_PATCH, PATCH_VOLUME, 0)},
        // The input's sound rings on in a long, fully wet tail once the buses are silent.
        {"long wet tail of the input",
         with(with(with(with(patch_default(), GENERAL_MIX_MAIN, MIX_INPUT_LEVEL, 127), GENERAL_MIX_MAIN,
                        MIX_INPUT_SOURCE, 3),
                   GENERAL_REVERB, REVERB_TIME, 127),
              GENERAL_REVERB, REVERB_DRY_WET, 127)},
        {"left input on the Main bus, turned down", with(patch_default(), GENERAL_MIX_MAIN, MIX_INPUT_SOURCE, 1)},
        {"mean input on the Aux bus, turned down", with(patch_default(), GENERAL_MIX_AUX, MIX_INPUT_SOURCE, 3)},
        {"heavy patch", heavy()},
        {"VA Duo", factory_patch("VA Duo")},
    };
    for (const Case& c : cases)
        for (const bool watched : {true, false}) {
        SCOPED_TRACE(testing::Message() << c.name << (watched ? ", meters watched" : ", meters unwatched"));
        const auto quick = render(c.patch, true, watched);
        const auto full = render(c.patch, false, watched);
        ASSERT_EQ(quick.size(), full.size());
        for (size_t b = 0; b < quick.size(); ++b) {
            ASSERT_EQ(quick[b].size(), full[b].size());
            for (size_t i = 0; i < quick[b].size(); ++i)
                ASSERT_EQ(quick[b][i], full[b][i]) << "block " << b << ", value " << i;
        }
    }
}
