/*
 * Drives one oscillator from a test and measures the sound it makes. The rig sets up a parameter
 * record, a pitch and storage for the oscillator, then passes them to it block by block. Settings
 * changed between blocks take effect on the next one, and the oscillator keeps its own state
 * throughout. The measuring functions work on the collected samples: level statistics, pitch by
 * three routes, the strength of a single component, and spectra built on a shared in-place
 * transform.
 */
#include "osc_harness.h"

#include "patch/dsp_random_testing.h"
#include "patch/metapatch.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>

double osc_note_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

osc_rig::osc_rig(unsigned type) {
    record[0] = (unsigned char)type;
    if (type < METAPATCH_OSC_TYPE_COUNT) {
        const metapatch_module_t& m = metapatch_section_osc_module[type];
        // Starts at 1 because byte 0 holds the type. An unknown type skips the defaults and leaves
        // these bytes as they were.
        for (size_t i = 1; i < m.param_count && i < record.size(); ++i) record[i] = m.params[i].default_value;
    }
    // Snapshot of the defaults: later edits to record do not reach own_record.
    own_record = record;
    set_note(69.0f);
    osc_ = synth_dsp_make_osc(metapatch_type_osc_type_t(type), object_.data(), data_.data());
}

osc_rig::~osc_rig() {
    // The oscillator was built in the rig's own storage, so its destructor is called directly and
    // nothing is freed.
    if (osc_) osc_->~synth_dsp_osc();
}

void osc_rig::set_note(float note) {
    pitch_sources.fill(note);
    pitch_sources[0] = 64.0f;
}

void osc_rig::map_param(unsigned index, unsigned entry, float value) {
    // The high bit marks the byte as a modulation reference and the low bits select the entry, so
    // entry 3 is stored as 0x83. Entries above 127 do not fit.
    record[index] = (unsigned char)(0x80u + entry);
    modulation[entry] = value;
}

synth_dsp_osc_process_param_t osc_rig::make_param() {
    synth_dsp_osc_process_param_t p{};
    p.output = output_.data();
    p.scratch1 = scratch_[0].data();
    p.scratch2 = scratch_[1].data();
    p.scratch3 = scratch_[2].data();
    p.scratch4 = scratch_[3].data();
    p.input_left = input_.data();
    p.input_right = input_.data();
    p.silence = silence_.data();
    p.record = record.data();
    p.module_index = 8;
    p.value_sources = value_sources_.data();
    p.trigger_flags = trigger_flags.data();
    p.pitch_sources = pitch_sources.data();
    p.modulation = modulation.data();
    p.level = level;
    p.bend = bend;
    // The gate follows the level, so a test closes it by setting level to 0. gate_rising is
    // independent and stays set until the test clears it.
    p.gate = level > 0.0f;
    p.gate_rising = gate_rising;
    p.voice_flag = voice_flag;
    p.own_record = use_own_record ? own_record.data() : nullptr;
    return p;
}

// The returned pointer refers to the rig's output buffer, which the next call overwrites; copy the
// samples to keep them.
const float* osc_rig::block() {
    // Garbage in the output and scratch blocks: an oscillator must write every sample.
    output_.fill(1e30f);
    for (auto& s : scratch_) s.fill(-1e30f);
    synth_dsp_osc_process_param_t p = make_param();
    if (osc_) osc_->process(p);
    return output_.data();
}

void osc_rig::render(size_t blocks, std::vector<float>& out) {
    for (size_t b = 0; b < blocks; ++b) {
        const float* x = block();
        out.insert(out.end(), x, x + SYNTH_DSP_OSC_BLOCK_SIZE);
    }
}

std::vector<float> osc_rig::render(size_t blocks) {
    std::vector<float> out;
    out.reserve(blocks * SYNTH_DSP_OSC_BLOCK_SIZE);
    render(blocks, out);
    return out;
}

osc_stats osc_measure(const float* x, size_t n) {
    osc_stats s;
    double sum = 0.0, sum2 = 0.0;
    size_t finite = 0;
    for (size_t i = 0; i < n; ++i) {
        // Non-finite samples are counted but kept out of the sums, so one NaN does not spoil the
        // mean, rms and peak of the rest.
        if (!std::isfinite(x[i])) {
            ++s.non_finite;
            continue;
        }
        ++finite;
        sum += x[i];
        sum2 += double(x[i]) * x[i];
        s.peak = std::max(s.peak, double(std::fabs(x[i])));
    }
    if (finite) {
        s.mean = sum / double(finite);
        s.rms = std::sqrt(sum2 / double(finite));
    }
    return s;
}

