// Modulators under hostile input: random record bytes (mapped markers to any of 128 indices,
// mapping values not a number, infinite or huge), random trigger and gate flags, random and
// huge value sources, a clock that jumps back and forth, random audio blocks (now and then a
// sample that is not a number, infinite or huge), and type changes in the same slot memory. Every output must be finite and a module may only write
// the flags its type writes. Built in the sanitizer variant as well, which reports any read
// outside the record, the flags or the slot.
#include "mod_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

// Which flags a type may write: a bit per trigger flag (index) and per gate flag.
constexpr uint32_t TRIGGER_OUTPUTS = 0x3Fu << 20;  // trigger channels 1..4, arpeggiator step, sync reset
constexpr uint32_t GATE_OUTPUTS = 0xFu << 7;       // GATE1..GATE4

struct fuzz_type {
    unsigned type;
    uint32_t trigger_writes;
    uint32_t gate_writes;
    // Unclamped, with a gain above 1 for some input: finite for inputs that cannot overflow a
    // float (at most 1e12 in magnitude); a slot that reads itself through it may run away,
    // which the voice stores as 0.
    bool unbounded = false;
};

// The types under test, by family.
const fuzz_type kTypes[] = {
    // LFOs, envelopes and the time ramp.
    {METAPATCH_MOD_LFO_SIMPLE, TRIGGER_OUTPUTS, 0}, {METAPATCH_MOD_LFO, TRIGGER_OUTPUTS, 0},
    {METAPATCH_MOD_SLOW_LFO, TRIGGER_OUTPUTS, 0},   {METAPATCH_MOD_LFO_SYNC, TRIGGER_OUTPUTS, 0},
    {METAPATCH_MOD_ENV_SIMPLE, TRIGGER_OUTPUTS, 0}, {METAPATCH_MOD_ENV, TRIGGER_OUTPUTS, 0},
    {METAPATCH_MOD_SLOW_ENV, TRIGGER_OUTPUTS, 0},   {METAPATCH_MOD_TIME, TRIGGER_OUTPUTS, 0},
    // Value transforms.
    {METAPATCH_MOD_XFORM, TRIGGER_OUTPUTS, 0},      {METAPATCH_MOD_CURVE, TRIGGER_OUTPUTS, 0},
    {METAPATCH_MOD_QUANTIZE, TRIGGER_OUTPUTS, 0},   {METAPATCH_MOD_POLARIZE, TRIGGER_OUTPUTS, 0, true},
    {METAPATCH_MOD_SMOOTH, TRIGGER_OUTPUTS, 0},     {METAPATCH_MOD_ACCUMULATE, TRIGGER_OUTPUTS, 0},
    {METAPATCH_MOD_LUT16, TRIGGER_OUTPUTS, 0},      {METAPATCH_MOD_CLAMP, TRIGGER_OUTPUTS, 0},
    {METAPATCH_MOD_WRAP, TRIGGER_OUTPUTS, 0},       {METAPATCH_MOD_FOLD, TRIGGER_OUTPUTS, 0},
    {METAPATCH_MOD_LERP, TRIGGER_OUTPUTS, 0, true}, {METAPATCH_MOD_MORPH, TRIGGER_OUTPUTS, 0, true},
    {METAPATCH_MOD_CALCULATE, TRIGGER_OUTPUTS, 0},
    // Triggers, gates, counters, delays and memories.
    {METAPATCH_MOD_GATE_COMBINATOR, 0, GATE_OUTPUTS},     {METAPATCH_MOD_TRIGGER_COMBINATOR, TRIGGER_OUTPUTS, 0},
    {METAPATCH_MOD_GATE2TRIG, TRIGGER_OUTPUTS, 0},        {METAPATCH_MOD_GATE_DELAY, 0, GATE_OUTPUTS},
    {METAPATCH_MOD_TRIGGER_DELAY, TRIGGER_OUTPUTS, 0},    {METAPATCH_MOD_IMPULSE, 0, 0},
    {METAPATCH_MOD_COUNT, TRIGGER_OUTPUTS, 0},            {METAPATCH_MOD_DELAY, 0, 0},
    {METAPATCH_MOD_LATCH, 0, 0},                          {METAPATCH_MOD_MIN, 0, 0},
    {METAPATCH_MOD_MAX, 0, 0},                            {METAPATCH_MOD_COMPARE, TRIGGER_OUTPUTS, GATE_OUTPUTS},
    // Sequencers, chaotic maps and the cellular automaton.
    {METAPATCH_MOD_STEPSEQUENCER, 0, 0},                  {METAPATCH_MOD_EUCLIDEAN_SEQUENCER, TRIGGER_OUTPUTS, 0},
    {METAPATCH_MOD_HEXADECIMAL_SEQUENCER, TRIGGER_OUTPUTS, 0}, {METAPATCH_MOD_LOGISTIC_MAP, 0, 0},
    {METAPATCH_MOD_TENT_MAP, 0, 0},                       {METAPATCH_MOD_CIRCLE_MAP, 0, 0},
    {METAPATCH_MOD_CHAOTIC_MAP, 0, 0},                    {METAPATCH_MOD_CELLULAR_AUTOMATON, TRIGGER_OUTPUTS, 0},
    // Audio followers and physical simulations.
    {METAPATCH_MOD_ENVELOPE_FOLLOWER, 0, 0},              {METAPATCH_MOD_TIMBRE_FOLLOWER, 0, 0},
    {METAPATCH_MOD_DRUM_TRIGGER, TRIGGER_OUTPUTS, 0},     {METAPATCH_MOD_BOUNCING_BALL, TRIGGER_OUTPUTS, 0},
    {METAPATCH_MOD_BOUNCING_BALLS, TRIGGER_OUTPUTS, 0},   {METAPATCH_MOD_SPRING_DAMPER, 0, 0},
};

