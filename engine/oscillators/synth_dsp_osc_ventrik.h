// Ventrik: a blown reed driving a bore. The bore is a pair of delay lines split at a point
// the preset sets, closed by a reed nonlinearity, a loss filter and an all-pass; the breath
// is the slot level with a band-passed noise component, so the oscillator applies the level
// itself. Two identical bores (cores) exist so that a new note starts on the idle one and is
// crossfaded in while the old note fades out. Four presets each select a parameter record
// and six per-note tables (ventrik_tables.h).
#pragma once

#include "engine/oscillators/synth_dsp_osc.h"
#include "engine/oscillators/ventrik_tables.h"

#include <cstddef>
#include <cstdint>

// Samples of each delay line; four lines (two per core) live in the data block.
inline constexpr size_t DSP_PHY_SAXOFONY_LINE = 1024;
inline constexpr size_t DSP_PHY_SAXOFONY_DATA_FLOATS = 4 * DSP_PHY_SAXOFONY_LINE;
static_assert(DSP_PHY_SAXOFONY_DATA_FLOATS * sizeof(float) <= SYNTH_DSP_OSC_DATA_SIZE,
              "the bore lines do not fit the data block");

// The rate the waveguide runs at: the engine's own.
struct dsp_phy_1x {};

// What the preset mapping hands the waveguide for one block.
struct dsp_phy_saxofony_t {
    float pressure;
    float bore_note;
    float bend;
    float bend_depth;
    float reed_offset;
    float split;
    float noise_amount;
    float noise_shaping;
    float reed_gain;
    float reed_gain_per_level;
    float reed_bias;
    float growl;
    float lfo_note;
    int8_t lfo_octave;
    uint8_t lfo_ratio;
    float length_modulation;
    int8_t nonlinearity;
    float am_mix;
    bool am_invert;
    float drive;
    float tone;
    bool bore_mode;
    float loss_a;
    float loss_b;
    float loss;
    int32_t loss_filter_type;
    float allpass_amount;
    float noise_lowpass;
    float noise_highpass;
    float am_target;
};

template <class Rate>
class dsp_phy_saxofony {
public:
    // One bore.
    struct core_t {
        float* line_a = nullptr;
        uint64_t length_a = DSP_PHY_SAXOFONY_LINE;
        uint64_t write_a = 0;
        float* line_b = nullptr;
        uint64_t length_b = DSP_PHY_SAXOFONY_LINE;
        uint64_t write_b = 0;
        // Loss filter: two one-pole low-passes and a first-order all-pass.
        float g1 = 0.0f, h1 = 0.0f, s1 = 0.0f;
        float g2 = 0.0f, h2 = 0.0f, s2 = 0.0f;
        float a = 0.0f, ap = 0.0f;
        float read_a = 0.0f, read_b = 0.0f;
        // Output high-pass.
        float hp_state = 0.0f, hp_coefficient = 0.0f;
        // Follower of the nonlinearity that modulates the bore length.
        float follower = 0.0f, follower_coefficient = 0.0f;
        // Dispersion all-pass with its input and output gains.
        float k1 = 1.0f, k2 = 1.0f, g = 0.0f, allpass_state = 0.0f;
        float lfo_phase = 0.0f;
        float length = 0.0f;
        float frequency_clamp = 0.0f;
        float lfo_frequency = 0.0f;
        float bore_note = 0.0f;
        float target_length = 0.0f;

        float commuted_loss_filter(float x, float mix, uint8_t type);
    };

    // Lays out the four lines in `lines` (DSP_PHY_SAXOFONY_DATA_FLOATS floats) and zeroes them.
    void setup(float* lines);
    // Zeroes the lines, their write indexes and the breath-envelope block.
    void clear_lines();
    // Renders `count` (at most 48) samples into `out`; `work1` and `work2` are blocks of that
    // size free during the call.
    void process(float* out, size_t count, float* work1, float* work2, bool gate, bool retrigger,
                 const dsp_phy_saxofony_t& s);

    // State a test may look at.
    uint8_t current_core() const { return current_; }
    bool crossfade_active() const { return fading_; }
    bool retrigger_pending() const { return pending_; }

private:
    core_t cores_[2];
    float n1_ = 0.0f, n2_ = 0.0f, c_n1_ = 0.0f, c_n2_ = 0.0f;
    // Crossfade weights of the current (rising) and the other (falling) core.
    float fade_in_ = 1.0f, fade_out_ = 0.0f, fade_rate_ = 0.0f;
    float d1_ = 0.0f, d2_ = 0.0f;
    bool fading_ = false;
    float gate_follower_ = 0.0f;
    float pressure_ = 0.0f, pressure_previous_ = 0.0f;
    float am_follower_ = 0.0f;
    uint8_t current_ = 0;
    bool pending_ = false;
    float envelope_[SYNTH_DSP_OSC_BLOCK_SIZE] = {};

    // Both cores over the breath block into y0 and y1.
    void core_pass(const float* breath, float* y0, float* y1, size_t count, const dsp_phy_saxofony_t& s, float ao);
};

// Preset mapping: turns the block's note and controls into the waveguide's record from the
// current preset record and note tables.
class dsp_phy_reed_one {
public:
    dsp_phy_reed_one();

    void select(const ventrik_preset_t& preset, const ventrik_note_tables_t& tables) {
        preset_ = &preset;
        tables_ = &tables;
    }
    // The record one block plays.
    dsp_phy_saxofony_t record(float note, float level, float bend, float loss, float noise, float growl, float am) const;
    // 48 samples into `out`, with the two work blocks.
    void process(float* out, float* work1, float* work2, float note, bool gate, bool retrigger, float level,
                 float bend, float loss, float noise, float growl, float am);

    dsp_phy_saxofony<dsp_phy_1x>& waveguide() { return waveguide_; }
    const dsp_phy_saxofony<dsp_phy_1x>& waveguide() const { return waveguide_; }

private:
    const ventrik_preset_t* preset_;
    const ventrik_note_tables_t* tables_;
    dsp_phy_saxofony<dsp_phy_1x> waveguide_;
};

class synth_dsp_osc_ventrik final : public synth_dsp_osc {
public:
    void setup(unsigned char* data) override;
    void process(synth_dsp_osc_process_param_t& param) override;
    bool uses_level_internally() const override { return true; }

    const dsp_phy_reed_one& reed() const { return reed_; }

private:
    dsp_phy_reed_one reed_;
    float loss_ = 0.0f, noise_ = 0.0f, growl_ = 0.0f, am_ = 0.0f;
    uint8_t preset_ = 255;
};
