// One voice of the engine: everything a note needs from block to block.
//
// A voice holds a leading live-state block that the editor reads as a copy
// (`patch_snapshot_t`), the fixed memory in which the modules of its patch are built in
// place, the smoothing states of its mixer, the velocity envelope, the built-in reverb, the
// arpeggiator, the clock and note state and the mapping smoothers. Nothing is allocated
// after construction: `setup` binds the voice to its data area once, `reset` re-arms it
// for a new patch, and `process` renders one 48-sample block (mappings, audio path, control
// path). Only the audio thread calls them.
//
// The patch bytes a voice reads come from the editor, the host and files while the voice
// runs: every byte that selects something (a type, a count, an index, a step, a
// destination) is range-checked before it indexes anything, so a torn edit may sound odd
// for one block and never reads or writes outside the voice.
#pragma once

#include "engine/effects/synth_dsp_fx.h"
#include "engine/kernels/dsp_envelope.h"
#include "engine/kernels/dsp_reverb_elements.h"
#include "engine/modulators/synth_dsp_mod.h"
#include "engine/oscillators/synth_dsp_osc.h"
#include "engine/patch_snapshot.h"
#include "engine/synth_arpeggiator.h"
#include "engine/synth_dsp_monitor_point.h"
#include "engine/synth_input.h"
#include "patch/zorna_state.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

inline constexpr size_t SYNTH_DSP_OSC_SLOTS = 3;
inline constexpr size_t SYNTH_DSP_FX_SLOTS = 5;
inline constexpr size_t SYNTH_DSP_MOD_SLOTS = 16;
inline constexpr size_t SYNTH_DSP_MAPPINGS = 32;
inline constexpr size_t SYNTH_DSP_METER_COUNT = 27;
inline constexpr size_t SYNTH_DSP_CC_OUT_COUNT = 4;
inline constexpr size_t SYNTH_DSP_CLOCK_DIVISIONS = 14;

// The voice's data area: the data blocks of its modules and the built-in reverb's delay
// memory, back to back. The area must be at least SYNTH_DSP_DATA_SIZE bytes and aligned to
// SYNTH_DSP_DATA_ALIGN (the effects' data blocks are 16-byte aligned).
inline constexpr size_t SYNTH_DSP_REVERB_DATA_SIZE = 65536;
inline constexpr size_t SYNTH_DSP_OSC_DATA_OFFSET = 0;
inline constexpr size_t SYNTH_DSP_FX_DATA_OFFSET = SYNTH_DSP_OSC_DATA_OFFSET + SYNTH_DSP_OSC_SLOTS * SYNTH_DSP_OSC_DATA_SIZE;
inline constexpr size_t SYNTH_DSP_MOD_DATA_OFFSET = SYNTH_DSP_FX_DATA_OFFSET + SYNTH_DSP_FX_SLOTS * SYNTH_DSP_FX_DATA_SIZE;
inline constexpr size_t SYNTH_DSP_REVERB_DATA_OFFSET = SYNTH_DSP_MOD_DATA_OFFSET + SYNTH_DSP_MOD_SLOTS * SYNTH_DSP_MOD_DATA_SIZE;
inline constexpr size_t SYNTH_DSP_DATA_SIZE = SYNTH_DSP_REVERB_DATA_OFFSET + SYNTH_DSP_REVERB_DATA_SIZE;
inline constexpr size_t SYNTH_DSP_DATA_ALIGN = 16;
static_assert(SYNTH_DSP_FX_DATA_OFFSET == 98304 && SYNTH_DSP_MOD_DATA_OFFSET == 2064384 &&
              SYNTH_DSP_REVERB_DATA_OFFSET == 2326528 && SYNTH_DSP_DATA_SIZE == 2392064);

// Indexes of the value sources (the `value_source` ordinal).
enum : unsigned {
    SYNTH_DSP_VS_NONE = 0,
    SYNTH_DSP_VS_EXPRESSION = 1,
    SYNTH_DSP_VS_CONTROL_A = 2,
    SYNTH_DSP_VS_CONTROL_B = 3,
    SYNTH_DSP_VS_CONTROL_C = 4,
    SYNTH_DSP_VS_CONTROL_D = 5,
    SYNTH_DSP_VS_PITCH = 6,
    SYNTH_DSP_VS_BEND = 7,
    SYNTH_DSP_VS_HOLD_PEDAL = 8,
    SYNTH_DSP_VS_PITCH_CLASS = 9,
    SYNTH_DSP_VS_ARP_VELOCITY = 10,
    SYNTH_DSP_VS_VELOCITY_ENVELOPE = 11,
    SYNTH_DSP_VS_MOD1 = 12,    // .. 27 MOD16
    SYNTH_DSP_VS_MACRO1 = 28,  // .. 41 macro 14
    SYNTH_DSP_VS_CHORD1 = 42,  // .. 44 chord note 3
    SYNTH_DSP_VS_CONSTANT = 45,
    SYNTH_DSP_VS_RANDOM = 46,
};

