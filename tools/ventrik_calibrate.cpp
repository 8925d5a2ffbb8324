// Writes the Ventrik reed oscillator's note tables (engine/oscillators/ventrik_tables.cpp)
// from its measured loudness.
//
//     zorna-ventrik-calibrate [--write FILE]   measures and writes the tables
//     zorna-ventrik-calibrate --check          fails when the committed file differs
//     zorna-ventrik-calibrate --probe PRESET NOTE [TABLE=VALUE...]
//                                              level and pitch of one note with the neutral
//                                              tables, entries of T1..T4 set as given; writes
//                                              the note to probe.raw (float samples)
//
// T0 is the given tuning correction of each preset. T1..T4 start neutral: no reed-offset,
// growl or loss-filter correction (0) and a length-modulation offset of 0.5 - r39, so that
// the breath leaves the bore length alone. With them a note may sound, but away from its
// key: such a note (more than 40 cents off) gets the reed-offset correction T1 (in steps of
// 1/8 up to 1) that brings it nearest its key, when that is within 40 cents and the note's
// level within 6 dB of the preset's median (notes whose bore note is held at its lowest or
// highest cannot be helped and keep their pitch). Then every note from 32 to 104 of each
// preset is played with T5 = 0 (a unity output gain) at full breath with the default
// controls, and its level measured once the note has settled; T5 is the gain, less 1, that
// brings the note to the preset's level. T5 gives a gain of 1.15 at most, so the preset's
// level is that of its quietest speaking note at that gain, and every speaking note reaches
// it.
// The file carries the measurements (level and pitch of each note) as comments. The breath
// noise is drawn from a fixed sequence of the random pool, so a run gives the same file every
// time.
#include "engine/oscillators/synth_dsp_osc_ventrik.h"
#include "generated_file.h"
#include "osc/osc_harness.h"
#include "patch/dsp_random_testing.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kFirst = VENTRIK_LOWEST_NOTE, kLast = VENTRIK_HIGHEST_NOTE;
constexpr int kNotes = kLast - kFirst + 1;

const char* const kNames[VENTRIK_PRESETS] = {"Reed One", "Flute", "Duduk", "Tessarine"};

