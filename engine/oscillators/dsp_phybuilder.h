// The waveguide model interpreter: one signal graph (a noisy, shaped breath excitation, a
// nonlinear mouthpiece, a drive stage, an allpass and two fractional delay lines that form
// the bore, feedback paths and an output filter pair) whose 52 parameters come from a
// constant model record, bent per block by key scales and mappings of a few control
// sources. The wind and brass oscillators are model records run by this interpreter, so a
// further instrument is data, not code.
//
// Memory: the core (all state but the delay lines) lives in the oscillator object; the two
// 4096-float delay lines live in the slot's data block. Nothing allocates, locks or calls
// the system; the lines and filters decay towards subnormal values in release tails, so the
// caller runs with flush-to-zero set (the processor does).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t DSP_PHYBUILDER_PARAM_COUNT = 52;
inline constexpr size_t DSP_PHYBUILDER_KEY_POSITIONS = 84;
inline constexpr size_t DSP_PHYBUILDER_ZONES = 3;
inline constexpr size_t DSP_PHYBUILDER_LINE_SIZE = 4096;
// The data block the two delay lines take.
inline constexpr size_t DSP_PHYBUILDER_BUFFER_BYTES = 2 * DSP_PHYBUILDER_LINE_SIZE * sizeof(float);
inline constexpr size_t DSP_PHYBUILDER_SUB_RATIO_COUNT = 24;
// Biquad sections a model may run; sections of a record beyond these are not run.
inline constexpr size_t DSP_PHYBUILDER_MAX_BIQUADS = 8;

// One row of a pitch table: the correction in cents of three level zones at a key position.
using dsp_phybuilder_pitch_row_t = int16_t[DSP_PHYBUILDER_ZONES];

struct dsp_phybuilder_key_scale_t {
    float values[8];
    unsigned char keys[8];  // breakpoints, ascending
    unsigned char count;    // 0..8; 0 is an empty record
    unsigned char target;   // parameter index; above 51 the record is ignored
    unsigned char spare[2];
};

struct dsp_phybuilder_mapping_t {
    float offset;
    float scale;
    float curve;  // 0..1, 0.5 linear
    float in_a;
    float in_b;
    unsigned char source;  // 0 is an empty record
    unsigned char scale_source;
    unsigned char target;  // above 51 the record is ignored
    unsigned char spare;
};

// One section in transposed direct form II.
struct dsp_phybuilder_biquad_t {
    float b0, b1, b2, a1, a2;
};

struct dsp_phybuilder_model_t {
    float params[DSP_PHYBUILDER_PARAM_COUNT];
    const dsp_phybuilder_pitch_row_t* pitch_table;  // 84 rows, or null
    const dsp_phybuilder_key_scale_t* key_scales;
    const dsp_phybuilder_mapping_t* mappings;
    const dsp_phybuilder_biquad_t* biquads;
    unsigned char key_scale_count;
    unsigned char mapping_count;
    unsigned char biquad_count;
    unsigned char mouthpiece_kind;  // 1: reed table; otherwise soft clip
    unsigned char select_out_a;
    unsigned char select_out_b;
    unsigned char select_length_mod;
    unsigned char sub_ratio_index;
    unsigned char line_ratio_mode;  // 1: the first line's share is parameter 28
    unsigned char low_key;
    unsigned char high_key;
    unsigned char output_filter;      // 1: the output filter pair runs
    unsigned char waveguide_variant;  // 1: linear delay reads; otherwise cubic
    unsigned char edge_voice;         // 0 none, 1 silence, 2 a sine
    unsigned char spare[2];
};

static_assert(sizeof(dsp_phybuilder_key_scale_t) == 44);
static_assert(sizeof(dsp_phybuilder_mapping_t) == 24);
static_assert(sizeof(dsp_phybuilder_biquad_t) == 20);
static_assert(sizeof(void*) != 8 || sizeof(dsp_phybuilder_model_t) == 256);

// What the oscillator hands the interpreter each block.
struct dsp_phybuilder_in_t {
    float level;  // 0..1
    float pitch;  // MIDI note with fraction, 1..127
    float bend;   // -1..1
    unsigned char note;  // integer part of the pitch
    unsigned char voice_flag;
};

struct dsp_phybuilder_macros_t {
    float values[8];  // 0..1
};

// Interpreter state of one voice's oscillator.
struct dsp_phybuilder_core {
    struct ramp_t {
        bool active;
        bool rising;
        float counter;
        float rise;  // durations in blocks, computed at the end of the previous block
        float fall;
    };
    struct svf_t {
        float frequency;
        float s1, s2;
    };

