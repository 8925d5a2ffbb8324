// The Vemor wavetable oscillators, all playing the one wave bank: WTBL (a sweep through one
// of 20 wavetables), WMAP (a 16 x 16 grid of waves scanned in two dimensions), WLIN (a line
// of 64 waves with a choice of interpolation qualities) and WTx4 (four detuned or chorded
// voices morphing along a line of 33 waves). The engine applies the slot level.
#pragma once

#include "engine/oscillators/synth_dsp_osc.h"
#include "engine/oscillators/vemor_core.h"

#include <cstddef>
#include <cstdint>

// A wavetable of WTBL: its segment count and its segment count + 1 waves.
struct vemor_wavetable_row {
    uint8_t segments;
    uint8_t waves[17];
};
inline constexpr unsigned VEMOR_WAVETABLE_COUNT = 20;
extern const vemor_wavetable_row dsp_vemor_wavetables[VEMOR_WAVETABLE_COUNT];
// WMAP's grid: entry x x 16 + y for column x and row y.
extern const uint8_t dsp_vemor_wavetable_map[256];
// WLIN's line of 64 waves and WTx4's of 33 (the last only the upper neighbour of the 32nd).
extern const uint8_t dsp_vemor_wave_line[64];
extern const uint8_t dsp_vemor_wtx4_line[33];
// WTx4's chords: pitch offsets of voices 1..3 in 1/128 semitone (row 16 repeats row 15).
extern const int16_t dsp_vemor_wtx4_chords[17][3];

// The wavetable (0..19) that a 16-bit wavetable value (0..32767) selects.
inline unsigned vemor_wavetable_of(int32_t value) { return unsigned((value * 20) >> 15); }

// Sweeps through a wavetable at the sweep position (0..65534), two sub-samples per sample.
struct dsp_vemor_wtbl {
    uint32_t phase = 0;
    int32_t sweep = 0;
    int32_t wavetable = 0;

    void process(float* out, size_t count, float frequency);
};

class synth_dsp_osc_vemor_wtbl final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_vemor_wtbl kernel_;
    int16_t last_ = 0;  // the last accepted wavetable value
    float sweep_ = 0.0f;
};

// Bilinear mix of four neighbouring waves of the grid, at half the amplitude of one wave.
struct dsp_vemor_wmap {
    uint32_t phase = 0;
    uint16_t x_fraction = 0, y_fraction = 0;
    int16_t x_cell = 0, y_cell = 0;

    void process(float* out, size_t count, float frequency);
};

class synth_dsp_osc_vemor_wmap final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_vemor_wmap kernel_;
    float x_ = 0.0f, y_ = 0.0f;
};

// A line of waves read at one of four interpolation qualities, crossfading from the last
// block's wave to this one's across each block.
struct dsp_vemor_wlin {
    uint32_t phase = 0;
    int32_t position = 0;
    int32_t previous_position = 0;
    int32_t interpolation = 0;

    // `position` is the smoothed wavetable parameter, 0..1.
    void process(float* out, size_t count, float frequency, float position);
};

class synth_dsp_osc_vemor_wlin final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_vemor_wlin kernel_;
    float position_ = 0.0f, interpolation_ = 0.0f;
};

// Four voices at the note and three offsets of a chord row, morphing along a wave line.
struct dsp_vemor_wtx4 {
    uint32_t phase[4] = {};
    int16_t chord = 0;
    uint16_t crossfade = 0;
    int16_t morph = 0;

    void process(float* out, size_t count, float note);
};

class synth_dsp_osc_vemor_wtx4 final : public synth_dsp_osc {
public:
    void process(synth_dsp_osc_process_param_t& param) override;

private:
    dsp_vemor_wtx4 kernel_;
    float morph_ = 0.0f, chord_ = 0.0f;
};
