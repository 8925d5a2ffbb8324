// Random records and hostile buses through the filter, level, tone and dynamics effects, as
// a host, an editor and a patch file can deliver them: marked bytes pointing anywhere,
// mapping values that are not numbers or are huge, loud DC, NaN, infinities, and type
// changes in one slot. Nothing may break (the sanitizer build checks every access and
// conversion), and once the input is finite again so is the output.
#include "fx_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

namespace {

struct rng {
    uint64_t s;
    explicit rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return uint32_t(s >> 32);
    }
    uint32_t below(uint32_t n) { return next() % n; }
    float unit() { return float(next() >> 8) * (1.0f / 16777216.0f); }
};

unsigned char random_byte(rng& r) {
    switch (r.below(4)) {
        case 0: return (unsigned char)(0x80 + r.below(128));  // a marker, often beyond the 32 values
        case 1: return (unsigned char)(r.below(4) ? r.below(3) : 127);  // ends and small codes
        default: return (unsigned char)r.below(128);
    }
}

float hostile_value(rng& r) {
    const float inf = std::numeric_limits<float>::infinity();
    switch (r.below(8)) {
        case 0: return NAN;
        case 1: return r.below(2) ? inf : -inf;
        case 2: return r.below(2) ? 1e30f : -1e30f;
        case 3: return -5.0f;
        case 4: return 1e4f;
        default: return r.unit() * 127.0f;
    }
}

// One block of a bus in one of the hostile shapes.
void hostile_bus(rng& r, float* bus) {
    const float inf = std::numeric_limits<float>::infinity();
    const unsigned shape = r.below(7);
    const float dc = r.below(2) ? 1e4f : -1e4f;
    for (int i = 0; i < 48; ++i) {
        switch (shape) {
            case 0: bus[i] = 2 * r.unit() - 1; break;
            case 1: bus[i] = dc; break;
            case 2: bus[i] = r.below(5) ? 2 * r.unit() - 1 : NAN; break;
            case 3: bus[i] = r.below(2) ? inf : -inf; break;
            case 4: bus[i] = (r.below(2) ? 1e30f : -1e30f) * r.unit(); break;
            case 5: bus[i] = 0.0f; break;
            default: bus[i] = std::numeric_limits<float>::max() * (r.below(2) ? 1.0f : -1.0f); break;
        }
    }
}

metapatch_type_fx_type_t random_type(rng& r) {
    return kFilterLevelToneDynamicsTypes[r.below(std::size(kFilterLevelToneDynamicsTypes))];
}

}  // namespace

TEST(FxEffectFuzz, HostileRecordsAndBusesBreakNothingAndFiniteInputRecovers) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        rng r(seed);
        fx_fixture fx;
        fx.garble_data(uint32_t(seed));
        auto randomise_record = [&] {
            for (int i = 1; i < 20; ++i) fx.record[i] = random_byte(r);
        };
        fx.record[0] = (unsigned char)random_type(r);
        randomise_record();
        synth_dsp_fx* module = fx.build();
        ASSERT_NE(module, nullptr);
        for (int block = 0; block < 1500; ++block) {
            if (r.below(100) == 0) {
                // The slot changes type: the old module goes, the new one is built in place
                // on the same (uncleared) data block.
                synth_dsp_destroy_fx(module);
                fx.record[0] = (unsigned char)random_type(r);
                module = fx.build();
                ASSERT_NE(module, nullptr);
            }
            if (r.below(20) == 0) randomise_record();
            for (int k = 0; k < 32; ++k) fx.modulation[k] = hostile_value(r);
            hostile_bus(r, fx.main_bus);
            hostile_bus(r, fx.aux_bus);
            fx.poison_scratch();
            synth_dsp_fx_process_param_t p = fx.param();
            module->process(p);
        }
        // Finite input again (the record stays as random as it was).
        for (int k = 0; k < 32; ++k) fx.modulation[k] = r.unit() * 127.0f;
        for (int block = 0; block < 40; ++block) {
            for (int i = 0; i < 48; ++i) {
                fx.main_bus[i] = 2 * r.unit() - 1;
                fx.aux_bus[i] = 2 * r.unit() - 1;
            }
            fx.poison_scratch();
            synth_dsp_fx_process_param_t p = fx.param();
            module->process(p);
            if (block < 2) continue;  // the oversampling converters' histories pass
            for (int i = 0; i < 48; ++i) {
                ASSERT_TRUE(std::isfinite(fx.main_bus[i])) << "seed " << seed << " type " << int(fx.record[0]);
                ASSERT_TRUE(std::isfinite(fx.aux_bus[i])) << "seed " << seed << " type " << int(fx.record[0]);
            }
        }
        synth_dsp_destroy_fx(module);
    }
}

// The two-input effects drive both buses into saturation, fold their sum and convert both
// at up to 4x: loud DC that lifts the folder past the end of its curve, NaN and huge values
// on either bus, every oversampling code, and type changes in one slot. Whenever this bus
// is finite, so is its output, block for block.
TEST(FxEffectFuzz, CrossModulationStaysFiniteWhereverThisBusIsFinite) {
    auto cross_type = [](rng& r) { return kCrossModulationTypes[r.below(std::size(kCrossModulationTypes))]; };
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        rng r(seed + 1000);
        fx_fixture fx;
        fx.garble_data(uint32_t(seed));
        auto randomise_record = [&] {
            for (int i = 1; i < 20; ++i) fx.record[i] = random_byte(r);
            // Oversampling (byte 6, or 7 for the ring modulator) at all three settings.
            fx.record[6 + r.below(2)] = (unsigned char)r.below(3);
        };
        fx.record[0] = (unsigned char)cross_type(r);
        randomise_record();
        synth_dsp_fx* module = fx.build();
        ASSERT_NE(module, nullptr);
        for (int block = 0; block < 1200; ++block) {
            if (r.below(100) == 0) {
                synth_dsp_destroy_fx(module);
                fx.record[0] = (unsigned char)cross_type(r);
                module = fx.build();
                ASSERT_NE(module, nullptr);
            }
            if (r.below(20) == 0) randomise_record();
            for (int k = 0; k < 32; ++k) fx.modulation[k] = hostile_value(r);
            for (float* bus : {fx.main_bus, fx.aux_bus}) {
                if (r.below(3) == 0) {
                    const float dc = r.below(2) ? 8.0f : -8.0f;
                    for (int i = 0; i < 48; ++i) bus[i] = dc;
                } else {
                    hostile_bus(r, bus);
                }
            }
            float* own = fx.record[1] != 0 ? fx.aux_bus : fx.main_bus;
            bool finite = true;
            for (int i = 0; i < 48; ++i) finite = finite && std::isfinite(own[i]);
            fx.poison_scratch();
            synth_dsp_fx_process_param_t p = fx.param();
            module->process(p);
            if (!finite) continue;
            for (int i = 0; i < 48; ++i)
                ASSERT_TRUE(std::isfinite(own[i])) << "seed " << seed << " type " << int(fx.record[0]) << " block "
                                                   << block;
        }
        synth_dsp_destroy_fx(module);
    }
}
