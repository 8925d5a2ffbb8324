// The engine allocates nothing once it is built: every allocation of this program goes
// through the counting allocator of the test support, and a window around the engine's MIDI
// and block calls must see none: notes, controllers, tuning messages and program changes with their
// callbacks, polyphony and mode changes, soft and hard resets, module type changes in every
// section, modulators of every family, the limiter, an external tuner, listening points and the
// live view.
//
// The counting allocator forwards to glibc's own, so this program is built without the
// sanitizers (which bring allocators of their own).
#include "engine/oscillators/synth_dsp_osc.h"
#include "engine/synth_poly.h"
#include "patch/metapatch.h"
#include "support/allocation_counter.h"
#include "support/engine_patches.h"
#include "support/mod_types.h"
#include "support/fx_types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace {

struct CountingWindow : allocation_counter::Window {
    uint64_t count() const { return allocation_counter::count(); }
};

struct DetuneByNote : ZornaExternalTuner {
    short ZornaExternalTunerDetuned(unsigned char note) const override { return short(note) - 64; }
};


// Kept where the compiler cannot see it, so that a malloc and its free are not left out.
void* volatile kept = nullptr;

TEST(EngineAllocations, TheCounterSeesAllocations) {
    CountingWindow window;
    auto v = std::make_unique<std::vector<int>>(100);  // two allocations through operator new
    kept = std::malloc(10);
    allocation_counter::watch(false);
    std::free(kept);
    EXPECT_EQ(window.count(), 3u);
}