// Indexes of the trigger flags (the `trigger_source` ordinal).
enum : unsigned {
    SYNTH_DSP_TRIGGER_MONO = 1,
    SYNTH_DSP_TRIGGER_LEGATO = 2,
    SYNTH_DSP_TRIGGER_NOTE_PLAYED = 3,
    SYNTH_DSP_TRIGGER_LAST_NOTE_RELEASED = 4,
    SYNTH_DSP_TRIGGER_NOTE_TRANSITION = 5,
    SYNTH_DSP_TRIGGER_SYNC_FIRST = 6,  // .. 19: "Sync (4/1)" .. "Sync (1/32T)"
    SYNTH_DSP_TRIGGER_CHANNEL1 = 20,   // .. 23
    SYNTH_DSP_TRIGGER_ARP_STEP = 24,
    SYNTH_DSP_TRIGGER_SYNC_RESET = 25,
};

// Indexes of the gate flags (the `gate_source` ordinal).
enum : unsigned {
    SYNTH_DSP_GATE_CONTROLLER = 1,
    SYNTH_DSP_GATE_ARPEGGIATOR = 2,
    SYNTH_DSP_GATE_HOLD_PEDAL = 3,
    SYNTH_DSP_GATE_CHORD1 = 4,  // .. 6
    SYNTH_DSP_GATE_GATE1 = 7,   // .. 10, written by modulators
};

// Indexes of the pitch sources (the `pitch_source` ordinal).
enum : unsigned {
    SYNTH_DSP_PITCH_FIXED = 0,
    SYNTH_DSP_PITCH_CONTROLLER = 1,
    SYNTH_DSP_PITCH_ARPEGGIATOR = 2,
    SYNTH_DSP_PITCH_CHORD1 = 3,  // .. 5
    SYNTH_DSP_PITCH_LOWEST = 6,
    SYNTH_DSP_PITCH_HIGHEST = 7,
    SYNTH_DSP_PITCH_PREVIOUS = 8,
    SYNTH_DSP_PITCH_PENULTIMATE = 9,
};

static_assert(SYNTH_DSP_MAPPINGS == PATCH_SNAPSHOT_MAPPING_ENTRIES &&
              SYNTH_DSP_VALUE_SOURCE_COUNT == PATCH_SNAPSHOT_VALUE_SOURCES &&
              SYNTH_DSP_TRIGGER_FLAG_COUNT == PATCH_SNAPSHOT_TRIGGER_SOURCES &&
              SYNTH_DSP_GATE_FLAG_COUNT == PATCH_SNAPSHOT_GATE_SOURCES);

// Indexes of the level meters.
enum : unsigned {
    SYNTH_DSP_METER_MAIN_OSC1 = 0,  // .. 2
    SYNTH_DSP_METER_MAIN_INPUT = 3,
    SYNTH_DSP_METER_MAIN_FX1 = 4,  // .. 8
    SYNTH_DSP_METER_MAIN_LEVEL = 9,
    SYNTH_DSP_METER_MAIN_REVERB_SEND = 10,
    SYNTH_DSP_METER_AUX_OSC1 = 11,  // .. 13
    SYNTH_DSP_METER_AUX_INPUT = 14,
    SYNTH_DSP_METER_AUX_FX1 = 15,  // .. 19
    SYNTH_DSP_METER_AUX_LEVEL = 20,
    SYNTH_DSP_METER_AUX_REVERB_SEND = 21,
    SYNTH_DSP_METER_REVERB = 22,
    SYNTH_DSP_METER_PAN_LEFT = 23,
    SYNTH_DSP_METER_PAN_RIGHT = 24,
    SYNTH_DSP_METER_OUT_LEFT = 25,
    SYNTH_DSP_METER_OUT_RIGHT = 26,
};

// The renderer's 27 level followers, handed only to the snapshot voice.
struct synth_dsp_audio_snapshotter {
    float followers[SYNTH_DSP_METER_COUNT];
};

