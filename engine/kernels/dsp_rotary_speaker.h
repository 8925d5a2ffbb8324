// Rotary speaker: two short delay lines whose delay the rotation sways by up to a sample
// either way around 239 samples (5 ms), each weighted by the rotation (one horn comes
// nearer while the other goes away) and cross-mixed into two outputs.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t DSP_ROTARY_LINE_LENGTH = 256;
// The second line starts this many bytes into the data block.
inline constexpr size_t DSP_ROTARY_LINE2_OFFSET = 1024;
inline constexpr size_t DSP_ROTARY_BUFFER_BYTES = DSP_ROTARY_LINE2_OFFSET + DSP_ROTARY_LINE_LENGTH * sizeof(float);
// Delay at rest, in samples: the newest sample leaves the line this much later.
inline constexpr float DSP_ROTARY_DELAY = 239.0f;

struct dsp_rotary_speaker {
    float* line1 = nullptr;  // DSP_ROTARY_LINE_LENGTH floats each
    uint64_t write1 = 0;
    float* line2 = nullptr;
    uint64_t write2 = 0;

    // Binds and clears both lines in `data` (DSP_ROTARY_BUFFER_BYTES).
    void setup(unsigned char* data);
    // One sample; depth is the swing m in samples, -1..1.
    void process(float in1, float in2, float depth, float& out1, float& out2);
    // n samples, depth[k] for sample k; the outputs may be the inputs.
    void process(const float* in1, const float* in2, const float* depth, float* out1, float* out2, size_t n);
};
