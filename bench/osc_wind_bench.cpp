// Cost of the wind and brass oscillators: one block of 16 objects of a type (one per voice)
// at notes spread over the type's key range, breathed at level 1, with flush-to-zero set as
// on the audio thread; once with held notes and once with legato note changes every 100 ms.
// Reported beside the time per block: the real-time factor (block time over the block's 1 ms)
// and the time per voice-block per patch-load-estimate point (`per_point`, in seconds).
#include "engine/oscillators/dsp_phybuilder.h"
#include "engine/oscillators/synth_dsp_osc.h"
#include "patch/metapatch_cpu_load.h"
#include "patch/patch_operations.h"
#include "support/engine_patches.h"

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <array>
#include <memory>
#include <string>

namespace {

constexpr unsigned kVoices = 16;

struct voice {
    alignas(SYNTH_DSP_OSC_OBJECT_ALIGN) unsigned char object[SYNTH_DSP_OSC_OBJECT_SIZE];
    unsigned char data[SYNTH_DSP_OSC_DATA_SIZE];
    std::array<unsigned char, SYNTH_DSP_OSC_RECORD_SIZE> record;
    std::array<float, SYNTH_DSP_OSC_BLOCK_SIZE> output, scratch, silence;
    std::array<float, SYNTH_DSP_OSC_PITCH_SOURCE_COUNT> pitch;
    std::array<float, 47> sources;
    std::array<float, SYNTH_DSP_OSC_MODULATION_COUNT> modulation;
    std::array<signed char, SYNTH_DSP_OSC_TRIGGER_COUNT> triggers;
    synth_dsp_osc_process_param_t param;
    synth_dsp_osc* osc;
};

const dsp_phybuilder_model_t* model_of(unsigned type) {
    switch (type) {
        case METAPATCH_OSC_BRASS: return &dsp_phybuilder_model_brass;
        case METAPATCH_OSC_BASS_BRASS: return &dsp_phybuilder_model_bassbrassphybuilder;
        case METAPATCH_OSC_FLUTE: return &dsp_phybuilder_model_flutephybuilder;
        case METAPATCH_OSC_POCKETSAX: return &dsp_phybuilder_model_kelmartophybuilder;
        default: return &dsp_phybuilder_model_cylisaxphybuilder;
    }
}

void BM_WindBlock16(benchmark::State& state) {
    const unsigned csr = _mm_getcsr();
    _mm_setcsr(csr | 0x8040);  // flush-to-zero and denormals-are-zero
    const auto type = metapatch_type_osc_type_t(state.range(0));
    const bool legato = state.range(1) != 0;
    patch_t patch = patch_default();
    // The type's load points: what it adds to the default patch in place of no oscillator.
    engine_patches::set(patch, PATCH_SECTION_OSC, 0, 0, (unsigned char)METAPATCH_OSC_NONE);
    const float base_load = metapatch_cpu_load(patch.sections);
    engine_patches::set(patch, PATCH_SECTION_OSC, 0, 0, (unsigned char)type);
    const float points = metapatch_cpu_load(patch.sections) - base_load;
    const dsp_phybuilder_model_t& model = *model_of(type);
    const int low = model.low_key, span = model.high_key - model.low_key;

    auto voices = std::make_unique<voice[]>(kVoices);
    for (unsigned v = 0; v < kVoices; ++v) {
        voice& in = voices[v];
        in.record = {(unsigned char)type, 1, 64, 64, 40, 30, 20, 40};
        in.output.fill(0.0f);
        in.silence.fill(0.0f);
        in.pitch.fill(float(low + int(v) * span / int(kVoices - 1)));
        in.pitch[0] = 64.0f;
        in.sources.fill(0.0f);
        in.modulation.fill(0.0f);
        in.triggers.fill(0);
        in.param = {in.output.data(), in.scratch.data(), in.scratch.data(), in.scratch.data(), in.scratch.data(),
                    in.silence.data(), in.silence.data(), in.silence.data(), in.record.data(), 8,
                    in.sources.data(), in.triggers.data(), in.pitch.data(), in.modulation.data(), 1.0f, 0.0f,
                    true, false, 0, nullptr};
        in.osc = synth_dsp_make_osc(type, in.object, in.data);
        if (!in.osc) {
            state.SkipWithError("type not built");
            return;
        }
    }
    uint32_t block = 0;
    for (auto _ : state) {
        ++block;
        if (legato && block % 100 == 0) {
            // A step of two semitones up or down within the range, without a new breath.
            for (unsigned v = 0; v < kVoices; ++v) {
                float& note = voices[v].pitch[1];
                note += (block / 100) % 2 ? 2.0f : -2.0f;
                voices[v].pitch.fill(note);
                voices[v].pitch[0] = 64.0f;
            }
        }
        for (unsigned v = 0; v < kVoices; ++v) voices[v].osc->process(voices[v].param);
        benchmark::ClobberMemory();
    }
    for (unsigned v = 0; v < kVoices; ++v) voices[v].osc->~synth_dsp_osc();
    _mm_setcsr(csr);
    // One block is 1 ms of audio: seconds per block over 1e-3 s.
    state.counters["rt_factor"] = benchmark::Counter(1e-3, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
    state.counters["points"] = points;
    if (points > 0.0f)
        state.counters["per_point"] = benchmark::Counter(double(kVoices) * double(points),
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}

void register_types() {
    for (unsigned t : {METAPATCH_OSC_BRASS, METAPATCH_OSC_BASS_BRASS, METAPATCH_OSC_FLUTE, METAPATCH_OSC_POCKETSAX,
                       METAPATCH_OSC_CYLYSAX}) {
        for (int legato : {0, 1}) {
            const std::string name = std::string("BM_WindBlock16/") + metapatch_section_osc_module[t].id +
                                     (legato ? "/legato" : "/held");
            benchmark::RegisterBenchmark(name.c_str(), BM_WindBlock16)->Args({int(t), legato});
        }
    }
}
const int registered = (register_types(), 0);

}  // namespace