TEST(EngineAllocations, NoneInMidiAndBlocksAfterConstruction) {
    synth_mapping_t mapping = synth_mapping_default();
    auto poly = std::make_unique<synth_poly>(mapping);
    poly->touch_memory();
    // The processor's callbacks, installed once before playback; they record into fixed
    // storage as the processor's must.
    int events[5] = {};
    poly->on_program_change = [&events](unsigned long long) { ++events[0]; };
    poly->on_polyphonic_change = [&events](bool) { ++events[1]; };
    poly->on_mpe_change = [&events](bool) { ++events[2]; };
    poly->on_tuning_dump = [&events](unsigned long long, const char*, const unsigned char*) { ++events[3]; };
    poly->on_tuning_note_change = [&events](unsigned long long, const unsigned char*, unsigned long long) {
        ++events[4];
    };
    const DetuneByNote tuner;
    const tuning_table_t tuning = tuning_table_identity();

    // Everything the window feeds is built before it opens.
    const patch_t plain = patch_default();
    const patch_t heavy = engine_patches::heavy();
    const patch_t rhythm[2] = {engine_patches::rhythm(0), engine_patches::rhythm(1)};
    unsigned char rhythm_types[2] = {};
    unsigned char patch[PATCH_SECTIONS_SIZE];
    std::memcpy(patch, heavy.sections, sizeof patch);
    std::vector<unsigned char> dump = {0xF0, 0x7E, 0x7F, 0x08, 0x01, 0x03};
    for (int i = 0; i < 16; ++i) dump.push_back((unsigned char)('a' + i));
    for (int n = 0; n < 128; ++n) dump.insert(dump.end(), {(unsigned char)n, 0, 0});
    dump.insert(dump.end(), {0x00, 0xF7});
    const std::vector<unsigned char> note_change = {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x01, 0x01, 60, 61, 0, 0, 0xF7};
    const std::vector<unsigned char> mpe_on = {0xB0, 101, 0, 0xB0, 100, 6, 0xB0, 6, 15};
    const std::vector<unsigned char> mpe_off = {0xB0, 101, 0, 0xB0, 100, 6, 0xB0, 6, 0};
    float in_left[SYNTH_BLOCK_SIZE], in_right[SYNTH_BLOCK_SIZE], out_left[SYNTH_BLOCK_SIZE], out_right[SYNTH_BLOCK_SIZE];
    for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) {
        in_left[k] = 0.3f * float(k % 7) - 0.9f;
        in_right[k] = -in_left[k];
    }
    synth_live_view_t view;
    const double song_position = 96.0;

    uint64_t seen = 0;
    unsigned char rebuilt[3] = {};
    unsigned mods_built = 0;
    unsigned fx_built = 0;
    {
        CountingWindow window;
        unsigned t = 0;
        auto feed = [&](std::initializer_list<unsigned char> bytes) {
            const unsigned char* b = bytes.begin();
            poly->process_midi(b, bytes.size(), t);
        };
        auto feed_vector = [&](const std::vector<unsigned char>& bytes) {
            poly->process_midi(bytes.data(), bytes.size(), t);
        };
        auto blocks = [&](int n) {
            for (int i = 0; i < n; ++i, ++t)
                poly->process(patch, t, double(t), (t / 500) % 2 ? &song_position : nullptr, in_left, in_right,
                              out_left, out_right);
        };

        blocks(300);  // the start-up resets and first-use silence
        for (int n = 0; n < 20; ++n) {  // more notes than voices: stealing
            feed({0x90, (unsigned char)(40 + 2 * n), (unsigned char)(60 + n)});
            blocks(10);
        }
        feed({0xB0, 1, 90, 0xB0, 11, 70, 0xE0, 0x00, 0x60, 0xD0, 50, 0xA0, 44, 80});
        feed({0xB0, 64, 127});
        for (int n = 0; n < 20; ++n) feed({0x80, (unsigned char)(40 + 2 * n), 0});
        blocks(50);
        feed({0xB0, 64, 0, 0xF8, 0xFA, 0xF8, 0xF8});
        feed_vector(dump);
        feed_vector(note_change);
        feed({0xC0, 5});
        blocks(50);

        // Module type changes under sounding voices, in every section.
        feed({0x90, 60, 100, 0x90, 64, 100});
        blocks(20);
        patch[PATCH_OSC_OFFSET] = METAPATCH_OSC_MEOW;
        patch[PATCH_OSC_OFFSET + PATCH_OSC_STRIDE] = METAPATCH_OSC_SAWTOOTH;
        patch[PATCH_FX_OFFSET] = 0;
        patch[PATCH_MOD_OFFSET + 3 * PATCH_MOD_STRIDE] = METAPATCH_MOD_ENV;
        blocks(20);
        rebuilt[0] = poly->renderer.voice(0).osc_type[0];
        rebuilt[1] = poly->renderer.voice(0).osc_type[1];
        rebuilt[2] = poly->renderer.voice(0).mod_type[3];
        patch[PATCH_FX_OFFSET] = METAPATCH_FX_REVERB;
        patch[PATCH_MOD_OFFSET] = 0;
        blocks(20);
        // Every effect type that builds a module, in the next slot, with oversampling and
        // look-ahead where it has them (bytes 4, 10 and 11 at 2).
        unsigned char* fx2 = patch + PATCH_FX_OFFSET + PATCH_FX_STRIDE;
        for (unsigned char type : kBuiltFxTypes) {
            fx2[0] = type;
            fx2[4] = fx2[10] = fx2[11] = 2;
            blocks(10);
            fx_built += poly->renderer.voice(0).fx_modules[1] != nullptr;
        }
        fx2[0] = 0;
        blocks(5);
        // Every modulator type that builds a module, in every slot in turn, under a held
        // note; the controller gate and note triggers drive the envelopes and ramps.
        feed({0x90, 62, 90});
        for (unsigned pass = 0; pass < std::size(kBuiltModTypes); pass += 4) {
            for (unsigned k = 0; k < PATCH_MOD_SLOTS; ++k)
                patch[PATCH_MOD_OFFSET + PATCH_MOD_STRIDE * k] = kBuiltModTypes[(k + pass) % std::size(kBuiltModTypes)];
            blocks(30);
            for (unsigned k = 0; k < PATCH_MOD_SLOTS; ++k) mods_built += poly->renderer.voice(0).mod_modules[k] != nullptr;
        }
        feed({0x80, 62, 0});
        blocks(20);
        std::memcpy(patch, heavy.sections, sizeof patch);
        blocks(20);

        // A soft reset onto another patch, the listening points, the limiter and an external tuner.
        poly->needs_reset();
        std::memcpy(patch, plain.sections, sizeof patch);
        blocks(60);
        poly->standalone = 1;
        poly->external_tuner = &tuner;
        for (int p = 0; p <= 11; ++p) {
            poly->set_monitor_point(synth_dsp_monitor_point_t(p));
            blocks(3);
            poly->read_live_view(view);
        }
        poly->external_tuner = nullptr;
        poly->tuning_table = &tuning;

        // Mode, MPE and polyphony changes, all-notes-off and all-sound-off, a hard reset.
        feed({0xB0, 126, 0});
        poly->polyphonic = 0;
        blocks(40);
        feed({0x90, 50, 100, 0x90, 52, 100});
        blocks(20);
        feed_vector(mpe_on);
        poly->polyphonic = 1;
        blocks(40);
        feed({0x91, 60, 100, 0x92, 64, 100, 0xE1, 0, 0x50});
        blocks(20);
        feed_vector(mpe_off);
        poly->polyphony = 5;
        blocks(40);
        feed({0x90, 60, 100, 0xB0, 123, 0, 0xB0, 120, 0});
        poly->all_sound_off();
        poly->reset();
        poly->tempo = 0;
        blocks(40);
        poly->tempo = 1024 + 90;
        std::memcpy(patch, heavy.sections, sizeof patch);
        blocks(40);

        // The rhythm, logic and listening modulators, then the other half of them built over
        // the first in the same slots, under held notes on the clock.
        std::memcpy(patch, rhythm[0].sections, sizeof patch);
        feed({0x90, 48, 100, 0x90, 55, 90});
        blocks(400);
        rhythm_types[0] = poly->renderer.voice(0).mod_type[0];
        std::memcpy(patch, rhythm[1].sections, sizeof patch);
        blocks(400);
        rhythm_types[1] = poly->renderer.voice(0).mod_type[0];
        feed({0x80, 48, 0, 0x80, 55, 0});
        blocks(40);
        seen = window.count();
    }
    EXPECT_EQ(seen, 0u);
    // The window did run what it claims.
    EXPECT_GT(events[0], 0);
    EXPECT_GT(events[1], 0);
    EXPECT_GT(events[2], 0);
    EXPECT_GT(events[3], 0);
    EXPECT_GT(events[4], 0);
    EXPECT_EQ(view.snapshot.meter_values, view.meter_values);
    EXPECT_EQ(rebuilt[0], METAPATCH_OSC_MEOW);
    EXPECT_EQ(rebuilt[1], METAPATCH_OSC_SAWTOOTH);
    EXPECT_EQ(rebuilt[2], METAPATCH_MOD_ENV);
    EXPECT_EQ(rhythm_types[0], METAPATCH_MOD_STEPSEQUENCER);
    EXPECT_EQ(rhythm_types[1], METAPATCH_MOD_GATE2TRIG);
    EXPECT_EQ(fx_built, std::size(kBuiltFxTypes));
    EXPECT_EQ(mods_built, (std::size(kBuiltModTypes) + 3) / 4 * PATCH_MOD_SLOTS);
}

