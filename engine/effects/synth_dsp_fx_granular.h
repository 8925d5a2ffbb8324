// "Granular processor": records this bus into a one-second ring and plays up to 16
// overlapping grains out of it, with position, size, pitch, density, grain shape,
// diffusion, feedback, reverse playback and random scheduling.
// Parameters: 2 send, 3 dry/wet, 4 position, 5 grain size, 6 density, 7 random (raw), 8
// grain shape, 9 diffusion, 10 reverse (raw), 11 pitch (-12..+12 semitones), 12 feedback.
#pragma once

#include "engine/effects/synth_dsp_fx.h"
#include "engine/kernels/dsp_fx_slot.h"

#include <cstddef>
#include <cstdint>

namespace dsp_granular_processor_private {

inline constexpr int kBufferSize = 47998;  // recorded samples, followed by 8 guard copies
inline constexpr int kGuard = 8;
inline constexpr int kGrains = 16;
inline constexpr size_t kBlock = 48;

struct Parameters {
    float position, size, pitch, density, shape, feedback, diffusion;
    bool reverse, random;
};

struct AudioBuffer {
    float* samples = nullptr;  // kBufferSize + kGuard floats
    int write_head = 0;
};

struct Grain {
    int first = 0;          // buffer index of the grain's first sample
    int size = 0;           // samples, even
    // 16.16 read phase and increment, in 64 bits: a reversed grain starts at size x
    // increment, more than a signed 32-bit value holds for the longest grains.
    int64_t phase = 0;
    int64_t increment = 0;
    int pre_delay = 0;
    float slope = 1.0f;
    float envelope_phase = 2.0f;
    float envelope_increment = 0.0f;
    float bias = 1.0f;
    float gain = 1.0f;
    bool active = false;
    bool reverse = false;

    void OverlapAdd(const AudioBuffer& buffer, float* out);
};

// Four allpass stages in series in one ring of 2048 floats whose write position moves down
// by one each sample. Stage k takes the segment of the ring that starts kOffset[k] after
// the write position: its head (where it writes) at the segment's start, its tail (where it
// reads) kDelay[k] further on, so that the tail holds what the head took kDelay[k] samples
// ago. The segments lie one after another and never overlap.
struct Diffuser {
    static constexpr int kRing = 2048;
    static constexpr int kDelay[4] = {125, 180, 269, 444};
    static constexpr int kOffset[4] = {0, 126, 307, 577};
    float* ring = nullptr;
    int write = 0;
    float amount = 0.0f;
    void Process(float* x, size_t n);
};

struct GranularSamplePlayer {
    Grain grains[kGrains];
    int free_list[kGrains] = {};
    int grain_count = kGrains;
    float busy = 0.0f;
    float gain = 1.0f;
    float smoothed_size = 512.0f;
    float counter = 0.0f;

    void Play(const AudioBuffer& buffer, const Parameters& p, float* out);
    void ScheduleGrain(Grain& g, const Parameters& p, int pre_delay, int head);
};

class GranularProcessor {
public:
    // Takes its memory from `data` (the diffuser's ring, then the audio buffer), clears it
    // and moves the pointer past it.
    void Init(unsigned char*& data);
    void Process(const float* in, float* out, const Parameters& p);

    AudioBuffer buffer;
    GranularSamplePlayer player;
    Diffuser diffuser;
    float feedback_block[kBlock] = {};
    float hp_s1 = 0.0f, hp_s2 = 0.0f;
};

// Pitch ratio 2^(s/12) for s in -127..127 semitones, from the coarse and fine tables.
float PitchRatio(float semitones);

}  // namespace dsp_granular_processor_private

class synth_dsp_fx_granular_processor final : public synth_dsp_fx {
public:
    void setup(unsigned char* data) override;
    void process(synth_dsp_fx_process_param_t& param) override;

    dsp_granular_processor_private::GranularProcessor kernel;
    dsp_fx_slot slot;
    float diffusion = 0.0f;
    float shape = 0.0f;
};
