// The voice's layout: data-area carving, setup and reset, slot building with the
// replicant rule.
#include "voice_fixture.h"

#include <cstddef>
#include <set>

using namespace voice_test;

namespace {

TEST(VoiceLayout, SetupCarvesTheDataAreaWithoutGaps) {
    Voice v;
    EXPECT_EQ(v.setup(), 2392064u);
    unsigned char* base = v.data.get();
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(v.dsp->osc_data[i], base + 32768 * i) << i;
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(v.dsp->fx_data[i], base + 98304 + 393216 * i) << i;
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(v.dsp->mod_data[i], base + 2064384 + 16384 * i) << i;
    EXPECT_EQ(v.dsp->reverb.buffer, reinterpret_cast<float*>(base + 2326528));
    // The reverb's memory is cleared, nothing else of the area is touched.
    for (size_t b = 2326528; b < 2392064; ++b) ASSERT_EQ(base[b], 0) << b;
    EXPECT_EQ(base[0], 0xA5);
    EXPECT_EQ(base[2326527], 0xA5);
    EXPECT_EQ(offsetof(synth_dsp, live), 0u);
}

TEST(VoiceLayout, SetupLeavesNoModuleAndTheInitialState) {
    ProbeFactories probes;
    Voice v;
    v.setup();
    EXPECT_TRUE(probe_log().builds.empty());
    for (auto* m : v.dsp->osc_modules) EXPECT_EQ(m, nullptr);
    EXPECT_EQ(v.dsp->current_note, 64);
    EXPECT_EQ(v.dsp->previous_note, 64);
    EXPECT_EQ(v.dsp->penultimate_note, 64);
    EXPECT_EQ(v.dsp->expression_gate_delay.delay, 16u);
    EXPECT_EQ(v.dsp->clock_restart, 1);
    const dsp_envelope_descriptor_t& d = v.dsp->velocity_envelope.desc;
    EXPECT_EQ(d.count, 3u);
    EXPECT_EQ(d.sustain, 2u);
    EXPECT_TRUE(d.hard_reset);
    EXPECT_EQ(d.stages[1].level, 1.0f);
    EXPECT_EQ(d.stages[0].shape, 0.5f);
}

// Each module gets its own object memory and its own data block, and a module that fills
// its whole data block reaches neither its neighbours' blocks nor the reverb's memory.
TEST(VoiceLayout, EveryModuleOwnsItsMemoryAndDataBlock) {
    ProbeFactories probes;
    Voice v;
    v.setup();
    for (size_t i = 0; i < 3; ++i) v.patch[osc_slot(i)] = 34;
    for (size_t i = 0; i < 5; ++i) v.patch[fx_slot(i)] = 5;
    for (size_t i = 0; i < 16; ++i) v.patch[mod_slot(i)] = 3;
    v.dsp->reset(v.patch);
    ASSERT_EQ(probe_log().builds.size(), 24u);
    std::set<const unsigned char*> objects, blocks;
    for (const auto& b : probe_log().builds) {
        objects.insert(b.object);
        blocks.insert(b.data);
    }
    EXPECT_EQ(objects.size(), 24u);
    EXPECT_EQ(blocks.size(), 24u);

    // Every slot writes its whole block with its own mark.
    for (size_t i = 0; i < 3; ++i) std::memset(v.dsp->osc_data[i], int(1 + i), SYNTH_DSP_OSC_DATA_SIZE);
    for (size_t i = 0; i < 5; ++i) std::memset(v.dsp->fx_data[i], int(10 + i), SYNTH_DSP_FX_DATA_SIZE);
    for (size_t i = 0; i < 16; ++i) std::memset(v.dsp->mod_data[i], int(20 + i), SYNTH_DSP_MOD_DATA_SIZE);
    v.blocks(3);  // the reverb runs over its own memory
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(v.dsp->osc_data[i][0], 1 + i);
        EXPECT_EQ(v.dsp->osc_data[i][SYNTH_DSP_OSC_DATA_SIZE - 1], 1 + i);
    }
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(v.dsp->fx_data[i][SYNTH_DSP_FX_DATA_SIZE - 1], 10 + i);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(v.dsp->mod_data[i][SYNTH_DSP_MOD_DATA_SIZE - 1], 20 + i);
}

struct ReplicantCase {
    unsigned char types[3];
    unsigned char built[3];       // osc_type after reset
    unsigned char requested[3];   // osc_requested_type after reset
    bool module[3];               // a module exists
};