TEST(EngineAllocations, NoneInOscillatorConstructionSetupOrProcess) {
    // Every oscillator the factory builds, at its defaults and at the extremes of its bytes.
    alignas(SYNTH_DSP_OSC_OBJECT_ALIGN) static unsigned char object[SYNTH_DSP_OSC_OBJECT_SIZE];
    static unsigned char data[SYNTH_DSP_OSC_DATA_SIZE];
    float output[SYNTH_DSP_OSC_BLOCK_SIZE], scratch[4][SYNTH_DSP_OSC_BLOCK_SIZE];
    float silence[SYNTH_DSP_OSC_BLOCK_SIZE] = {};
    float pitch[SYNTH_DSP_OSC_PITCH_SOURCE_COUNT], sources[47] = {}, modulation[SYNTH_DSP_OSC_MODULATION_COUNT] = {};
    signed char triggers[SYNTH_DSP_OSC_TRIGGER_COUNT] = {};
    for (float& p : pitch) p = 60.0f;
    unsigned built = 0;
    uint64_t seen = 0;
    for (unsigned type = 1; type < METAPATCH_OSC_TYPE_COUNT; ++type) {
        unsigned char record[SYNTH_DSP_OSC_RECORD_SIZE] = {(unsigned char)type};
        const metapatch_module_t& m = metapatch_section_osc_module[type];
        for (size_t i = 1; i < m.param_count && i < SYNTH_DSP_OSC_RECORD_SIZE; ++i)
            record[i] = m.params[i].default_value;
        synth_dsp_osc_process_param_t p{output, scratch[0], scratch[1], scratch[2], scratch[3], silence, silence,
                                        silence, record, 8, sources, triggers, pitch, modulation, 1.0f, 0.0f,
                                        true, true, 0, nullptr};
        CountingWindow window;
        synth_dsp_osc* osc = synth_dsp_make_osc(metapatch_type_osc_type_t(type), object, data);
        if (osc) {
            ++built;
            for (int b = 0; b < 60; ++b) {
                if (b == 20) std::memset(record + 4, 0, sizeof record - 4);
                if (b == 40) std::memset(record + 4, 127, sizeof record - 4);
                osc->process(p);
                p.gate_rising = false;
            }
            osc->~synth_dsp_osc();
        }
        seen += window.count();
    }
    EXPECT_EQ(seen, 0u);
    EXPECT_GT(built, 0u);
}