// Tuning correction in semitones of notes 32..104 of each preset.
const float kTuning[VENTRIK_PRESETS][kNotes] = {
    {-3, -2.831f, -2.441f, -1.707f, -1.975f, -1.951f, -1.929f, -1.904f, -1.875f, -1.856f, -1.829f, -1.808f, -1.779f,
     -1.752f, -1.726f, -1.697f, -1.667f, -1.64f, -1.608f, -1.572f, -1.537f, -1.505f, -1.47f, -1.428f, -1.39f, -1.342f,
     -1.301f, -1.252f, -1.201f, -1.145f, -1.086f, -1.031f, -0.9681f, -0.9048f, -0.8297f, -0.7611f, -0.6829f, -0.6092f,
     -0.5289f, -0.453f, -0.3618f, -0.272f, -0.17f, -0.06588f, 0.04442f, 0.1609f, 0.2892f, 0.4235f, 0.5704f, 0.7338f,
     0.9064f, 1.098f, 1.293f, 1.496f, 1.719f, 1.94f, 2.178f, 2.429f, 2.68f, 2.946f, 3.227f, 3.515f, 3.83f, 4.141f,
     4.478f, 5.48f, 6.328f, 6.4f, 6.8f, 7.4f, 8, 8, 8},
    {-2.9f, -2.9f, -3, -3, -3, -2.966f, -2.85f, -2.747f, -2.753f, -2.582f, -2.668f, -2.548f, -2.514f, -2.394f, -2.319f,
     -2.217f, -1.956f, -1.967f, -1.949f, -2.1f, -1.987f, -2.041f, -1.954f, -2.08f, -1.984f, -1.998f, -1.951f, -1.858f,
     -1.829f, -1.805f, -1.772f, -1.771f, -1.731f, -1.697f, -1.647f, -1.602f, -1.56f, -1.507f, -1.456f, -1.402f,
     -1.346f, -1.289f, -1.226f, -1.159f, -1.087f, -1.012f, -0.9302f, -0.8446f, -0.7555f, -0.6535f, -0.5498f, -0.4358f,
     -0.314f, -0.189f, -0.05027f, 0.09366f, 0.2474f, 0.4035f, 0.5687f, 0.7479f, 0.9312f, 1.129f, 1.341f, 1.562f,
     1.792f, 1.77f, 2.261f, 2.291f, 0.02795f, 0.03745f, 0.04628f, 0.05448f, 0.06211f},
    {0, 0, 0, 0, -4.1f, -3.9f, -3.7f, -3.6f, -3.4f, -3.2f, -3, -2.8f, -2.662f, -2.498f, -2.4f, -2.2f, -2.1f, -1.9f,
     -1.747f, -1.629f, -1.474f, -1.334f, -1.212f, -1.105f, -0.997f, -0.9193f, -0.8054f, -0.7301f, -0.6543f, -0.5841f,
     -0.5149f, -0.4424f, -0.369f, -0.3002f, -0.237f, -0.1576f, -0.08808f, 0.09418f, 0.13f, 0.2897f, 0.3982f, 0.4306f,
     0.54f, 0.6362f, 0.7187f, 0.8842f, 1.05f, 1.164f, 1.263f, 1.427f, 1.65f, 1.732f, 1.897f, 2.162f, 2.283f, 2.542f,
     2.941f, 3.618f, 4.557f, 5.226f, 6.283f, 8.871f, -0.04644f, -0.03162f, -0.01788f, -0.005121f, 0.006725f, 0.01773f,
     0.02795f, 0.03745f, 0.04628f, 0.05448f, 0.06211f},
    {-5.106f, -5.063f, -4.109f, -3.9f, -3.6f, -3.252f, -2.82f, -2.597f, -2.484f, -2.16f, -2.12f, -2.037f, -2.062f,
     -1.917f, -1.899f, -1.802f, -1.785f, -1.683f, -1.693f, -1.655f, -1.67f, -1.567f, -1.495f, -1.399f, -1.361f, -1.36f,
     -1.29f, -1.111f, -0.9337f, -0.8291f, -0.7791f, -0.5938f, -0.451f, -0.3538f, -0.2575f, 0.02945f, 0.2961f, 0.4328f,
     0.4631f, 0.7643f, 0.9879f, 1.243f, 1.356f, 1.497f, 1.598f, 2.147f, 2.324f, 2.427f, 2.683f, 3.335f, 3.612f, 4.151f,
     4.23f, 4.422f, 4.562f, 4.939f, 5.315f, 6.192f, 6.76f, 7.4f, 7.6f, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
};

// Largest gain T5 may give (T5 at most 0.15).
constexpr double kTopGain = 1.15;
// A note speaks when it is within this many dB of its preset's median level and has a pitch.
constexpr double kSpeakingRange = 20.0;
// A corrected note stays within this many dB of its preset's median level.
constexpr double kCorrectedRange = 6.0;
// A note sounds at its key when its pitch lies within this many cents of it.
constexpr double kPitchRange = 40.0;
constexpr size_t kBlocks = 800, kSettleBlocks = 200;

// The tables before the loudness is shaped.
ventrik_note_tables_t neutral_tables(size_t preset) {
    ventrik_note_tables_t t{};
    for (int n = 0; n < int(VENTRIK_NOTES); ++n) {
        const int k = std::clamp(n, kFirst, kLast) - kFirst;
        t.t[0][n] = kTuning[preset][k];
        t.t[3][n] = 0.5f - ventrik_presets[preset].r[39];
    }
    return t;
}

struct measurement_t {
    double rms = 0.0;    // without the offset
    double hz = 0.0;     // 0: no pitch found
};

// A held note at full breath as a new voice plays it: the first block restarts the bore.
measurement_t measure(size_t preset, const ventrik_note_tables_t& tables, int note, const char* probe_file = nullptr) {
    static std::vector<float> lines(DSP_PHY_SAXOFONY_DATA_FLOATS);
    static float work[3][SYNTH_DSP_OSC_BLOCK_SIZE];
    dsp_random_test_deterministic(uint64_t(1000 * preset + unsigned(note) + 1));
    dsp_phy_reed_one reed;
    reed.waveguide().setup(lines.data());
    reed.select(ventrik_presets[preset], tables);
    std::vector<float> x, all;
    x.reserve((kBlocks - kSettleBlocks) * SYNTH_DSP_OSC_BLOCK_SIZE);
    for (size_t b = 0; b < kBlocks; ++b) {
        // The default controls: loss filter and AM depth at their centre, no noise or growl.
        reed.process(work[0], work[1], work[2], float(note), true, b == 0, 1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f);
        if (b >= kSettleBlocks) x.insert(x.end(), work[0], work[0] + SYNTH_DSP_OSC_BLOCK_SIZE);
        if (probe_file) all.insert(all.end(), work[0], work[0] + SYNTH_DSP_OSC_BLOCK_SIZE);
    }
    if (probe_file) {
        if (FILE* f = std::fopen(probe_file, "wb")) {
            std::fwrite(all.data(), sizeof(float), all.size(), f);
            std::fclose(f);
        }
    }
    const osc_stats s = osc_measure(x);
    measurement_t m;
    m.rms = std::sqrt(std::max(0.0, s.rms * s.rms - s.mean * s.mean));
    m.hz = osc_fundamental_hz(x, 25.0);
    return m;
}

double db(double x) { return x > 0.0 ? 20.0 * std::log10(x) : -999.0; }

double cents_of(double hz, int note) { return 1200.0 * std::log2(hz / osc_note_hz(note)); }

// Shortest text that reads back as the same float.
std::string number(float v) {
    if (v == 0.0f) return "0.0f";
    char text[32];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, double(v));
        if (std::strtof(text, nullptr) == v) break;
    }
    std::string s = text;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s + "f";
}