namespace {

// Hann-windowed single-bin transform of x[start .. start + len) at `hz`.
std::complex<double> windowed_bin(const std::vector<float>& x, size_t start, size_t len, double hz) {
    std::complex<double> acc = 0.0;
    const double w = 2.0 * M_PI * hz / OSC_SAMPLE_RATE;
    for (size_t i = 0; i < len; ++i) {
        const double win = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(len - 1));
        const double ph = w * double(start + i);
        acc += win * double(x[start + i]) * std::complex<double>(std::cos(ph), -std::sin(ph));
    }
    return acc;
}

// Period in samples by the cumulative-mean-normalised difference function.
double coarse_period(const std::vector<float>& x, size_t start, size_t max_lag) {
    const size_t window = 2048;
    // The longest lag reads max_lag samples past the window, so shorter input reports no period.
    if (x.size() < start + window + max_lag) return 0.0;
    std::vector<double> d(max_lag + 1, 0.0);
    for (size_t tau = 1; tau <= max_lag; ++tau) {
        double acc = 0.0;
        for (size_t i = 0; i < window; ++i) {
            const double e = double(x[start + i]) - double(x[start + i + tau]);
            acc += e * e;
        }
        d[tau] = acc;
    }
    std::vector<double> nd(max_lag + 1, 1.0);
    double running = 0.0;
    for (size_t tau = 1; tau <= max_lag; ++tau) {
        running += d[tau];
        // Dividing by the running mean makes the threshold independent of loudness. Silence keeps
        // running at 0 and gives 1.0, which never counts as a dip.
        nd[tau] = running > 0.0 ? d[tau] * double(tau) / running : 1.0;
    }
    for (size_t tau = 2; tau < max_lag; ++tau) {
        // Taking the first dip below 0.2, not the deepest, favours the true period over its
        // multiples. The loop bounds keep both neighbours valid for the parabola below: values
        // 0.3, 0.1, 0.2 shift the lag by about 0.17.
        if (nd[tau] < 0.2) {
            while (tau + 1 < max_lag && nd[tau + 1] < nd[tau]) ++tau;
            const double a = nd[tau - 1], b = nd[tau], c = nd[tau + 1];
            const double denom = a - 2.0 * b + c;
            const double shift = denom > 0.0 ? 0.5 * (a - c) / denom : 0.0;
            return double(tau) + shift;
        }
    }
    return 0.0;
}

// Forward transform in place, without scaling. The size must be a power of two.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    // Bit-reversal order: j counts with its carry running downwards. For n = 8, i = 1 pairs with j
    // = 4 and i = 3 with j = 6; the i < j test swaps each pair once.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2.0 * M_PI / double(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

}  // namespace

double osc_fundamental_hz(const std::vector<float>& x) { return osc_fundamental_hz(x, 40.0); }

double osc_fundamental_hz(const std::vector<float>& x, double lowest_hz) {
    const size_t start = x.size() / 8;
    const double period = coarse_period(x, start, size_t(OSC_SAMPLE_RATE / lowest_hz));
    if (period <= 0.0) return 0.0;
    double hz = OSC_SAMPLE_RATE / period;
    // Each refinement measures the fundamental's phase advance over a longer span; the span
    // grows only as far as the previous estimate is known to be unambiguous.
    const size_t len = 4096;
    // A phase is known only within half a turn, so a span resolves errors up to rate / (2 * span).
    // At 48000 Hz that is 3000 Hz for span 8 but 1 Hz for span 24000, hence the growing order.
    // Short input stops early with the last estimate.
    for (size_t span : {8u, 48u, 480u, 4800u, 24000u}) {
        if (start + span + len > x.size()) break;
        const std::complex<double> a = windowed_bin(x, start, len, hz);
        const std::complex<double> b = windowed_bin(x, start + span, len, hz);
        if (std::abs(a) == 0.0 || std::abs(b) == 0.0) return 0.0;
        // The transform is taken in absolute time, so a tone exactly at `hz` shows no phase
        // change; any change is the frequency error.
        double dphi = std::arg(b / a);
        hz += dphi * OSC_SAMPLE_RATE / (2.0 * M_PI * double(span));
    }
    return hz;
}

double osc_component(const std::vector<float>& x, double hz) {
    const std::complex<double> c = windowed_bin(x, 0, x.size(), hz);
    // A Hann window passes half of a sinusoid's amplitude into its bin, shared between the
    // positive and negative frequency.
    return 4.0 * std::abs(c) / double(x.size());
}