TEST(EngineAllocations, NoneWhenWaveguideOscillatorsAreBuiltAndPlayed) {
    // The wind, brass and reed types are built into sounding voices, set up with their data block,
    // played, stepped legato and released.
    synth_mapping_t mapping = synth_mapping_default();
    auto poly = std::make_unique<synth_poly>(mapping);
    poly->touch_memory();
    const tuning_table_t tuning = tuning_table_identity();
    poly->tuning_table = &tuning;
    patch_t p = patch_default();
    unsigned char patch[PATCH_SECTIONS_SIZE];
    std::memcpy(patch, p.sections, sizeof patch);
    float in[SYNTH_BLOCK_SIZE] = {}, left[SYNTH_BLOCK_SIZE], right[SYNTH_BLOCK_SIZE];
    const unsigned char types[] = {METAPATCH_OSC_BRASS,     METAPATCH_OSC_BASS_BRASS, METAPATCH_OSC_FLUTE,
                                   METAPATCH_OSC_POCKETSAX, METAPATCH_OSC_CYLYSAX,    METAPATCH_OSC_VENTRIK};
    unsigned t = 0;
    auto blocks = [&](int n) {
        for (int i = 0; i < n; ++i, ++t) poly->process(patch, t, double(t), nullptr, in, in, left, right);
    };
    blocks(300);
    uint64_t seen = 0;
    unsigned built = 0;
    {
        CountingWindow window;
        for (unsigned char type : types) {
            patch[PATCH_OSC_OFFSET] = type;
            const unsigned char on[] = {0x90, 60, 100, 0x90, 67, 90};
            poly->process_midi(on, sizeof on, t);
            blocks(60);
            built += poly->renderer.voice(0).osc_type[0] == type;
            const unsigned char legato[] = {0x90, 62, 100, 0x80, 60, 0};
            poly->process_midi(legato, sizeof legato, t);
            blocks(60);
            const unsigned char off[] = {0x80, 62, 0, 0x80, 67, 0};
            poly->process_midi(off, sizeof off, t);
            blocks(100);
        }
        seen = window.count();
    }
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(built, std::size(types));
}

}  // namespace
