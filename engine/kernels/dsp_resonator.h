// Resonating-body kernels: a bank of band-pass modes (the modal family) and a delay-line
// string with damping, dispersion and a pick-up comb (the string family). Each family has a
// three-voice distributor that moves the excitation to the next voice at each new trigger
// count while the others ring on, followed by an output limiter. Used by the resonator
// effects, the filter bank (the four-lane mode filter alone) and the resonator oscillators
// and exciters.
//
// Frequencies are in cycles per sample at 48 kHz, every other control is 0..1. `strike` is
// the level of a noise burst that excites a voice at a new note (0: no burst); the effects
// pass 0 and excite the voices with their input only. Nothing allocates; the string family
// works on 15360 bytes of lines that its owner hands it once (bind_lines).
#pragma once

#include <cstddef>
#include <cstdint>

// Semitone ratio 2^((s - 128)/12) of s in 0..255.99 from the two pitch-ratio tables (no
// interpolation); s is held to that range.
float dsp_resonator_ratio(float s);

// Four band-pass mode filters side by side, one lane each.
struct alignas(16) dsp_resonator_modal_batch_svf {
    float s1[4] = {};
    float s2[4] = {};

    // Adds the four band-pass outputs (of in x 0.125), times their gains, into out.
    void process(const float* in, float* out, size_t count, const float frequency[4], const float q[4],
                 const float gain[4]);
    void clear();
    // Runs n_groups (at most 6) groups over the same input as process would one after the
    // other, with 4 x n_groups frequencies, Qs and gains; the sum comes in another order.
    static void process_groups(dsp_resonator_modal_batch_svf* groups, unsigned n_groups, const float* in, float* out,
                               size_t count, const float* frequency, const float* q, const float* gain);
};

namespace dsp_resonator_private {
// Two-pole low-pass with a cheaper (less exact) frequency warp, for the excitation.
struct svf_lp_dirty {
    float s1 = 0.0f;
    float s2 = 0.0f;
    void process(const float* in, float* out, size_t count, float cutoff, float q);
};
}  // namespace dsp_resonator_private

// Mode count index: 24, 16, 12, 8 or 4 modes.
enum dsp_resonator_modal_resolution_t : uint8_t {
    DSP_RESONATOR_MODES_24 = 0,
    DSP_RESONATOR_MODES_16 = 1,
    DSP_RESONATOR_MODES_12 = 2,
    DSP_RESONATOR_MODES_8 = 3,
    DSP_RESONATOR_MODES_4 = 4,
};
inline constexpr unsigned dsp_resonator_mode_count(dsp_resonator_modal_resolution_t r) {
    constexpr unsigned counts[5] = {24, 16, 12, 8, 4};
    return counts[r < 5 ? r : 4];
}

// One modal voice: up to 24 modes in six groups of four.
struct dsp_resonator_modal {
    dsp_resonator_modal_batch_svf group[6];
    dsp_resonator_private::svf_lp_dirty lowpass;
    uint64_t noise_left = 0;
    float noise_amplitude = 0.0f;

    // out is overwritten; work is a scratch block of count floats.
    void process(const float* in, float* work, float* out, size_t count, float frequency, float structure,
                 float brightness, float damping, float position, float strike,
                 dsp_resonator_modal_resolution_t resolution);
    // Clears the mode filters and the excitation low-pass (the noise burst is kept).
    void clear_filters();
};

// Output limiter shared by both families: a peak follower that rises fast and falls slowly,
// a gain of 0.8 (0.8 / envelope above 1), then a cubic soft saturation.
void dsp_resonator_limit(float& envelope, float* out, size_t count);

struct dsp_resonator_modals {
    dsp_resonator_modal voice[3];
    float limiter_envelope = 0.5f;
    float frequency[3] = {};  // last frequency each voice was struck with; 0: never, silent
    uint64_t voice_count = 1;

    // input feeds the voice of trigger_count mod voice_count, silence (count zeros) the
    // others; work and voice_out are scratch blocks.
    void process(const float* input, const float* silence, float* work, float* voice_out, float* out, size_t count,
                 float frequency, float structure, float brightness, float damping, float position, float strike,
                 dsp_resonator_modal_resolution_t resolution, uint64_t trigger_count);
};

inline constexpr size_t DSP_RESONATOR_STRING_LINE = 1024;
inline constexpr size_t DSP_RESONATOR_DISPERSION_LINE = 256;
inline constexpr size_t DSP_RESONATOR_STRINGS_DATA_BYTES =
    3 * (DSP_RESONATOR_STRING_LINE + DSP_RESONATOR_DISPERSION_LINE) * sizeof(float);

// One string: a 1024-sample line with a damping filter, a DC blocker, an optional all-pass
// dispersion stage and a pick-up comb; below about 47 Hz the line runs at its longest delay
// and is read at a lower rate.
struct dsp_resonator_string {
    float damping_g = 0.0f, damping_r = 2.0f, damping_h = 0.0f, s1 = 0.0f, s2 = 0.0f;
    float dc_coefficient = 0.9995833f, dc_input = 0.0f, dc_output = 0.0f;
    float* line = nullptr;
    uint64_t line_write = 0;
    float* dispersion_line = nullptr;
    uint64_t dispersion_write = 0;
    float current = 0.0f, previous = 0.0f;
    float smoothed_delay = 0.0f, smoothed_position = 0.0f, smoothed_compensation = 0.0f;
    float resampling_phase = 1.0f;
    float dispersion_noise = 0.0f;

    void process(const float* excitation, float* out, size_t count, bool dispersion, float frequency,
                 float nonlinearity, float brightness, float damping, float position);
};

struct dsp_resonator_string_voice {
    dsp_resonator_string string;
    float noise_g = 0.0f, noise_r = 2.0f, noise_h = 0.0f, noise_s1 = 0.0f, noise_s2 = 0.0f;
    float damping_glide = 0.0f;
    uint64_t noise_left = 0;
    float noise_amplitude = 0.0f;

    // damping is a sustain amount here: larger is brighter and longer, above 0.95 endless.
    void process(const float* in, float* work, float* out, size_t count, float frequency, float structure,
                 float brightness, float damping, float position, float strike);
    // Clears the lines, the noise filter and the noise burst.
    void clear_lines();
};

struct dsp_resonator_strings {
    dsp_resonator_string_voice voice[3];
    float limiter_envelope = 0.5f;
    float frequency[3] = {};
    uint64_t voice_count = 1;

    // Lays the three voices' lines out in `data` (DSP_RESONATOR_STRINGS_DATA_BYTES, aligned
    // to 4) and zeroes them.
    void bind_lines(unsigned char* data);
    void process(const float* input, const float* silence, float* work, float* voice_out, float* out, size_t count,
                 float frequency, float structure, float brightness, float damping, float position, float strike,
                 uint64_t trigger_count);
};
