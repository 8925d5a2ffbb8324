// Measures the pitch of the waveguide models and writes their pitch-correction tables.
//
//     zorna-phybuilder-calibrate [--write FILE]     calibrates flute, pocket sax and cylysax
//     zorna-phybuilder-calibrate --check            fails when the committed tables differ
//     zorna-phybuilder-calibrate --probe MODEL [LEVEL]   prints each key's measured pitch
//
// A model's pitch is not the note it is asked for: the bore's filters, the allpass and the
// mouthpiece all add delay that depends on key and breath. For every key position of a
// model's range and each of its three zone levels (the thresholds p49..p51, where exactly
// one table column is in use), the program renders the model as an oscillator plays it,
// measures the fundamental, moves that entry by the error and repeats until it settles.
// Entries are whole cents. The breath noise is drawn from a fixed sequence of the random
// pool, so a calibration gives the same tables every time.
#include "engine/oscillators/dsp_phybuilder.h"
#include "engine/oscillators/synth_dsp_osc.h"
#include "generated_file.h"
#include "osc/osc_harness.h"
#include "patch/dsp_random_testing.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct target_t {
    const char* name;
    const char* table;
    const dsp_phybuilder_model_t* model;
};

const target_t kTargets[] = {
    {"flute", "dsp_phybuilder_pitch_flute", &dsp_phybuilder_model_flutephybuilder},
    {"kelmarto", "dsp_phybuilder_pitch_kelmarto", &dsp_phybuilder_model_kelmartophybuilder},
    {"cylisax", "dsp_phybuilder_pitch_cylisax", &dsp_phybuilder_model_cylisaxphybuilder},
};

size_t g_rise_blocks = 1;
size_t g_idle_blocks = 0;

// Renders `blocks` blocks of a held note at a level with the default controls.
std::vector<float> render(const dsp_phybuilder_model_t& model, float note, float level, size_t blocks) {
    alignas(dsp_phybuilder_core) static unsigned char core[sizeof(dsp_phybuilder_core)];
    static std::vector<unsigned char> buffer(DSP_PHYBUILDER_BUFFER_BYTES);
    dsp_phybuilder handle;
    handle.reset(core, buffer.data());
    dsp_phybuilder_in_t in{level, note, 0.0f, (unsigned char)int(note), 0};
    const dsp_phybuilder_macros_t macros{};
    std::vector<float> out(blocks * SYNTH_DSP_OSC_BLOCK_SIZE);
    for (size_t b = 0; b < blocks; ++b) {
        // The breath rises over the first blocks, as a level envelope gives it.
        in.level = b < g_rise_blocks ? level * float(b + 1) / float(g_rise_blocks) : level;
        // An idle voice first holds another note without breath.
        const bool idle = b < g_idle_blocks;
        in.pitch = idle ? 64.0f : note;
        in.note = (unsigned char)int(in.pitch);
        if (idle) in.level = 0.0f;
        handle.process(model, in, macros, out.data() + b * SYNTH_DSP_OSC_BLOCK_SIZE);
    }
    return out;
}

// Pitch error in cents of a note (0 and false when no pitch is found).
double g_brightness = 0.0;  // harmonics 2..12 over the fundamental, in dB, of the last note

bool error_cents(const dsp_phybuilder_model_t& model, int note, float level, double& cents, double& rms) {
    std::vector<float> x = render(model, float(note), level, 1600);
    x.erase(x.begin(), x.begin() + 400 * SYNTH_DSP_OSC_BLOCK_SIZE);
    double upper = 0.0;
    for (int h = 2; h <= 12; ++h) upper += std::pow(osc_component(x, h * osc_note_hz(note)), 2.0);
    g_brightness = 10.0 * std::log10(upper / std::pow(osc_component(x, osc_note_hz(note)), 2.0));
    const osc_stats st = osc_measure(x);
    rms = std::sqrt(std::max(0.0, st.rms * st.rms - st.mean * st.mean));  // without the offset
    const double hz = osc_fundamental_hz(x, 25.0);
    if (!(hz > 0.0)) return false;
    cents = 1200.0 * std::log2(hz / osc_note_hz(note));
    return true;
}

