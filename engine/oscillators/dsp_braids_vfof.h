// Five-formant filter kernel: five two-integrator band-passes in 16-bit fixed point, tuned
// and weighted by a vowel and an age from the formant tables. `set` once per block, then
// `process_fx` filters a block of samples in place (the formant-filter effect), or `process`
// runs the same filters on the kernel's own band-limited sawtooth (the VFOF oscillator).
#pragma once

#include <cstddef>
#include <cstdint>

struct dsp_braids_vfof {
    int16_t amplitude[5] = {};
    int16_t coefficient[5] = {};
    // Low-pass and band-pass state of formants 0..3 interleaved, then formant 4.
    int16_t state[10] = {};
    uint32_t phase = 0;
    uint16_t next_sample = 0;

    // vowel and age in 0..1 (held to it).
    void set(float vowel, float age);
    // Filters count samples in place; the output stays within -1..1.
    void process_fx(float* samples, size_t count);
    // Renders count samples of the filtered sawtooth at `frequency` cycles per sample; the
    // formant amplitudes are not applied.
    void process(float* out, size_t count, float frequency);
};
