// Pitch shifter: two taps read a 65536-sample line at delays that drift by a constant
// amount per sample (faster than real time for a higher pitch, slower for a lower one) and
// wrap within a window; the tap that has just wrapped is faded in against the other one.
// Pitch 0.5 leaves the pitch alone (the signal then comes out one window late), 0 and 1
// shift it an octave down and up in steps of 1/120 octave.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t DSP_PITCH_SHIFTER_LENGTH = 65536;
inline constexpr size_t DSP_PITCH_SHIFTER_BUFFER_BYTES = DSP_PITCH_SHIFTER_LENGTH * sizeof(float);

struct dsp_pitch_shifter {
    float* buffer = nullptr;  // DSP_PITCH_SHIFTER_LENGTH floats
    float gain = 0.0f;        // of the shifted signal; rises to 1 after construction
    float window = 0.0f;      // samples; settles at 960 + 47040 x time
    float phase = 0.0f;       // the first tap's delay, 0..window
    uint32_t counter = 0;     // samples written
    // Samples written since setup, up to the line's length: the line is not cleared when the
    // effect is built, and positions from here on read 0 (see dsp_delay).
    uint32_t written = 0;

    // Binds the line at `data` (DSP_PITCH_SHIFTER_BUFFER_BYTES) and marks it empty.
    void setup(unsigned char* data);
    // pitch and time 0..1. `out` may be `in`.
    void process(const float* in, float* out, size_t n, float pitch, float time);
};
