// Oscillator test rig: builds one oscillator in slot-sized memory, drives it with a process
// record the way a voice does (pitch sources, mapped parameters, triggers), renders blocks,
// and measures what comes out (fundamental frequency, level, peak, non-finite samples,
// aliasing).
#pragma once

#include "engine/oscillators/synth_dsp_osc.h"

#include <array>
#include <cstddef>
#include <vector>

inline constexpr double OSC_SAMPLE_RATE = 48000.0;

// Frequency of a MIDI note with fraction, in Hz.
double osc_note_hz(double note);

class osc_rig {
public:
    // Builds oscillator `type` with the schema's default parameters; `osc()` is null when the
    // factory makes no module for it.
    explicit osc_rig(unsigned type);
    ~osc_rig();
    osc_rig(const osc_rig&) = delete;
    osc_rig& operator=(const osc_rig&) = delete;

    synth_dsp_osc* osc() const { return osc_; }
    unsigned char* object() { return object_.data(); }
    unsigned char* data() { return data_.data(); }

    // The slot record (byte 0 the type) and, when `use_own_record` is set, the replicant's own
    // record whose pitch parameters play.
    std::array<unsigned char, SYNTH_DSP_OSC_RECORD_SIZE> record{};
    std::array<unsigned char, SYNTH_DSP_OSC_RECORD_SIZE> own_record{};
    bool use_own_record = false;
    std::array<float, SYNTH_DSP_OSC_PITCH_SOURCE_COUNT> pitch_sources{};
    std::array<float, SYNTH_DSP_OSC_MODULATION_COUNT> modulation{};
    std::array<signed char, SYNTH_DSP_OSC_TRIGGER_COUNT> trigger_flags{};
    bool gate_rising = false;
    float level = 1.0f;
    float bend = 0.0f;
    unsigned char voice_flag = 0;

    // Plays `note` from every pitch source except "Fixed" (64).
    void set_note(float note);
    // Maps parameter byte `index` to modulation entry `entry` holding `value`.
    void map_param(unsigned index, unsigned entry, float value);

    // The process record as the engine fills it for this block.
    synth_dsp_osc_process_param_t make_param();
    // Runs one block and returns its 48 samples.
    const float* block();
    // Runs `blocks` blocks and appends their samples to `out`.
    void render(size_t blocks, std::vector<float>& out);
    std::vector<float> render(size_t blocks);

private:
    alignas(SYNTH_DSP_OSC_OBJECT_ALIGN) std::array<unsigned char, SYNTH_DSP_OSC_OBJECT_SIZE> object_{};
    alignas(8) std::array<unsigned char, SYNTH_DSP_OSC_DATA_SIZE> data_{};
    std::array<float, SYNTH_DSP_OSC_BLOCK_SIZE> output_{};
    std::array<std::array<float, SYNTH_DSP_OSC_BLOCK_SIZE>, 4> scratch_{};
    std::array<float, SYNTH_DSP_OSC_BLOCK_SIZE> input_{};
    std::array<float, SYNTH_DSP_OSC_BLOCK_SIZE> silence_{};
    std::array<float, 47> value_sources_{};
    synth_dsp_osc* osc_ = nullptr;
};

// Level, peak and non-finite count of a signal.
struct osc_stats {
    double rms = 0.0;
    double mean = 0.0;
    double peak = 0.0;  // largest magnitude of the finite samples
    size_t non_finite = 0;
};
osc_stats osc_measure(const float* x, size_t n);
inline osc_stats osc_measure(const std::vector<float>& x) { return osc_measure(x.data(), x.size()); }

// Fundamental frequency in Hz of a periodic signal (a coarse period estimate refined by the
// phase advance of the fundamental); needs at least 0.6 s of audio. 0 when no period is found.
double osc_fundamental_hz(const std::vector<float>& x);
// The same for fundamentals down to `lowest_hz`.
double osc_fundamental_hz(const std::vector<float>& x, double lowest_hz);

// Magnitude of the component at `hz` (a windowed single-bin transform over the whole signal),
// as the amplitude of a sinusoid.
double osc_component(const std::vector<float>& x, double hz);

// Strongest component of a signal that is not a harmonic of `f0` (at least `guard_hz` from
// every multiple of f0 and from DC) below `max_hz`, in dB relative to the fundamental. Uses
// the last 65536 samples with a Blackman-Harris window.
double osc_alias_db(const std::vector<float>& x, double f0, double max_hz = OSC_SAMPLE_RATE / 2,
                    double guard_hz = 60.0);

// Power spectrum of a signal averaged over Hann-windowed segments of `n` samples (a power of
// two) that overlap by half; entry k is the power at k x 48000 / n Hz.
std::vector<double> osc_power_spectrum(const std::vector<float>& x, size_t n = 4096);

// Frequency of the strongest entry of a power spectrum between `lo_hz` and `hi_hz`.
double osc_spectrum_peak_hz(const std::vector<double>& power, double lo_hz, double hi_hz);

// Sum of a power spectrum's entries between `lo_hz` and `hi_hz`.
double osc_spectrum_band(const std::vector<double>& power, double lo_hz, double hi_hz);

// Runs `blocks` blocks with the random pool refilled before each block with words of a
// seeded generator (the test program's own pool sequence is not random enough for noise),
// and returns their samples.
std::vector<float> osc_render_random(osc_rig& rig, size_t blocks, uint32_t seed = 1);

// Frequency of a signal made of stretches of one sinusoid (gaps of silence allowed) from its
// rising zero crossings; `guess_hz` must be within a few percent.
double osc_zero_crossing_hz(const std::vector<float>& x, double guess_hz);