double osc_alias_db(const std::vector<float>& x, double f0, double max_hz, double guard_hz) {
    const size_t n = 65536;
    std::vector<std::complex<double>> a(n, 0.0);
    // Uses the last n samples, past any onset; shorter input is padded with zeros.
    const size_t start = x.size() > n ? x.size() - n : 0;
    for (size_t i = 0; i < n && start + i < x.size(); ++i) {
        const double t = 2.0 * M_PI * double(i) / double(n - 1);
        const double win = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        a[i] = win * double(x[start + i]);
    }
    fft(a);
    const double bin_hz = OSC_SAMPLE_RATE / double(n);
    double fundamental = 0.0, worst = 0.0;
    for (size_t k = 1; k < n / 2; ++k) {
        const double hz = double(k) * bin_hz;
        const double mag = std::abs(a[k]);
        // Nearest harmonic number, 0 being DC. With f0 = 1000, a bin at 2600 Hz belongs to
        // harmonic 3 and lies 400 Hz away. guard_hz must stay below f0 / 2, or every bin counts as
        // a harmonic.
        const double h = std::round(hz / f0);
        if (h == 1.0 && std::fabs(hz - f0) < guard_hz) fundamental = std::max(fundamental, mag);
        if (std::fabs(hz - h * f0) < guard_hz || hz > max_hz) continue;  // a harmonic (or DC)
        worst = std::max(worst, mag);
    }
    // Without a fundamental there is no reference, and 0 dB is returned. A residue at a thousandth
    // of the fundamental gives -60 dB.
    if (fundamental <= 0.0) return 0.0;
    if (worst <= 0.0) return -300.0;
    return 20.0 * std::log10(worst / fundamental);
}

std::vector<double> osc_power_spectrum(const std::vector<float>& x, size_t n) {
    std::vector<double> power(n / 2 + 1, 0.0);
    std::vector<std::complex<double>> a(n);
    size_t segments = 0;
    // Segments overlap by half, and a tail too short for a full one is dropped. Input shorter than
    // n returns all zeros.
    for (size_t start = 0; start + n <= x.size(); start += n / 2) {
        for (size_t i = 0; i < n; ++i) {
            const double win = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n));
            a[i] = win * double(x[start + i]);
        }
        fft(a);
        for (size_t k = 0; k <= n / 2; ++k) power[k] += std::norm(a[k]);
        ++segments;
    }
    if (segments)
        for (double& p : power) p /= double(segments);
    return power;
}

double osc_spectrum_peak_hz(const std::vector<double>& power, double lo_hz, double hi_hz) {
    // Recovers the transform size from the bin count: 513 bins mean n = 1024.
    const double bin_hz = OSC_SAMPLE_RATE / double(2 * (power.size() - 1));
    size_t best = 0;
    for (size_t k = 0; k < power.size(); ++k) {
        const double hz = double(k) * bin_hz;
        if (hz < lo_hz || hz > hi_hz) continue;
        // Index 0 doubles as "nothing found yet", so an empty range returns 0 Hz.
        if (best == 0 || power[k] > power[best]) best = k;
    }
    return double(best) * bin_hz;
}

double osc_spectrum_band(const std::vector<double>& power, double lo_hz, double hi_hz) {
    const double bin_hz = OSC_SAMPLE_RATE / double(2 * (power.size() - 1));
    double sum = 0.0;
    for (size_t k = 0; k < power.size(); ++k) {
        const double hz = double(k) * bin_hz;
        // Both edges are inclusive and the result is a sum, so a wider band collects more power
        // from the same noise.
        if (hz >= lo_hz && hz <= hi_hz) sum += power[k];
    }
    return sum;
}

std::vector<float> osc_render_random(osc_rig& rig, size_t blocks, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint32_t> words(768);
    std::vector<float> out;
    out.reserve(blocks * SYNTH_DSP_OSC_BLOCK_SIZE);
    for (size_t b = 0; b < blocks; ++b) {
        for (uint32_t& w : words) w = uint32_t(generator());
        // Fresh words go in before every block. The same seed repeats the same sequence, but the
        // rig's oscillator is not reset.
        dsp_random_test_fill(words.data());
        const float* x = rig.block();
        out.insert(out.end(), x, x + SYNTH_DSP_OSC_BLOCK_SIZE);
    }
    return out;
}

double osc_zero_crossing_hz(const std::vector<float>& x, double guess_hz) {
    double first = -1.0, last = -1.0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            // Interpolates the crossing between two samples: -0.25 followed by 0.75 crosses a
            // quarter of the way along.
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0.0) first = t;
            last = t;
        }
    }
    if (!(last > first)) return 0.0;
    // The guess sets the number of periods, so extra crossings within a cycle do not count. It
    // must be accurate to within half a period over the whole stretch. For example, 960 samples at
    // 48000 Hz with a guess of 440 give 8.8, rounded to 9 periods, hence 450 Hz.
    const double periods = std::round((last - first) * guess_hz / OSC_SAMPLE_RATE);
    return periods * OSC_SAMPLE_RATE / (last - first);
}
