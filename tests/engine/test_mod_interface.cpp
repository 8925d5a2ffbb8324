// The modulator interface: the factory and the shared conventions for parameters, value
// sources, triggers and gates.
#include "engine/modulators/synth_dsp_mod.h"
#include "mod_fixture.h"
#include "support/mod_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// A modulator that exposes the conventions of the base class to the tests.
class probe_mod final : public synth_dsp_mod {
public:
    void process(synth_dsp_mod_process_param_t&) override {}
    using synth_dsp_mod::fire_trigger;
    using synth_dsp_mod::gate_open;
    using synth_dsp_mod::gate_output_flag;
    using synth_dsp_mod::param;
    using synth_dsp_mod::param_bipolar;
    using synth_dsp_mod::param_unit;
    using synth_dsp_mod::trigger_fired;
    using synth_dsp_mod::trigger_output_flag;
    using synth_dsp_mod::value_source;
};

}  // namespace


// The types whose class is built make a module; every other number builds nothing and
// leaves the slot memory untouched.
TEST(ModFactory, BuildsTheTypesThatHaveAClassAndNothingElse) {
    alignas(SYNTH_DSP_MOD_OBJECT_ALIGN) unsigned char object[SYNTH_DSP_MOD_OBJECT_SIZE];
    static unsigned char data[SYNTH_DSP_MOD_DATA_SIZE];
    for (unsigned t = 0; t < 256; ++t) {
        std::memset(object, 0x5A, sizeof object);
        synth_dsp_mod* m = synth_dsp_make_mod(metapatch_type_mod_type_t(t), object, data);
        if (std::count(std::begin(kBuiltModTypes), std::end(kBuiltModTypes), t) == 1) {
            EXPECT_EQ(static_cast<void*>(m), static_cast<void*>(object)) << t;
            synth_dsp_destroy_mod(m);
        } else {
            EXPECT_EQ(m, nullptr) << t;
            for (unsigned char b : object) ASSERT_EQ(b, 0x5A) << t;
        }
    }
    EXPECT_EQ(synth_dsp_make_mod(METAPATCH_MOD_LFO, nullptr, data), nullptr);
    EXPECT_FALSE(synth_dsp_mod_type_valid(0));
    EXPECT_TRUE(synth_dsp_mod_type_valid(1));
    EXPECT_TRUE(synth_dsp_mod_type_valid(47));
    EXPECT_FALSE(synth_dsp_mod_type_valid(48));
}

// A fresh object starts from its initial values: a slot that changes type and back does not
// resume what it had.
TEST(ModFactory, ChangingTypeAndBackBuildsAFreshObject) {
    mod_fixture m(METAPATCH_MOD_TIME, {{1, 20}, {2, 64}});
    m.step();
    m.trigger_flags[20] = 1;
    m.step();
    const float ramp = m.step();
    EXPECT_LT(ramp, 0.1f);
    m.build(METAPATCH_MOD_CLAMP);
    m.step();
    m.build(METAPATCH_MOD_TIME);
    EXPECT_EQ(m.step(), 1.0f);  // idle again: a fresh ramp rests at its end
    EXPECT_EQ(m.fired[0], 0);
}

TEST(ModConventions, ParametersAndValueSources) {
    mod_fixture m;
    m.record[1] = 64;
    m.record[2] = 127;
    m.record[3] = 0x80 + 7;
    m.modulation[7] = 200.0f;  // held to 127: exactly 1.0 as a unit value
    m.record[4] = 0x80 + 100;  // not a mapping index: 0
    const synth_dsp_mod_process_param_t p = m.param();
    EXPECT_EQ(probe_mod::param(p, 1), 64.0f);
    EXPECT_EQ(probe_mod::param_unit(p, 1), 0.5f);
    EXPECT_EQ(probe_mod::param_bipolar(p, 1), 0.0f);
    EXPECT_EQ(probe_mod::param_unit(p, 2), 1.0f);
    EXPECT_EQ(probe_mod::param_bipolar(p, 2), 1.0f);
    EXPECT_EQ(probe_mod::param(p, 3), 127.0f);
    EXPECT_EQ(probe_mod::param_unit(p, 3), 1.0f);
    EXPECT_EQ(probe_mod::param(p, 4), 0.0f);

    m.value_sources[46] = 0.75f;
    m.value_sources[0] = 0.0f;
    EXPECT_EQ(probe_mod::value_source(p, 46), 0.75f);
    EXPECT_EQ(probe_mod::value_source(p, 0), 0.0f);
    EXPECT_EQ(probe_mod::value_source(p, 47), 0.0f);
    EXPECT_EQ(probe_mod::value_source(p, 255), 0.0f);
}

TEST(ModConventions, TriggersAndGates) {
    mod_fixture m;
    synth_dsp_mod_process_param_t p = m.param();
    m.trigger_flags[25] = 1;
    m.trigger_flags[3] = 2;
    EXPECT_TRUE(probe_mod::trigger_fired(p, 25));
    EXPECT_FALSE(probe_mod::trigger_fired(p, 3));       // fires on 1 ...
    EXPECT_TRUE(probe_mod::trigger_fired(p, 3, true));  // ... or on any non-zero flag
    EXPECT_FALSE(probe_mod::trigger_fired(p, 26));
    EXPECT_FALSE(probe_mod::trigger_fired(p, 200, true));

    m.gate_flags[10] = 2;
    EXPECT_TRUE(probe_mod::gate_open(p, 10));
    EXPECT_FALSE(probe_mod::gate_open(p, 10, true));
    EXPECT_FALSE(probe_mod::gate_open(p, 11));

    // Trigger outputs 1..6 raise flags 20..25; 0 and 7 or more write nothing.
    std::memset(m.trigger_flags, 0, sizeof m.trigger_flags);
    for (unsigned n = 0; n < 256; ++n) probe_mod::fire_trigger(p, n);
    for (unsigned f = 0; f < 26; ++f) EXPECT_EQ(m.trigger_flags[f], f >= 20 ? 1 : 0) << f;
    EXPECT_EQ(probe_mod::trigger_output_flag(p, 0), nullptr);
    EXPECT_EQ(probe_mod::trigger_output_flag(p, 7), nullptr);
    EXPECT_EQ(probe_mod::trigger_output_flag(p, 1), &m.trigger_flags[20]);

    // Gate outputs 1..4 are flags 7..10; 0 and 5 or more address nothing.
    for (unsigned n = 0; n < 256; ++n) {
        uint8_t* g = probe_mod::gate_output_flag(p, n);
        if (n >= 1 && n <= 4)
            EXPECT_EQ(g, &m.gate_flags[6 + n]) << n;
        else
            EXPECT_EQ(g, nullptr) << n;
    }
}
