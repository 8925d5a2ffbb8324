// The effect framework: numeric helpers, parameter decoding, the factory, the send and
// dry/wet stage, and bus selection.
#include "engine/effects/synth_dsp_fx.h"
#include "engine/kernels/dsp_fx_slot.h"
#include "fx_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

TEST(FxMath, SoftClip) {
    struct Case {
        float x, y;
    };
    const Case cases[] = {{-10.0f, -1.0f}, {-3.0f, -1.0f}, {0.0f, 0.0f}, {1.0f, 28.0f / 36.0f},
                          {-1.0f, -28.0f / 36.0f}, {3.0f, 1.0f}, {3.0001f, 1.0f}, {1e30f, 1.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(soft_clip(c.x), c.y) << c.x;
    EXPECT_EQ(soft_clip(NAN), -1.0f);
    // Monotone and continuous through the knees.
    float prev = -1.0f;
    for (int i = -4000; i <= 4000; ++i) {
        const float y = soft_clip(i / 1000.0f);
        ASSERT_GE(y, prev - 1e-6f) << i;
        prev = y;
    }
}

TEST(FxMath, FastPow2ApproximatesAndStaysFinite) {
    for (int i = -2000; i <= 2000; ++i) {
        const float x = i / 100.0f;
        const double exact = std::exp2(double(x));
        ASSERT_NEAR(fast_pow2(x) / exact, 1.0, 2e-4) << x;
    }
    EXPECT_NEAR(fast_pow2(-1.660964f), std::pow(10.0, -0.5), 1e-4);
    // Ends: tiny but positive, huge but finite.
    for (float x : {-126.0f, -1000.0f, -std::numeric_limits<float>::infinity(), NAN}) {
        const float y = fast_pow2(x);
        EXPECT_GT(y, 0.0f) << x;
        EXPECT_LT(y, 1e-37f) << x;
    }
    for (float x : {128.0f, 1000.0f, std::numeric_limits<float>::infinity()}) {
        const float y = fast_pow2(x);
        EXPECT_TRUE(std::isfinite(y)) << x;
        EXPECT_GT(y, 1e38f) << x;
    }
}

TEST(FxParams, MappedBytesReadTheirMappingValueWithinRange) {
    float modulation[32] = {};
    modulation[0] = 64.5f;
    modulation[1] = -3.0f;
    modulation[2] = 300.0f;
    modulation[3] = NAN;
    modulation[31] = 127.0f;
    struct Case {
        unsigned char byte;
        float value;
    };
    const Case cases[] = {{0, 0.0f},      {100, 100.0f},   {127, 127.0f},  {0x80, 64.5f}, {0x81, 0.0f},
                          {0x82, 127.0f}, {0x83, 0.0f},    {0x80 + 31, 127.0f},
                          // Marks beyond the 32 mapping values read 0 rather than past them.
                          {0x80 + 32, 0.0f}, {0xFF, 0.0f}};
    for (const Case& c : cases) EXPECT_EQ(synth_dsp_param_value(c.byte, modulation), c.value) << int(c.byte);
    // Unit scaling reaches both ends exactly.
    EXPECT_EQ(synth_dsp_unit(0.0f), 0.0f);
    EXPECT_EQ(synth_dsp_unit(64.0f), 0.5f);
    EXPECT_EQ(synth_dsp_unit(126.0f), 126.0f / 128.0f);
    EXPECT_EQ(synth_dsp_unit(127.0f), 1.0f);
    EXPECT_EQ(synth_dsp_unit(synth_dsp_param_value(0x82, modulation)), 1.0f);
    EXPECT_EQ(synth_dsp_bipolar(64.0f), 0.0f);
    EXPECT_EQ(synth_dsp_bipolar(0.0f), -1.0f);
    EXPECT_EQ(synth_dsp_bipolar(127.0f), 1.0f);
}

TEST(FxFactory, OnlyValidBuiltTypesConstructAnything) {
    fx_fixture fx;
    std::memset(fx.object, 0xA5, sizeof fx.object);
    // No module and untouched memory for "none", every number above the list, and the
    // types whose classes are not part of this build.
    const unsigned built[] = {METAPATCH_FX_REVERB,        METAPATCH_FX_MODAL_RESONATOR, METAPATCH_FX_STRING_RESONATOR,
                              METAPATCH_FX_FORMANT_FILTER, METAPATCH_FX_COMB_FILTER,     METAPATCH_FX_FILTER_BANK};
    for (unsigned t = 0; t < 256; ++t) {
        if (std::count(std::begin(built), std::end(built), t) != 0) {
            synth_dsp_fx* m = synth_dsp_make_fx(metapatch_type_fx_type_t(t), fx.object, fx.data());
            EXPECT_EQ(static_cast<void*>(m), static_cast<void*>(fx.object)) << t;
            synth_dsp_destroy_fx(m);
            std::memset(fx.object, 0xA5, sizeof fx.object);
            continue;
        }
        EXPECT_EQ(synth_dsp_make_fx(metapatch_type_fx_type_t(t), fx.object, fx.data()), nullptr) << t;
    }
    for (unsigned char b : fx.object) ASSERT_EQ(b, 0xA5);
    EXPECT_FALSE(synth_dsp_fx_type_valid(0));
    EXPECT_TRUE(synth_dsp_fx_type_valid(35));
    EXPECT_FALSE(synth_dsp_fx_type_valid(36));

    synth_dsp_fx* reverb = synth_dsp_make_fx(METAPATCH_FX_REVERB, fx.object, fx.data());
    ASSERT_NE(reverb, nullptr);
    EXPECT_EQ(static_cast<void*>(reverb), static_cast<void*>(fx.object));
    synth_dsp_destroy_fx(reverb);
    EXPECT_EQ(synth_dsp_make_fx(METAPATCH_FX_REVERB, nullptr, fx.data()), nullptr);
}

TEST(FxSlot, SendAndMixFollowersStartAtZeroAndMoveEverySample) {
    const float c = dsp_fx_slot::coefficient;
    dsp_fx_slot slot;
    float dry[48], wet[48], out[48];
    for (float& x : dry) x = 1.0f;
    float seen_wet[48];
    slot.process(dry, wet, out, 48, 1.0f, 1.0f, [&](float* w) { std::memcpy(seen_wet, w, sizeof seen_wet); });
    // The first sample already uses the moved follower: s = 1 - c.
    EXPECT_FLOAT_EQ(seen_wet[0], 1.0f - c);
    EXPECT_FLOAT_EQ(seen_wet[1], 1.0f - c * c);
    // The mix follower also moves before its first sample: out = dry + (wet - dry) x (1 - c).
    EXPECT_FLOAT_EQ(out[0], 1.0f + (seen_wet[0] - 1.0f) * (1.0f - c));

    // About 700 samples to 63 % of a step.
    dsp_fx_slot ramp;
    int n = 0;
    while (ramp.send_state < 0.632f && n < 10000) {
        float w[1], o[1];
        ramp.process(dry, w, o, 1, 1.0f, 0.0f, [](float*) {});
        ++n;
    }
    EXPECT_NEAR(n, 695, 2);
}

TEST(FxSlot, MixZeroIsDryAndFullMixIsTheProcessedSignal) {
    float dry[48], wet[48], out[48];
    for (int i = 0; i < 48; ++i) dry[i] = float(std::sin(i * 0.3));
    auto invert = [](float* w) {
        for (int i = 0; i < 48; ++i) w[i] = -w[i];
    };
    dsp_fx_slot none;
    for (int b = 0; b < 400; ++b) none.process(dry, wet, out, 48, 1.0f, 0.0f, invert);
    for (int i = 0; i < 48; ++i) EXPECT_EQ(out[i], dry[i]);

    dsp_fx_slot full;
    for (int b = 0; b < 400; ++b) full.process(dry, wet, out, 48, 1.0f, 1.0f, invert);
    // The float follower stalls a hair below 1.0 (about 2e-5 away), so the dry signal is
    // left at about -94 dB: inaudible, and the wet signal is what the bus holds.
    EXPECT_GT(full.mix_state, 0.99997f);
    EXPECT_GT(full.send_state, 0.99997f);
    for (int i = 0; i < 48; ++i) EXPECT_NEAR(out[i], -dry[i], 1e-4f);

    // In place: out may be the dry block.
    float bus[48];
    std::memcpy(bus, dry, sizeof bus);
    dsp_fx_slot inplace = full;
    inplace.process(bus, wet, bus, 48, 1.0f, 1.0f, invert);
    for (int i = 0; i < 48; ++i) EXPECT_NEAR(bus[i], -dry[i], 1e-4f);
}