// The block's mapping entries: one per distinct destination, at most 32. The module
// records' `modulation` pointer points at `value`, and a mapped parameter byte holds
// 0x80 plus its entry index while the block runs.
struct synth_dsp_mapping_entry_table_t {
    // The entry's modulation value (a parameter entry in parameter units 0..127).
    float value[SYNTH_DSP_MAPPINGS];
    // Parameter entry: the modulated byte of the working patch; null otherwise.
    unsigned char* target[SYNTH_DSP_MAPPINGS];
    // Parameter entry: the byte's stored value; virtual entry: the virtual destination index.
    unsigned char saved[SYNTH_DSP_MAPPINGS];
    // Virtual entry: the destination's module list identifier; 64 for a parameter entry or
    // a free entry.
    unsigned char virtual_module[SYNTH_DSP_MAPPINGS];
};

// Smoothing state of one mapping, and of the constant-time glide: a linear ramp towards
// the last target over the time that the last amount gives.
struct synth_dsp_mapping_smoother_t {
    float current;
    float last_smoothing;
    uint64_t steps_left;
    float increment;
    float last_target;
};

struct synth_dsp_glide_t {
    float current;
    float last_time;
    uint64_t steps_left;
    float increment;
    float last_target;
};

// The note gate of a voice driven by an expression controller opens `delay` blocks after
// the gate and closes at once.
struct synth_dsp_expression_gate_delay_t {
    uint32_t delay;
    uint32_t counter;
    unsigned char input;
    unsigned char output;
};

struct synth_dsp_osc_gain_t {
    float main;
    float aux;
    float monitor;
};

// The voice. A plain record: the renderer owns sixteen of them, builds them zeroed and
// copies `live` for the editor.
struct synth_dsp {
    // Binds the voice to its data area (SYNTH_DSP_DATA_SIZE bytes, aligned to
    // SYNTH_DSP_DATA_ALIGN) and sets its initial state; returns the number of bytes used.
    // Called once, on a zeroed voice, before any other call. No module exists afterwards:
    // the first `process` or `reset` builds them.
    unsigned long long setup(unsigned char* data);

    // Re-arms the voice for `patch` (960 section bytes, only read): clears its note, clock,
    // gate and trigger state and the reverb, and rebuilds every slot whose type byte is not 0.
    void reset(const unsigned char* patch);

    // Renders one block of 48 samples into `out_left` and `out_right` (always written in
    // full). `patch` is the renderer's working copy of the 960 section bytes: modulated
    // bytes are marked during the call and hold their stored values again when it returns.
    // `snapshotter` is the renderer's meter followers for the snapshot voice, else null.
    // Returns true when the voice has faded far enough (while `fade_out` is asked) to be reset.
    bool process(const synth_input_t& input, const float* in_left, const float* in_right, float* out_left,
                 float* out_right, unsigned char* patch, float master_level, bool fade_out, short detune,
                 unsigned int time, const tuning_table_t& tuning, synth_dsp_audio_snapshotter* snapshotter,
                 synth_dsp_monitor_point_t monitor);

    // ---- State, in this order; `live` must stay first. ----

    patch_snapshot_t live;

    alignas(16) unsigned char osc_objects[SYNTH_DSP_OSC_SLOTS][SYNTH_DSP_OSC_OBJECT_SIZE];
    alignas(16) unsigned char fx_objects[SYNTH_DSP_FX_SLOTS][SYNTH_DSP_FX_OBJECT_SIZE];
    alignas(16) unsigned char mod_objects[SYNTH_DSP_MOD_SLOTS][SYNTH_DSP_MOD_OBJECT_SIZE];

    synth_dsp_osc* osc_modules[SYNTH_DSP_OSC_SLOTS];
    synth_dsp_fx* fx_modules[SYNTH_DSP_FX_SLOTS];
    synth_dsp_mod* mod_modules[SYNTH_DSP_MOD_SLOTS];

    unsigned char* osc_data[SYNTH_DSP_OSC_SLOTS];
    unsigned char* fx_data[SYNTH_DSP_FX_SLOTS];
    unsigned char* mod_data[SYNTH_DSP_MOD_SLOTS];

    // The type each slot's module was built for (for a replicant oscillator slot the type
    // it repeats), and the raw type byte of each oscillator slot in the current block.
    unsigned char osc_type[SYNTH_DSP_OSC_SLOTS];
    unsigned char osc_requested_type[SYNTH_DSP_OSC_SLOTS];
    unsigned char fx_type[SYNTH_DSP_FX_SLOTS];
    unsigned char mod_type[SYNTH_DSP_MOD_SLOTS];

