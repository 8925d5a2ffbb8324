// Oscillator modules: the base class every oscillator type derives from, the record the
// voice engine hands to an oscillator once per block, the factory that builds an
// oscillator in place inside a slot's fixed memory, and the common head (pitch and
// parameter decoding, smoothing, note-to-frequency) that every oscillator starts its block
// with.
#pragma once

#include "engine/oscillators/osc_tables.h"
#include "patch/generated/metapatch_types.h"

#include <cstddef>
#include <cstdint>

// Samples per engine block (48 kHz, 1 ms).
inline constexpr size_t SYNTH_DSP_OSC_BLOCK_SIZE = 48;
// Memory of one oscillator slot, owned by the voice: the object memory the factory builds
// the oscillator in, and the data block handed to `setup` once after construction.
inline constexpr size_t SYNTH_DSP_OSC_OBJECT_SIZE = 17408;
inline constexpr size_t SYNTH_DSP_OSC_OBJECT_ALIGN = 8;
inline constexpr size_t SYNTH_DSP_OSC_DATA_SIZE = 32768;
// Bytes of an oscillator slot record (byte 0 the type, then the parameters).
inline constexpr size_t SYNTH_DSP_OSC_RECORD_SIZE = 20;
// Entries of the arrays the record points at.
inline constexpr size_t SYNTH_DSP_OSC_PITCH_SOURCE_COUNT = 10;
inline constexpr size_t SYNTH_DSP_OSC_TRIGGER_COUNT = 26;
inline constexpr size_t SYNTH_DSP_OSC_MODULATION_COUNT = 32;
// 16-bit kernel samples to float (1/32767 as a float).
inline constexpr float SYNTH_DSP_OSC_SAMPLE_SCALE = 3.0518509e-05f;
// Per-block follower coefficient of the smoothed timbre parameters.
inline constexpr float SYNTH_DSP_OSC_BLOCK_SMOOTHING = 0.8709245f;

// What the engine hands an oscillator for one block. Every pointer is valid for the call.
struct synth_dsp_osc_process_param_t {
    // 48 samples, all written by the oscillator (it may use them as scratch first).
    float* output;
    // Four 48-sample blocks free for the oscillator during the call (contents undefined).
    float* scratch1;
    float* scratch2;
    float* scratch3;
    float* scratch4;
    // The voice's audio input, 48 samples each.
    const float* input_left;
    const float* input_right;
    // 48 zeros.
    const float* silence;
    // The 20-byte slot record whose type runs here (for a replicant slot: the record of the
    // slot it repeats). Parameter bytes with bit 7 set are mapped: 0x80 + entry index.
    const unsigned char* record;
    // Global module index of the slot (8, 9 or 10).
    unsigned char module_index;
    // The voice's 47 value-source values.
    const float* value_sources;
    // 26 flags by trigger source ordinal: nonzero when that trigger fires in this block.
    const signed char* trigger_flags;
    // 10 pitches in semitones by pitch source ordinal (0 "Fixed" is always 64).
    const float* pitch_sources;
    // The block's mapping-entry table; its first 32 floats are the modulation values.
    const float* modulation;
    // The slot's level (0..1); the engine applies the value held here after `process`
    // unless the oscillator uses the level internally.
    float level;
    // Pitch bend, -1..1.
    float bend;
    bool gate;
    // The gate opened in this block.
    bool gate_rising;
    // Per-voice flag from the engine's previous block (glide on).
    unsigned char voice_flag;
    // Null, or for a replicant slot its own 20-byte record (its pitch parameters play).
    const unsigned char* own_record;
};

// Base of every oscillator class. Objects are built in place by `synth_dsp_make_osc` and
// destroyed in place through the virtual destructor; they own no resource, and are never
// copied or moved.
class synth_dsp_osc {
public:
    synth_dsp_osc() = default;
    synth_dsp_osc(const synth_dsp_osc&) = delete;
    synth_dsp_osc& operator=(const synth_dsp_osc&) = delete;
    virtual ~synth_dsp_osc() = default;

