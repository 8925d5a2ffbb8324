// Plays one effect module block by block as a voice would: the record starts from the
// type's schema defaults, the scratch blocks hold NaN on entry to every block and the data
// block holds garbage when the module is built.
#pragma once

#include "fx_fixture.h"
#include "patch/metapatch.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

// The filter, level, tone and dynamics effects.
inline constexpr metapatch_type_fx_type_t kFilterLevelToneDynamicsTypes[] = {
    METAPATCH_FX_FILTER_SVF, METAPATCH_FX_FILTER_LADDER, METAPATCH_FX_VCA,         METAPATCH_FX_DRIVE,
    METAPATCH_FX_CROSSFADER, METAPATCH_FX_SIMPLE_EQ,     METAPATCH_FX_SATURATING_AMPLIFIER,
    METAPATCH_FX_BITCRUSHER, METAPATCH_FX_COMPRESSOR,    METAPATCH_FX_NOISE_GATE,  METAPATCH_FX_BOOSTER,
};

// The two-input drive and cross-modulation effects.
inline constexpr metapatch_type_fx_type_t kCrossModulationTypes[] = {
    METAPATCH_FX_CROSSFADER_DRIVE, METAPATCH_FX_CROSSFOLDER, METAPATCH_FX_RINGMOD,
    METAPATCH_FX_XORMOD,           METAPATCH_FX_CMPMOD,
};

// Number of record bytes a type uses (type and bus included).
inline unsigned fx_param_count(metapatch_type_fx_type_t type) {
    return unsigned(metapatch_section_fx_module[type].param_count);
}

// Writes the type's schema defaults into a 20-byte record.
inline void fx_defaults(metapatch_type_fx_type_t type, unsigned char* record) {
    std::memset(record, 0, 20);
    const metapatch_module_t& m = metapatch_section_fx_module[type];
    for (unsigned i = 1; i < m.param_count; ++i) record[i] = m.params[i].default_value;
    record[0] = (unsigned char)type;
}

// (record byte, value) pairs written over the defaults.
using fx_settings = std::vector<std::pair<unsigned, unsigned char>>;

struct fx_player {
    fx_fixture fx;
    synth_dsp_fx* module = nullptr;
    long n = 0;  // samples played

    explicit fx_player(metapatch_type_fx_type_t type, const fx_settings& settings = {}, uint32_t garbage_seed = 7) {
        fx_defaults(type, fx.record);
        for (const auto& s : settings) fx.record[s.first] = s.second;
        fx.garble_data(garbage_seed);
        module = fx.build();
    }
    ~fx_player() { synth_dsp_destroy_fx(module); }
    fx_player(const fx_player&) = delete;
    fx_player& operator=(const fx_player&) = delete;

    float* own() { return fx.record[1] != 0 ? fx.aux_bus : fx.main_bus; }
    float* other() { return fx.record[1] != 0 ? fx.main_bus : fx.aux_bus; }

    // One block with this bus from in(n) and the other bus from side(n).
    template <class F, class G>
    void block(F&& in, G&& side) {
        for (int i = 0; i < 48; ++i) {
            own()[i] = in(n + i);
            other()[i] = side(n + i);
        }
        fx.poison_scratch();
        synth_dsp_fx_process_param_t p = fx.param();
        module->process(p);
        n += 48;
    }
    // Plays `blocks` blocks and returns this bus.
    template <class F, class G>
    std::vector<float> play(int blocks, F&& in, G&& side) {
        std::vector<float> out;
        out.reserve(size_t(blocks) * 48);
        for (int b = 0; b < blocks; ++b) {
            block(in, side);
            out.insert(out.end(), own(), own() + 48);
        }
        return out;
    }
    template <class F>
    std::vector<float> play(int blocks, F&& in) {
        return play(blocks, in, [](long) { return 0.0f; });
    }
};

// Deterministic noise in -1..1.
struct fx_noise {
    uint32_t state;
    explicit fx_noise(uint32_t seed) : state(seed * 2654435761u + 1u) {}
    float operator()() {
        state = state * 1664525u + 1013904223u;
        return float(int32_t(state)) * 4.656613e-10f;
    }
};

// Amplitude of the component at `hz` of x[from..] (a whole number of periods is best).
inline double fx_amplitude_at(const std::vector<float>& x, size_t from, double hz, double* phase = nullptr) {
    double re = 0, im = 0;
    for (size_t i = from; i < x.size(); ++i) {
        const double w = 2 * M_PI * hz * double(i) / 48000.0;
        re += x[i] * std::cos(w);
        im -= x[i] * std::sin(w);
    }
    const double count = double(x.size() - from);
    if (phase) *phase = std::atan2(im, re);
    return 2 * std::hypot(re, im) / count;
}

inline float fx_peak(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    float p = 0;
    for (size_t i = from; i < x.size() && i < to; ++i) p = std::fmax(p, std::fabs(x[i]));
    return p;
}

inline bool fx_all_finite(const std::vector<float>& x) {
    for (float v : x)
        if (!std::isfinite(v)) return false;
    return true;
}