TEST(VoiceLayout, ResetResolvesReplicantsToTheirSourceType) {
    const ReplicantCase cases[] = {
        {{5, 60, 60}, {5, 5, 5}, {5, 60, 60}, {true, true, true}},
        {{60, 7, 60}, {0, 7, 7}, {60, 7, 60}, {false, true, true}},
        {{34, 0, 60}, {34, 0, 0}, {34, 0, 60}, {true, false, false}},
        {{60, 60, 60}, {0, 60, 60}, {60, 60, 60}, {false, false, false}},
        {{34, 60, 200}, {34, 34, 200}, {34, 60, 200}, {true, true, false}},
    };
    for (const ReplicantCase& c : cases) {
        ProbeFactories probes;
        Voice v;
        v.setup();
        for (size_t i = 0; i < 3; ++i) v.patch[osc_slot(i)] = c.types[i];
        v.dsp->reset(v.patch);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(::testing::Message() << int(c.types[0]) << "," << int(c.types[1]) << "," << int(c.types[2])
                                              << " slot " << i);
            EXPECT_EQ(v.dsp->osc_type[i], c.built[i]);
            EXPECT_EQ(v.dsp->osc_requested_type[i], c.requested[i]);
            EXPECT_EQ(v.dsp->osc_modules[i] != nullptr, c.module[i]);
            if (c.module[i]) {
                // Its own instance, in its own memory, with its own data block.
                EXPECT_EQ(static_cast<void*>(v.dsp->osc_modules[i]), static_cast<void*>(v.dsp->osc_objects[i]));
                EXPECT_EQ(static_cast<probe_osc*>(v.dsp->osc_modules[i])->data_, v.dsp->osc_data[i]);
                EXPECT_EQ(static_cast<probe_osc*>(v.dsp->osc_modules[i])->type_, c.built[i]);
            }
        }
    }
}

TEST(VoiceLayout, ResetRebuildsNonEmptySlotsAndKeepsEmptySlotsUnused) {
    ProbeFactories probes;
    Voice v;
    v.setup();
    v.clear_slots();
    v.patch[osc_slot(0)] = 34;
    v.patch[osc_slot(0) + 4] = 50;
    v.patch[fx_slot(0)] = 30;
    v.patch[mod_slot(0)] = 3;
    v.blocks(20);
    auto* fx = static_cast<probe_fx*>(v.dsp->fx_modules[0]);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->blocks_, 20u);

    // A reset rebuilds the delay: a fresh object.
    v.dsp->reset(v.patch);
    EXPECT_EQ(static_cast<probe_fx*>(v.dsp->fx_modules[0])->blocks_, 0u);

    // A reset with the effect slot empty leaves the object in place, unused; a later type
    // in the block rebuilds it there.
    v.blocks(5);
    v.patch[fx_slot(0)] = 0;
    const int destroyed = probe_log().destroyed;
    v.dsp->reset(v.patch);
    EXPECT_EQ(v.dsp->fx_type[0], 0);
    EXPECT_EQ(probe_log().destroyed, destroyed + 2);  // the oscillator and the modulator
    EXPECT_EQ(static_cast<probe_fx*>(v.dsp->fx_modules[0])->blocks_, 5u);
    v.blocks(3);
    EXPECT_EQ(static_cast<probe_fx*>(v.dsp->fx_modules[0])->blocks_, 5u);  // never run
    v.patch[fx_slot(0)] = 30;
    v.block();
    EXPECT_EQ(v.dsp->fx_type[0], 30);
    EXPECT_EQ(static_cast<probe_fx*>(v.dsp->fx_modules[0])->blocks_, 1u);  // built and run in this block
}

TEST(VoiceLayout, ResetClearsNoteClockAndReverbStateAndKeepsSmoothers) {
    Voice v;
    v.setup();
    v.patch[64] = 0;  // reverb on
    v.patch[37] = 127;
    v.note_on(70, 100);
    v.input.clock_ticks = 500;
    v.blocks(40);
    v.set_mapping(5, 2, 0, 1, 127);  // Control A to the Patch volume
    v.input.controls[0] = 0.5f;
    v.blocks(2);
    ASSERT_EQ(v.dsp->current_note, 70);
    ASSERT_NE(v.dsp->mapping_smoothers[5].current, 0.0f);
    const float pan = v.dsp->main_pan;
    const uint32_t fade_counter = v.dsp->fade_counter;
    const synth_dsp_mapping_smoother_t smoother = v.dsp->mapping_smoothers[5];
    const float glide = v.dsp->glide.current;

    v.dsp->reset(v.patch);
    EXPECT_EQ(v.dsp->current_note, 64);
    EXPECT_EQ(v.dsp->previous_note, 64);
    EXPECT_EQ(v.dsp->clock_restart, 1);
    EXPECT_EQ(v.dsp->volume_gain, 0.0f);
    EXPECT_EQ(v.dsp->fade_gain, 0.0f);
    EXPECT_EQ(v.dsp->osc_gain[0].main, 0.0f);
    for (float x : v.dsp->live.value_sources) EXPECT_EQ(x, 0.0f);
    for (unsigned char f : v.dsp->trigger_flags) EXPECT_EQ(f, 0);
    for (size_t k = 0; k < DSP_REVERB_BUFFER_FLOATS; ++k) ASSERT_EQ(v.dsp->reverb.buffer[k], 0.0f);
    // Left as they are.
    EXPECT_EQ(v.dsp->main_pan, pan);
    EXPECT_EQ(v.dsp->fade_counter, fade_counter);
    EXPECT_EQ(v.dsp->mapping_smoothers[5].current, smoother.current);
    EXPECT_EQ(v.dsp->mapping_smoothers[5].last_target, smoother.last_target);
    EXPECT_EQ(v.dsp->glide.current, glide);
}

}  // namespace
