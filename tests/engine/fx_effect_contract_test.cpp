// What every filter, level, tone, dynamics and cross-modulation effect owes the voice: it writes only its own
// bus, never reads the scratch blocks before writing them nor data it did not clear, reads
// mapped bytes as their clamped mapping value, and turns silence into exact silence.
#include "fx_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <iterator>
#include <set>
#include <vector>

namespace {

std::vector<metapatch_type_fx_type_t> contract_types() {
    std::vector<metapatch_type_fx_type_t> v(std::begin(kFilterLevelToneDynamicsTypes), std::end(kFilterLevelToneDynamicsTypes));
    v.insert(v.end(), std::begin(kCrossModulationTypes), std::end(kCrossModulationTypes));
    return v;
}

// Bytes a type reads raw (never mapped) beside the bus byte.
std::set<unsigned> raw_bytes(metapatch_type_fx_type_t type) {
    switch (type) {
        case METAPATCH_FX_FILTER_SVF:
        case METAPATCH_FX_FILTER_LADDER: return {3};
        case METAPATCH_FX_DRIVE:
        case METAPATCH_FX_SATURATING_AMPLIFIER: return {4};
        case METAPATCH_FX_COMPRESSOR: return {3, 10};
        case METAPATCH_FX_NOISE_GATE: return {3, 10, 11};
        case METAPATCH_FX_CROSSFADER_DRIVE:
        case METAPATCH_FX_CROSSFOLDER:
        case METAPATCH_FX_XORMOD:
        case METAPATCH_FX_CMPMOD: return {6};
        case METAPATCH_FX_RINGMOD: return {6, 7};
        default: return {};
    }
}

// Settings away from the defaults for each type: the costliest paths (oversampling,
// look-ahead, the other bus as detector) and the extremes of the main controls.
fx_settings busy_settings(metapatch_type_fx_type_t type) {
    switch (type) {
        case METAPATCH_FX_FILTER_SVF: return {{3, 2}, {4, 90}, {5, 127}, {6, 127}};
        case METAPATCH_FX_FILTER_LADDER: return {{3, 9}, {4, 100}, {5, 127}, {6, 0}};
        case METAPATCH_FX_VCA: return {{2, 127}};
        case METAPATCH_FX_DRIVE: return {{2, 127}, {3, 127}, {4, 2}};
        case METAPATCH_FX_CROSSFADER: return {{2, 100}};
        case METAPATCH_FX_SIMPLE_EQ: return {{4, 64}, {5, 10}, {6, 64}, {7, 127}, {8, 127}};
        case METAPATCH_FX_SATURATING_AMPLIFIER: return {{2, 127}, {3, 127}, {4, 2}};
        case METAPATCH_FX_BITCRUSHER: return {{2, 127}, {3, 100}, {4, 90}};
        case METAPATCH_FX_COMPRESSOR: return {{3, 1}, {5, 127}, {6, 0}, {8, 127}, {9, 127}, {10, 2}};
        case METAPATCH_FX_NOISE_GATE: return {{3, 1}, {4, 20}, {10, 1}, {11, 2}};
        case METAPATCH_FX_BOOSTER: return {{2, 127}, {3, 127}};
        case METAPATCH_FX_CROSSFADER_DRIVE: return {{2, 127}, {3, 0}, {5, 90}, {6, 2}};
        case METAPATCH_FX_CROSSFOLDER: return {{2, 127}, {3, 127}, {4, 100}, {5, 127}, {6, 1}};
        case METAPATCH_FX_RINGMOD: return {{2, 127}, {3, 90}, {5, 127}, {6, 1}, {7, 2}};
        case METAPATCH_FX_XORMOD: return {{2, 127}, {3, 127}, {4, 127}, {5, 127}, {6, 2}};
        case METAPATCH_FX_CMPMOD: return {{2, 127}, {3, 0}, {4, 127}, {5, 127}, {6, 1}};
        default: return {};
    }
}

struct variant {
    metapatch_type_fx_type_t type;
    bool busy;
    unsigned char bus;
};

std::vector<variant> all_variants() {
    std::vector<variant> v;
    for (auto type : contract_types())
        for (bool busy : {false, true})
            for (unsigned char bus : {0, 1}) v.push_back({type, busy, bus});
    return v;
}

fx_settings settings_of(const variant& v) {
    fx_settings s = v.busy ? busy_settings(v.type) : fx_settings{};
    s.push_back({1, v.bus});
    return s;
}

}  // namespace

