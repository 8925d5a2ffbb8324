// Mono plate-style reverberator: four input all-pass diffusers (the first one smeared by a
// slow LFO), then one feedback tank of a damping low-pass, two long all-passes and a delay
// modulated by a second slow LFO. All delay lines share one ring buffer of 16384 floats
// (65,536 bytes) that the caller owns, addressed at fixed offsets from a single decrementing
// write position.
//
// Used by the reverb effect and by the voice's built-in reverb: reset(data) binds and clears
// the memory, reset() clears it again, process() runs a block (in place allowed).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t DSP_REVERB_BUFFER_FLOATS = 16384;
inline constexpr size_t DSP_REVERB_BUFFER_BYTES = DSP_REVERB_BUFFER_FLOATS * sizeof(float);

// Smallest damping low-pass coefficient the tank runs with. At full damping the low-pass
// would otherwise stop moving and hold whatever it held, so the tail could sit at a
// constant offset forever; with this floor the tank keeps decaying (the low-pass then sits
// near 15 Hz) and silence in gives silence out.
inline constexpr float DSP_REVERB_MIN_LOWPASS = 0.002f;

struct dsp_reverb_elements {
    struct lfo_t {
        float y1, y0, coefficient, amplitude;
    };

    uint32_t write_position = 0;
    float* buffer = nullptr;
    lfo_t lfo1{};
    lfo_t lfo2{};
    float diffusion_state = 0.0f;
    float lowpass_state = 0.0f;  // the smoothed low-pass coefficient
    float feedback_state = 0.0f;
    float lowpass = 0.0f;        // the tank low-pass
    // True while every float of the delay memory and the tank low-pass are +0.0: a block of
    // +0.0 input then computes +0.0 everywhere, so only the write position and the LFOs move.
    // Set by reset(), and again once a run of silent input has written nothing but +0.0 to
    // every one of the memory's floats (a whole turn of the ring).
    bool silent_tank = false;
    uint32_t silent_writes = 0;  // samples of silent input since a write that was not +0.0

    // Binds the delay memory (DSP_REVERB_BUFFER_BYTES bytes, float-aligned) and clears it.
    void reset(unsigned char* data);
    // Clears the delay memory, the write position, the LFOs and the smoothed controls.
    void reset();
    // One block: time, diffusion and damping 0..1. `in` and `out` may be the same block.
    // Without bound memory the output is silence.
    void process(const float* in, float* out, size_t count, float time, float diffusion, float damping);

private:
    template <bool kWatch>
    void run(const float* in, float* out, size_t count, float g, float k, float T);
    void advance_silent(float* out, size_t count);
};