    synth_dsp_osc_gain_t osc_gain[SYNTH_DSP_OSC_SLOTS];
    float input_main_gain;
    float input_aux_gain;

    dsp_envelope velocity_envelope;
    dsp_reverb_elements reverb;

    synth_dsp_mapping_smoother_t mapping_smoothers[SYNTH_DSP_MAPPINGS];

    float pitch_sources[SYNTH_DSP_PITCH_SOURCE_COUNT];
    unsigned char trigger_flags[SYNTH_DSP_TRIGGER_FLAG_COUNT];
    unsigned char osc_previous_gate[SYNTH_DSP_OSC_SLOTS];

    dsp_arpeggiator arpeggiator;

    float smoothed_bend;
    float smoothed_bend_semitones;

    float reverb_send_main;
    float reverb_send_aux;
    float reverb_send;
    float reverb_wet_left;
    float reverb_wet_right;
    float volume_gain;
    float fade_gain;
    float main_level;
    float aux_level;
    float main_pan;
    float aux_pan;

    synth_dsp_expression_gate_delay_t expression_gate_delay;

    synth_dsp_glide_t glide;
    float exp_glide_value;
    float exp_glide_coefficient;

    float envelope_velocity;

    uint32_t clock_last_tick[SYNTH_DSP_CLOCK_DIVISIONS];
    uint32_t clock_ticks;
    int32_t clock_origin;
    uint32_t fade_counter;

    unsigned char current_note;
    unsigned char previous_note;
    unsigned char penultimate_note;
    unsigned char previous_gate;
    unsigned char previous_delayed_gate;
    unsigned char voice_flag;
    unsigned char clock_restart;
    // The voice manager's count of clock restarts (MIDI start, continue and stop, a restart
    // after a pause) as this voice last saw it; a change takes a new sync origin.
    uint32_t clock_restarts_seen;

    // ---- Internals of the block, in synth_dsp_*.cpp. ----

    // Clears what a voice keeps from note to note and from block to block (notes, gates,
    // clock, arpeggiator, reverb tail, followers, slot types), as setup and reset both need.
    void clear_run_state();

    // Rebuilds oscillator, effect or modulator slot i for `type` in place (the old module,
    // if any, is destroyed first); stores and returns the new module, null when the type
    // builds nothing.
    synth_dsp_osc* rebuild_osc(size_t i, unsigned type);
    synth_dsp_fx* rebuild_fx(size_t i, unsigned type);
    synth_dsp_mod* rebuild_mod(size_t i, unsigned type);

    // Mapping evaluation at the start of a block: fills `table`, marks the modulated bytes
    // of `patch`, writes the mapping output values when the live state points at them, and
    // says which CC outs a mapping reached.
    // Returns the number of entries taken: they come first, every later entry is free.
    size_t evaluate_mappings(unsigned char* patch, synth_dsp_mapping_entry_table_t& table,
                             bool cc_out_mapped[SYNTH_DSP_CC_OUT_COUNT]);

    // The control path at the end of a block: clock, gates, arpeggiator, pitch, velocity
    // envelope, value sources, pitch sources, modulator slots; then the marks are taken out
    // of `patch` and the trigger times recorded.
    void control_path(const synth_input_t& input, const float* in_left, const float* in_right, const float* main_bus,
                      const float* aux_bus, unsigned char* patch, synth_dsp_mapping_entry_table_t& table,
                      size_t used_entries, short detune, unsigned int time, const tuning_table_t& tuning);
};

// The renderer copies the live state as the voice's leading bytes.
static_assert(std::is_standard_layout_v<synth_dsp> && offsetof(synth_dsp, live) == 0);

// 48 zeros, the silent block handed to modules.
extern const float synth_dsp_silence[SYNTH_DSP_BLOCK_SIZE];

// Display value of a level follower: 0 below 0.02, 1 above 0.92, else k/10 with k the
// integer part of 10 - 10 (1 - s)^8.
float synth_dsp_meter_display(float s);

// One step of a linear ramp smoother (the mapping smoothers and the constant-time glide):
// a new amount or target restarts the ramp over the amount's time; returns the new value.
float synth_dsp_ramp(float& current, float& last_amount, uint64_t& steps_left, float& increment, float& last_target,
                     float amount, float target);