    float* lines[2];
    uint32_t write;
    // Read heads: the current one follows the smoothed period, the old one keeps the
    // length of the previous note while the cross-fade runs.
    float old_length;
    bool fading;
    bool pending;
    float fade_x;
    float old_weight, new_weight;
    unsigned char previous_note;
    bool previous_gate;
    uint32_t blocks_since_trigger;

    float period, share0, share1;

    // Control sources.
    ramp_t ramps[2];
    float lfo_phase[2];
    float lfo_rate[2];

    // Per-sample signal state.
    float env;
    float noise_a, noise_b;
    float sub_depth, sub_phase, note_phase;
    float feedback_cutoff, feedback_z;
    float dc_h, previous_filtered;
    float line_out[2];
    float w17, w18;
    float band1, band2;
    float allpass_a, allpass_s;
    float lm_smooth, g25, lm, previous_v;
    float balance;
    svf_t filters[2];
    unsigned current_filter;
    float stored_filter_frequency;
    float damping;
    float weights[4];
    float biquad_state[DSP_PHYBUILDER_MAX_BIQUADS][2];
    float wet;
    float gain;
    float release_duration;
    uint32_t release_counter;
    float edge_phase, edge_frequency, edge_amplitude, edge_blend;

    void init(unsigned char* buffer);
    void process(const struct dsp_phybuilder_model_t& model, const dsp_phybuilder_in_t& in,
                 const dsp_phybuilder_macros_t& macros, float* out);
    // Builds the block's 52 parameters from the model, the input and the control sources.
    void apply_keyscales_mappings(const dsp_phybuilder_model_t& model, const dsp_phybuilder_in_t& in, bool trigger,
                                  const dsp_phybuilder_macros_t& macros, float* params);
    // The block loop, with the pitch correction in semitones.
    void process(const dsp_phybuilder_model_t& model, const dsp_phybuilder_in_t& in, bool trigger, float correction,
                 const float* params, float* out);
};

// Pitch correction in semitones of a model at a pitch and level (0 without a pitch table).
float dsp_phybuilder_pitch_correction(const dsp_phybuilder_model_t& model, float pitch, float level,
                                      const float* params);

// Curve lookup of t (0..1; its magnitude is used, a value that is not finite reads 0) with
// curve parameter c: 0 concave, 0.5 linear, 1 convex.
float dsp_phybuilder_curve(float t, float c);

// The handle an oscillator holds: null until reset.
class dsp_phybuilder {
public:
    // Builds the core in `core` (sizeof(dsp_phybuilder_core) bytes, suitably aligned),
    // clears the two delay lines at `buffer` (DSP_PHYBUILDER_BUFFER_BYTES) and points the
    // handle at the core.
    void reset(unsigned char* core, unsigned char* buffer);
    // One block of 48 samples; a handle that was never reset writes zeros.
    void process(const dsp_phybuilder_model_t& model, const dsp_phybuilder_in_t& in,
                 const dsp_phybuilder_macros_t& macros, float* out);
    dsp_phybuilder_core* core() const { return core_; }

private:
    dsp_phybuilder_core* core_ = nullptr;
};

// The sub-oscillator's ratios, generated by tools/gen_phybuilder_tables.py. (The curves are
// the voice's mapping curves, synth_dsp_lut_curve_*, and the sines read lut_sine.)
extern const float dsp_phybuilder_sub_ratios[DSP_PHYBUILDER_SUB_RATIO_COUNT];

// The built-in models, generated by tools/gen_phybuilder_models.py; their pitch tables are
// measured by tools/phybuilder_calibrate.cpp.
extern const dsp_phybuilder_model_t dsp_phybuilder_model_brass;
extern const dsp_phybuilder_model_t dsp_phybuilder_model_bassbrassphybuilder;
extern const dsp_phybuilder_model_t dsp_phybuilder_model_flutephybuilder;
extern const dsp_phybuilder_model_t dsp_phybuilder_model_kelmartophybuilder;
extern const dsp_phybuilder_model_t dsp_phybuilder_model_cylisaxphybuilder;
extern const dsp_phybuilder_pitch_row_t dsp_phybuilder_pitch_flute[DSP_PHYBUILDER_KEY_POSITIONS];
extern const dsp_phybuilder_pitch_row_t dsp_phybuilder_pitch_kelmarto[DSP_PHYBUILDER_KEY_POSITIONS];
extern const dsp_phybuilder_pitch_row_t dsp_phybuilder_pitch_cylisax[DSP_PHYBUILDER_KEY_POSITIONS];
// The models' array lengths, for the form test.
struct dsp_phybuilder_model_info_t {
    const char* name;
    const dsp_phybuilder_model_t* model;
    size_t key_scales, mappings, biquads;
};
extern const dsp_phybuilder_model_info_t dsp_phybuilder_models[5];