TEST(FxEffectContract, EveryTypeBuildsInItsSlot) {
    for (auto type : contract_types()) {
        fx_fixture fx;
        fx.record[0] = (unsigned char)type;
        synth_dsp_fx* m = fx.build();
        ASSERT_NE(m, nullptr) << metapatch_section_fx_module[type].name;
        EXPECT_EQ(static_cast<void*>(m), static_cast<void*>(fx.object));
        synth_dsp_destroy_fx(m);
    }
}

TEST(FxEffectContract, OnlyThisBusIsWrittenAndNothingUndefinedIsRead) {
    for (const variant& v : all_variants()) {
        SCOPED_TRACE(testing::Message() << metapatch_section_fx_module[v.type].name << " busy " << v.busy << " bus "
                                        << int(v.bus));
        // The data block is full of garbage when the module is built; the scratch blocks
        // are NaN on entry to every block.
        fx_player f(v.type, settings_of(v));
        fx_noise a(3), b(4);
        for (int block = 0; block < 300; ++block) {
            float other_in[48];
            for (int i = 0; i < 48; ++i) {
                f.own()[i] = 0.8f * a();
                other_in[i] = f.other()[i] = 0.8f * b();
            }
            f.fx.poison_scratch();
            synth_dsp_fx_process_param_t p = f.fx.param();
            f.module->process(p);
            ASSERT_EQ(std::memcmp(other_in, f.other(), sizeof other_in), 0) << "block " << block;
            for (int i = 0; i < 48; ++i) ASSERT_TRUE(std::isfinite(f.own()[i])) << "block " << block << " sample " << i;
        }
    }
}

TEST(FxEffectContract, MappedBytesReadTheirClampedMappingValue) {
    const float inf = std::numeric_limits<float>::infinity();
    // (plain byte, mapping marker, mapping value): the mapped run must match the plain one.
    const struct {
        unsigned char plain;
        unsigned char marker;
        float value;
    } cases[] = {
        {127, 0x83, 1000.0f}, {127, 0x83, inf}, {0, 0x83, -5.0f}, {0, 0x83, -inf},
        {0, 0x83, NAN},       {100, 0x83, 100.0f},
        {0, 0x80 + 45, 90.0f},  // a marker beyond the 32 mapping values reads 0
    };
    for (auto type : contract_types()) {
        const std::set<unsigned> raw = raw_bytes(type);
        for (unsigned i = 2; i < fx_param_count(type); ++i) {
            if (raw.count(i)) continue;
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << metapatch_section_fx_module[type].name << " byte " << i << " plain "
                                                << int(c.plain) << " value " << c.value);
                fx_player plain(type, {{i, c.plain}});
                fx_player mapped(type, {{i, c.marker}});
                mapped.fx.modulation[3] = c.value;
                mapped.fx.modulation[45] = c.value;  // beyond what a module may read
                fx_noise a(11), b(12), a2(11), b2(12);
                const auto x = plain.play(40, [&](long) { return 0.7f * a(); }, [&](long) { return 0.7f * b(); });
                const auto y = mapped.play(40, [&](long) { return 0.7f * a2(); }, [&](long) { return 0.7f * b2(); });
                ASSERT_EQ(x, y);
            }
        }
    }
}

TEST(FxEffectContract, SilenceGivesExactSilence) {
    for (const variant& v : all_variants()) {
        // The cross-folder's curve is not 0 at 0: its silence is checked with the curve.
        if (v.type == METAPATCH_FX_CROSSFOLDER) continue;
        SCOPED_TRACE(testing::Message() << metapatch_section_fx_module[v.type].name << " busy " << v.busy << " bus "
                                        << int(v.bus));
        fx_player f(v.type, settings_of(v));
        const auto out = f.play(400, [](long) { return 0.0f; });
        for (size_t k = 0; k < out.size(); ++k) ASSERT_EQ(out[k], 0.0f) << k;
    }
    // The bitcrusher's deepest settings keep one bit, whose middle level (for an exact 0)
    // sits a hair below 0.
    fx_player deep(METAPATCH_FX_BITCRUSHER, {{2, 127}, {3, 127}});
    const auto out = deep.play(400, [](long) { return 0.0f; });
    for (float x : out) {
        ASSERT_LE(x, 0.0f);
        ASSERT_GT(x, -1e-9f);
    }
    EXPECT_LT(out.back(), 0.0f);
}