std::string generate(int& silent_notes, int& corrected_notes) {
    std::string text =
        "// Generated by tools/ventrik_calibrate.cpp. Do not edit.\n"
        "//\n"
        "// Each note: its reed-offset correction T1; measured at T5 = 0, full breath and the\n"
        "// default controls after 200 ms, its level (dB of full scale, offset removed) and its\n"
        "// pitch against the key (cents; where the bore note is held at its lowest or highest,\n"
        "// the pitch stays put); and the level T5 gives it.\n\n"
        "#include \"engine/oscillators/ventrik_tables.h\"\n\n";
    std::string tables = "const ventrik_note_tables_t ventrik_note_tables[VENTRIK_PRESETS] = {\n";
    for (size_t p = 0; p < VENTRIK_PRESETS; ++p) {
        ventrik_note_tables_t t = neutral_tables(p);
        measurement_t m[kNotes];
        std::vector<double> levels;
        for (int k = 0; k < kNotes; ++k) {
            m[k] = measure(p, t, kFirst + k);
            levels.push_back(m[k].rms);
        }
        std::vector<double> by_level = levels;
        std::sort(by_level.begin(), by_level.end());
        const double neutral_median = by_level[by_level.size() / 2];
        // A note that sounds but not at its key: the reed-offset correction that brings it
        // nearest its key, kept when that is within kPitchRange.
        for (int k = 0; k < kNotes; ++k) {
            const int note = kFirst + k;
            if (!(m[k].hz > 0.0) || std::fabs(cents_of(m[k].hz, note)) <= kPitchRange) continue;
            measurement_t best = m[k];
            float best_value = 0.0f;
            for (int step = 1; step <= 8; ++step) {
                for (const float v : {-0.125f * float(step), 0.125f * float(step)}) {
                    t.t[1][note] = v;
                    const measurement_t n = measure(p, t, note);
                    if (n.hz > 0.0 && std::fabs(cents_of(n.hz, note)) < std::fabs(cents_of(best.hz, note)) &&
                        std::fabs(db(n.rms) - db(neutral_median)) < kCorrectedRange) {
                        best = n;
                        best_value = v;
                    }
                }
            }
            t.t[1][note] = 0.0f;
            if (std::fabs(cents_of(best.hz, note)) <= kPitchRange) {
                t.t[1][note] = best_value;
                m[k] = best;
                levels[k] = best.rms;
                ++corrected_notes;
            }
        }
        std::vector<double> sorted = levels;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        bool speaks[kNotes];
        double quietest = median;
        for (int k = 0; k < kNotes; ++k) {
            speaks[k] = m[k].hz > 0.0 && db(m[k].rms) > db(median) - kSpeakingRange;
            if (speaks[k])
                quietest = std::min(quietest, m[k].rms);
            else
                ++silent_notes;
        }
        const double target = quietest * kTopGain;
        char line[160];
        std::snprintf(line, sizeof line, "// \"%s\": level %.2f dB.\n", kNames[p], db(target));
        text += line;
        for (int k = 0; k < kNotes; ++k) {
            const int note = kFirst + k;
            // A note that does not speak keeps a unity gain.
            const double gain = speaks[k] ? std::min(kTopGain, target / m[k].rms) : 1.0;
            const float t5 = float(std::round((gain - 1.0) * 1e5) / 1e5);
            t.t[5][note] = t5;
            const double cents = m[k].hz > 0.0 ? cents_of(m[k].hz, note) : 0.0;
            std::snprintf(line, sizeof line, "//   note %3d  T1 %+6.3f  %7.2f dB  %s %+7.1f cents  played %7.2f dB\n",
                          note, double(t.t[1][note]), db(m[k].rms), m[k].hz > 0.0 ? "pitch" : "none ", cents,
                          db(m[k].rms * (1.0 + double(t5))));
            text += line;
        }
        // Entries outside 32..104 are never read; they repeat the nearest one.
        for (size_t j : {size_t(1), size_t(5)}) {
            for (int n = 0; n < kFirst; ++n) t.t[j][n] = t.t[j][kFirst];
            for (int n = kLast + 1; n < int(VENTRIK_NOTES); ++n) t.t[j][n] = t.t[j][kLast];
        }

        tables += "    // \"" + std::string(kNames[p]) + "\"\n    {{\n";
        for (size_t j = 0; j < 6; ++j) {
            tables += "        {";
            for (size_t n = 0; n < VENTRIK_NOTES; ++n) {
                if (n % 8 == 0) tables += "\n            ";
                tables += number(t.t[j][n]);
                tables += n + 1 < VENTRIK_NOTES ? (n % 8 == 7 ? "," : ", ") : "";
            }
            tables += "},\n";
        }
        tables += "    }},\n";
    }
    tables += "};\n";
    return text + "\n" + tables;
}

}  // namespace