    // Hands the object its SYNTH_DSP_OSC_DATA_SIZE-byte data block; called once, by the
    // factory, right after construction. Classes that keep buffers there lay them out and
    // clear them.
    virtual void setup(unsigned char* data) {}
    // Renders one block of SYNTH_DSP_OSC_BLOCK_SIZE samples into `param.output`.
    virtual void process(synth_dsp_osc_process_param_t& param) = 0;
    // The block for a caller that will not hear it: the state moves on exactly as process()
    // moves it. True when `param.output` was left unwritten because none of its samples
    // could be infinite or not a number; false when process() ran and wrote it.
    virtual bool process_unheard(synth_dsp_osc_process_param_t& param) {
        process(param);
        return false;
    }
    // True when the oscillator scales its own output by `level`, so that the engine must
    // not apply the slot level again.
    virtual bool uses_level_internally() const { return false; }
};

// Builds the oscillator of `type` in `object` (SYNTH_DSP_OSC_OBJECT_SIZE bytes, aligned to
// SYNTH_DSP_OSC_OBJECT_ALIGN), hands it `data` (SYNTH_DSP_OSC_DATA_SIZE bytes) and returns
// it. For no module (0), the replicant (60), any type above 60, and a type whose
// oscillator is not available in this build, it touches neither memory and returns null:
// the slot stays silent.
synth_dsp_osc* synth_dsp_make_osc(metapatch_type_osc_type_t type, unsigned char* object, unsigned char* data);

// ---- Common head -----------------------------------------------------------------------

// Parameter value (0..127) of byte `index` of `rec`: the byte itself, or for a mapped byte
// the modulation value of its entry, held to 0..127 (NaN reads 0). A byte with bit 7 set
// that cannot be an entry mark (entry index 32 or above) reads as 127.
inline float synth_dsp_osc_param(const synth_dsp_osc_process_param_t& param, const unsigned char* rec,
                                 unsigned index) {
    const unsigned b = rec[index];
    if (b < 0x80u) return float(b);
    const unsigned entry = b & 0x7Fu;
    if (entry >= SYNTH_DSP_OSC_MODULATION_COUNT) return 127.0f;
    float v = param.modulation[entry];
    if (!(v > 0.0f)) v = 0.0f;
    if (v > 127.0f) v = 127.0f;
    return v;
}

// Normalised value of a parameter value: v/128 below 127, exactly 1.0 at 127.
inline float synth_dsp_osc_normalised(float v) { return v < 127.0f ? v * 0.0078125f : 1.0f; }

// One block step of a smoothed parameter: state follows `target` and is returned.
inline float synth_dsp_osc_smooth(float& state, float target) {
    state = (state - target) * SYNTH_DSP_OSC_BLOCK_SMOOTHING + target;
    return state;
}

// The record that holds the pitch parameters: the replicant's own record when there is one.
inline const unsigned char* synth_dsp_osc_pitch_record(const synth_dsp_osc_process_param_t& param) {
    return param.own_record ? param.own_record : param.record;
}

// The block's note: pitch source, semitone and fine of the pitch record, held to 1..127.
float synth_dsp_osc_note(const synth_dsp_osc_process_param_t& param);

// Frequency of a note (1..127) in cycles per sample at 48 kHz.
inline float synth_dsp_osc_frequency(float note) {
    if (!(note > 0.0f)) note = 0.0f;
    if (note > 128.0f) note = 128.0f;
    const int n = int(note);
    int k = int((note - float(n)) * 256.0f);
    if (k > 255) k = 255;
    return lut_note_frequency[n] * lut_semitone_fraction[k];
}

// Pitch in 1/128 semitone of a note (1..127): trunc(note x 128).
inline int32_t synth_dsp_osc_pitch_128(float note) {
    if (!(note > 0.0f)) return 0;
    if (note > 127.0f) note = 127.0f;
    return int32_t(note * 128.0f);
}

// Lowest pitch whose phase increment the rule below can form (a shift of 31 bits).
inline constexpr int32_t DSP_BRAIDS_PHASE_INCREMENT_LOWEST_PITCH = -31232;
// 32-bit phase advance per sample of a pitch in 1/128 semitone, interpolated from
// lut_phase_increments: one octave of the table, shifted down by the octaves below its top.
// Pitches run from DSP_BRAIDS_PHASE_INCREMENT_LOWEST_PITCH to 16383 (negative pitches are
// notes below MIDI note 0); other values are held to that range.
uint32_t dsp_braids_phase_increment(int32_t pitch);

// True when the trigger of parameter `index` of `param.record` fires in this block: on the
// gate's rising edge, or when the raw byte names a trigger source (0..25) whose flag is set.
bool synth_dsp_osc_trigger(const synth_dsp_osc_process_param_t& param, unsigned index);