// Prints pitch and level over a model's range; further arguments "index=value" try other
// values of its parameters, and "wav=NOTE" writes two seconds of that note to probe.raw.
int probe(const char* name, float level, int argc, char** argv) {
    const dsp_phybuilder_model_t* found_model = nullptr;
    for (const auto& m : dsp_phybuilder_models)
        if (std::strcmp(m.name, name) == 0) found_model = m.model;
    if (!found_model) {
        std::fprintf(stderr, "no model %s\n", name);
        return 1;
    }
    dsp_phybuilder_model_t copy = *found_model;
    const dsp_phybuilder_model_t* model = &copy;
    for (int a = 0; a < argc; ++a) {
        int index = 0;
        float value = 0.0f;
        if (std::sscanf(argv[a], "idle=%d", &index) == 1) {
            g_idle_blocks = size_t(std::max(0, index));
        } else if (std::sscanf(argv[a], "rise=%d", &index) == 1) {
            g_rise_blocks = size_t(std::max(1, index));
        } else if (std::sscanf(argv[a], "wav=%d", &index) == 1) {
            const std::vector<float> x = render(copy, float(index), level, 2000);
            FILE* f = std::fopen("probe.raw", "wb");
            if (f) {
                std::fwrite(x.data(), sizeof(float), x.size(), f);
                std::fclose(f);
            }
        } else if (std::sscanf(argv[a], "%d=%f", &index, &value) == 2 && index >= 0 && index < 52) {
            copy.params[index] = value;
        }
    }
    for (int note = model->low_key; note <= model->high_key; note += 6) {
        double cents = 0.0, rms = 0.0;
        const bool found = error_cents(*model, note, level, cents, rms);
        std::printf("note %3d  rms %.4f  %s %+8.1f cents  harmonics %+.1f dB\n", note, rms, found ? "pitch" : "none ",
                    cents, g_brightness);
    }
    return 0;
}

int calibrate(const char* path, bool check) {
    std::string text = "// Generated by tools/phybuilder_calibrate.cpp. Do not edit.\n\n"
                       "#include \"engine/oscillators/dsp_phybuilder.h\"\n\n";
    int failures = 0;
    for (const target_t& t : kTargets) {
        dsp_phybuilder_pitch_row_t table[DSP_PHYBUILDER_KEY_POSITIONS] = {};
        dsp_phybuilder_model_t model = *t.model;
        model.pitch_table = table;
        const int keys = model.high_key - model.low_key + 1;
        for (unsigned zone = 0; zone < DSP_PHYBUILDER_ZONES; ++zone) {
            const float level = model.params[49 + zone];
            for (int e = 0; e < keys && e < int(DSP_PHYBUILDER_KEY_POSITIONS); ++e) {
                const int note = model.low_key + e;
                double cents = 0.0, rms = 0.0;
                bool settled = false;
                for (int round = 0; round < 8 && !settled; ++round) {
                    if (!error_cents(model, note, level, cents, rms)) break;
                    const long moved = std::lround(double(table[e][zone]) - cents);
                    settled = std::fabs(cents) < 0.5 || moved == table[e][zone];
                    table[e][zone] = int16_t(std::max(-4800L, std::min(4800L, moved)));
                }
                if (!settled) {
                    ++failures;
                    std::fprintf(stderr, "%s note %d level %.2f: %+.1f cents, not settled\n", t.name, note, level, cents);
                }
            }
            // Positions above the range repeat the last key's correction.
            for (int e = keys; e < int(DSP_PHYBUILDER_KEY_POSITIONS); ++e) table[e][zone] = table[keys - 1][zone];
        }
        text += "const dsp_phybuilder_pitch_row_t " + std::string(t.table) + "[DSP_PHYBUILDER_KEY_POSITIONS] = {\n";
        for (size_t e = 0; e < DSP_PHYBUILDER_KEY_POSITIONS; ++e) {
            char row[64];
            std::snprintf(row, sizeof row, "%s{%d, %d, %d},", e % 6 == 0 ? "    " : " ", table[e][0], table[e][1],
                          table[e][2]);
            text += row;
            if (e % 6 == 5 || e + 1 == DSP_PHYBUILDER_KEY_POSITIONS) text += "\n";
        }
        text += "};\n\n";
    }
    text.pop_back();
    return generated_file_write_or_check(path, text, "zorna-phybuilder-calibrate", check,
                                         std::to_string(failures) + " entries not settled");
}

}  // namespace

int main(int argc, char** argv) {
    // Release tails reach subnormal values; the processor runs with flush-to-zero as well.
    _mm_setcsr(_mm_getcsr() | 0x8040);
    dsp_random_test_deterministic(20261226);
    if (argc >= 3 && std::strcmp(argv[1], "--probe") == 0) return probe(argv[2], argc >= 4 ? float(std::atof(argv[3])) : 1.0f, argc - 4, argv + 4);
    const char* path = ZORNA_SOURCE_DIR "/engine/oscillators/dsp_phybuilder_pitch.cpp";
    if (argc >= 3 && std::strcmp(argv[1], "--write") == 0) path = argv[2];
    return calibrate(path, argc >= 2 && std::strcmp(argv[1], "--check") == 0);
}