int main(int argc, char** argv) {
    // Tails reach subnormal values; the engine runs with flush-to-zero as well.
    _mm_setcsr(_mm_getcsr() | 0x8040);
    const bool check = argc >= 2 && std::strcmp(argv[1], "--check") == 0;
    const char* path = ZORNA_SOURCE_DIR "/engine/oscillators/ventrik_tables.cpp";
    if (argc >= 3 && std::strcmp(argv[1], "--write") == 0) path = argv[2];
    if (argc >= 4 && std::strcmp(argv[1], "--probe") == 0) {
        const size_t preset = size_t(std::clamp(std::atoi(argv[2]), 0, int(VENTRIK_PRESETS) - 1));
        const int note = std::clamp(std::atoi(argv[3]), kFirst, kLast);
        ventrik_note_tables_t t = neutral_tables(preset);
        for (int a = 4; a < argc; ++a) {
            int table = 0;
            float value = 0.0f;
            if (std::sscanf(argv[a], "%d=%f", &table, &value) == 2 && table >= 1 && table <= 4)
                for (float& v : t.t[table]) v = value;
        }
        const measurement_t m = measure(preset, t, note, "probe.raw");
        std::printf("%s note %d: %.2f dB, %.2f Hz, %+.1f cents\n", kNames[preset], note, db(m.rms), m.hz,
                    m.hz > 0.0 ? 1200.0 * std::log2(m.hz / osc_note_hz(note)) : 0.0);
        return 0;
    }
    int silent = 0, corrected = 0;
    const std::string text = generate(silent, corrected);
    return generated_file_write_or_check(path, text, "zorna-ventrik-calibrate", check,
                                         std::to_string(silent) + " notes that do not speak, " +
                                             std::to_string(corrected) + " with a reed-offset correction");
}