struct fuzzer {
    std::mt19937 rng;
    explicit fuzzer(unsigned seed) : rng(seed) {}

    unsigned below(unsigned n) { return unsigned(rng() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

    // A parameter byte: small ordinals, the ends of the range, mapped markers (to any of 128
    // indices, most of which address no mapping value) or anything at all.
    unsigned char byte() {
        switch (below(5)) {
            case 0: return (unsigned char)below(8);
            case 1: return (unsigned char)(below(2) ? 127 : 0);
            case 2: return (unsigned char)(0x80 + below(128));
            default: return (unsigned char)below(256);
        }
    }
    float mapping_value() {
        switch (below(8)) {
            case 0: return std::numeric_limits<float>::quiet_NaN();
            case 1: return below(2) ? HUGE_VALF : -HUGE_VALF;
            case 2: return below(2) ? 3.0e38f : -3.0e38f;
            case 3: return uniform(-200.0f, 400.0f);
            default: return uniform(0.0f, 127.0f);
        }
    }
    // Value sources are finite (the voice keeps them so) but may be far outside 0..1.
    float value_source() {
        switch (below(6)) {
            case 0: return below(2) ? 1.0e9f : -1.0e9f;
            case 1: return uniform(-1.0e6f, 1.0e6f);
            case 2: return float(below(3));
            default: return uniform(-1.5f, 1.5f);
        }
    }

    // The audio input comes from the host and the buses from the effects: now and then a
    // sample is not a number, infinite or huge.
    float audio_sample() {
        switch (below(200)) {
            case 0: return std::numeric_limits<float>::quiet_NaN();
            case 1: return below(2) ? HUGE_VALF : -HUGE_VALF;
            case 2: return below(2) ? 3.0e38f : -3.0e38f;
            case 3: return uniform(-1.0e20f, 1.0e20f);
            default: return uniform(-2.0f, 2.0f);
        }
    }

    void scramble(mod_fixture& m) {
        for (unsigned i = 1; i < SYNTH_DSP_MODULE_RECORD_SIZE; ++i) m.record[i] = byte();
        // Inputs that read the slot's own last value, so that feedback runs.
        for (unsigned n = below(3); n > 0; --n) m.record[1 + below(7)] = (unsigned char)(mod_fixture::MOD1 + m.slot);
        for (float& v : m.modulation) v = mapping_value();
        for (unsigned s = 0; s < SYNTH_DSP_VALUE_SOURCE_COUNT; ++s) m.value_sources[s] = value_source();
        m.value_sources[0] = 0.0f;
        for (auto& block : m.audio)
            for (float& v : block) v = audio_sample();
        for (float& v : m.audio[0]) v = 0.0f;
        m.clock_ticks = rng();
    }
    // Per block: some flags change, the clock mostly runs on and sometimes jumps.
    void jitter(mod_fixture& m) {
        for (uint8_t& f : m.trigger_flags) f = chance(10) ? (uint8_t)(chance(80) ? 1 : below(256)) : 0;
        m.trigger_flags[0] = 0;
        for (uint8_t& g : m.gate_flags)
            if (chance(5)) g = (uint8_t)(chance(80) ? below(2) : below(256));
        if (chance(2)) m.record[1 + below(SYNTH_DSP_MODULE_RECORD_SIZE - 1)] = byte();
        if (chance(3)) m.modulation[below(32)] = mapping_value();
        if (chance(5)) m.value_sources[1 + below(SYNTH_DSP_VALUE_SOURCE_COUNT - 1)] = value_source();
        if (chance(1))
            m.clock_ticks = chance(50) ? 0 : rng();
        else
            m.clock_ticks += below(3);
    }
};

std::string type_name(const testing::TestParamInfo<fuzz_type>& info) {
    return metapatch_section_mod_module[info.param.type].id;
}

class ModFuzz : public testing::TestWithParam<fuzz_type> {};

TEST_P(ModFuzz, OutputsStayFiniteAndOnlyOutputFlagsAreWritten) {
    const fuzz_type t = GetParam();
    fuzzer f(0x5EED0000u + t.type);
    mod_fixture m;
    m.slot = f.below(16);
    for (unsigned round = 0; round < 60; ++round) {
        f.scramble(m);
        // Now and then another type runs in the same memory first, and the slot comes back
        // to this type over what it left.
        if (f.chance(30)) {
            const fuzz_type& other = kTypes[f.below(std::size(kTypes))];
            m.build(other.type);
            for (unsigned b = f.below(20); b > 0; --b) m.step();
        }
        ASSERT_NE(m.build(t.type), nullptr);
        const unsigned blocks = 1 + f.below(400);
        for (unsigned b = 0; b < blocks; ++b) {
            f.jitter(m);
            uint8_t triggers[SYNTH_DSP_TRIGGER_FLAG_COUNT], gates[SYNTH_DSP_GATE_FLAG_COUNT];
            std::memcpy(triggers, m.trigger_flags, sizeof triggers);
            std::memcpy(gates, m.gate_flags, sizeof gates);
            bool bounded_inputs = true;
            for (float v : m.value_sources) bounded_inputs = bounded_inputs && std::fabs(v) <= 1.0e12f;
            const float out = m.step();
            if (!t.unbounded || bounded_inputs)
                ASSERT_TRUE(std::isfinite(out)) << "round " << round << " block " << b << " out " << out;
            for (unsigned i = 0; i < SYNTH_DSP_TRIGGER_FLAG_COUNT; ++i)
                if (!(t.trigger_writes >> i & 1)) ASSERT_EQ(m.fired[i], triggers[i]) << "trigger flag " << i;
            for (unsigned i = 0; i < SYNTH_DSP_GATE_FLAG_COUNT; ++i)
                if (!(t.gate_writes >> i & 1)) ASSERT_EQ(m.gate_flags[i], gates[i]) << "gate flag " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, ModFuzz, testing::ValuesIn(kTypes), type_name);

}  // namespace
