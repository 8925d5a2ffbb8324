// Cost of the time-based effects: one block of 16 instances of a type (as 16 voices run it)
// at the schema defaults and in a worst case, and the cost of building one (which marks its
// long lines empty instead of clearing them). Counters: ns per block for the 16, ns per
// voice-block, and ns per voice-block per point of the type's patch-load estimate.
#include "engine/effects/synth_dsp_fx.h"
#include "patch/metapatch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kVoices = 16;

// Memory from std::aligned_alloc has to go back through std::free; the unique_ptr's usual delete
// would not match it.
struct aligned_free {
    void operator()(unsigned char* p) const { std::free(p); }
};

// Gives the type's record with the type itself in byte 0. The lists run from 4 to 8 bytes, so the
// caller pads the result before it indexes or copies a full record.
std::vector<unsigned char> defaults(unsigned char type) {
    switch (type) {
        case METAPATCH_FX_DELAY: return {type, 0, 127, 64, 64, 64, 64};
        case METAPATCH_FX_DELAY_SYNC: return {type, 0, 127, 64, 6, 64, 64};
        case METAPATCH_FX_PINGPONG_DELAY: return {type, 127, 64, 0, 64, 64, 64};
        case METAPATCH_FX_PINGPONG_DELAY_SYNC: return {type, 127, 64, 0, 6, 64, 64};
        case METAPATCH_FX_CHORUS: return {type, 0, 127, 64, 64, 0, 64, 0};
        case METAPATCH_FX_PHASER: return {type, 0, 127, 64, 64, 0};
        case METAPATCH_FX_PITCH_SHIFTER: return {type, 0, 127, 64, 64, 64};
        default: return {type, 0, 64, 64};
    }
}

// The byte whose mapped value the worst case sweeps every block: the time, or the speed.
unsigned swept_byte(unsigned char type) {
    // The 0 for the synced types means no byte to sweep. It cannot clash with a real answer,
    // because byte 0 holds the type.
    switch (type) {
        case METAPATCH_FX_PHASER:
        case METAPATCH_FX_PITCH_SHIFTER:
        case METAPATCH_FX_DELAY:
        case METAPATCH_FX_PINGPONG_DELAY:
        case METAPATCH_FX_CHORUS: return 4;
        case METAPATCH_FX_DELAY_SYNC:
        case METAPATCH_FX_PINGPONG_DELAY_SYNC: return 0;  // the clock runs fast instead
        default: return 2;
    }
}

// One slot per voice, plus the silent input and the modulation values that the voices share.
struct bank_t {
    struct slot_t {
        alignas(SYNTH_DSP_FX_OBJECT_ALIGN) unsigned char object[SYNTH_DSP_FX_OBJECT_SIZE];
        std::unique_ptr<unsigned char, aligned_free> data{
            static_cast<unsigned char*>(std::aligned_alloc(16, SYNTH_DSP_FX_DATA_SIZE))};
        // A plain pointer: freeing the slot does not end the effect, so synth_dsp_destroy_fx has
        // to run while the object and data storage still exist.
        synth_dsp_fx* fx = nullptr;
        float main_bus[48], aux_bus[48], scratch[4][48];
        unsigned char record[20] = {};
    };
    // Slots are held by pointer so that a growing vector moves only the pointers; each effect and
    // its buffers keep their addresses.
    std::vector<std::unique_ptr<slot_t>> slots;
    float silence[48] = {};
    float modulation[32] = {};
};

// Each iteration runs one 48-sample block through all 16 instances in turn. They share one record
// layout and input, but each has its own state, delay memory and buses, so the caches are loaded
// as by separate voices.
void BM_TimeFxBlock(benchmark::State& state) {
    const auto type = static_cast<unsigned char>(state.range(0));
    const bool worst = state.range(1) != 0;
    std::vector<unsigned char> record = defaults(type);
    // Must come before the writes below: a tremolo record has only 4 bytes, and the memcpy into
    // each slot reads 20.
    record.resize(20, 0);
    if (worst) {
        // Full feedback and a mapped control swept every block.
        const bool lfo_only = type == METAPATCH_FX_TREMOLO || type == METAPATCH_FX_ROTARY_SPEAKER ||
                              type == METAPATCH_FX_ROTARY_SPEAKER_STEREO;
        // The excluded types keep byte 5 as it is; for the LFO types it lies beyond their 4
        // default bytes.
        if (!lfo_only && type != METAPATCH_FX_PITCH_SHIFTER) record[5] = 127;
        if (type == METAPATCH_FX_DELAY_SYNC || type == METAPATCH_FX_PINGPONG_DELAY_SYNC) record[4] = 13;  // 1/32T
        // The test protects byte 0, which would otherwise lose the type. A tremolo record {type,
        // 0, 64, 64} becomes {type, 0, 128, 127} after this line and the next.
        if (swept_byte(type) != 0) record[swept_byte(type)] = 0x80;
        if (lfo_only) record[3] = 127;
    }
    bank_t bank;
    for (int v = 0; v < kVoices; ++v) {
        auto s = std::make_unique<bank_t::slot_t>();
        std::memcpy(s->record, record.data(), 20);
        s->fx = synth_dsp_make_fx(metapatch_type_fx_type_t(type), s->object, s->data.get());
        if (s->fx == nullptr) {
            state.SkipWithError("type not available");
            return;
        }
        for (int n = 0; n < 48; ++n) s->main_bus[n] = s->aux_bus[n] = 0.0f;
        bank.slots.push_back(std::move(s));
    }
    synth_dsp_fx_process_param_t p{};
    p.silence = bank.silence;
    p.audio_in_left = p.audio_in_right = bank.silence;
    p.modulation = bank.modulation;
    p.keyfollow_reference = 0.375f;
    // A second of input, made before the timing starts.
    std::vector<float> input(48000);
    for (size_t n = 0; n < input.size(); ++n) input[n] = 0.3f * std::sin(0.013f * float(n));
    // Drives the modulation ramp, the clock and the input position together. The clock's integer
    // division keeps block 10 on tick 0 (960 / 1000) and puts block 11 on tick 1 (1056 / 1000).
    uint32_t block = 0;
    for (auto _ : state) {
        // Climbs from 0 to 127 in steps of one per block, then starts again, so a control mapped
        // to this entry never rests.
        bank.modulation[0] = float(block % 128);
        // 240 bpm, so that the synced types measure a 1/32T every 8 ms.
        p.clock_ticks = block * 96 / 1000;
        for (auto& s : bank.slots) {
            // The input holds exactly 1000 blocks. Block 999 starts at sample 47952 and ends at
            // 48000, and block 1000 wraps to the start.
            const float* x = input.data() + 48 * (block % 1000);
            // Refilled before every call, so what an effect leaves in its buses is not its next
            // input. This copy is part of the measured time.
            for (int n = 0; n < 48; ++n) {
                s->main_bus[n] = x[n];
                s->aux_bus[n] = -x[n];
            }
            // One parameter struct serves all voices, so every pointer that belongs to a slot is
            // set again before its process call.
            p.main_bus = s->main_bus;
            p.aux_bus = s->aux_bus;
            for (int i = 0; i < 4; ++i) p.scratch[i] = s->scratch[i];
            p.record = s->record;
            s->fx->process(p);
        }
        benchmark::ClobberMemory();
        ++block;
    }
    // Runs before the bank goes out of scope, which frees the storage the effects live in.
    for (auto& s : bank.slots) synth_dsp_destroy_fx(s->fx);
    // A load function sees the record as changed for the worst case, so its points can differ
    // between the two cases; without one, the module's fixed figure is used.
    const metapatch_module_t& module = metapatch_section_fx_module[type];
    const float points = module.cpu_load_function != nullptr ? module.cpu_load_function(record.data(), &module)
                                                             : module.cpu_load;
    // The two flags together turn a count into elapsed time per item: 1000 iterations of 16 voices
    // in 8 ms give 0.008 / 16000 s, or 500 ns per voice-block. At 10 load points that is 50 ns per
    // point.
    const auto per_unit = benchmark::Counter::kIsRate | benchmark::Counter::kInvert;
    state.counters["ns_per_voice_block"] = benchmark::Counter(double(state.iterations()) * kVoices, per_unit);
    state.counters["load_points"] = points;
    state.counters["ns_per_voice_block_per_point"] =
        benchmark::Counter(double(state.iterations()) * kVoices * points, per_unit);
}
BENCHMARK(BM_TimeFxBlock)
    ->ArgNames({"type", "worst"})
    ->ArgsProduct({{METAPATCH_FX_DELAY, METAPATCH_FX_DELAY_SYNC, METAPATCH_FX_PINGPONG_DELAY,
                    METAPATCH_FX_PINGPONG_DELAY_SYNC, METAPATCH_FX_CHORUS, METAPATCH_FX_PHASER,
                    METAPATCH_FX_PITCH_SHIFTER, METAPATCH_FX_TREMOLO, METAPATCH_FX_ROTARY_SPEAKER,
                    METAPATCH_FX_ROTARY_SPEAKER_STEREO},
                   {0, 1}});

// Building one effect in its slot.
void BM_TimeFxSetup(benchmark::State& state) {
    const auto type = metapatch_type_fx_type_t(state.range(0));
    // Static, to keep the storage off the stack; each iteration builds into it again.
    alignas(SYNTH_DSP_FX_OBJECT_ALIGN) static unsigned char object[SYNTH_DSP_FX_OBJECT_SIZE];
    std::unique_ptr<unsigned char, aligned_free> data{
        static_cast<unsigned char*>(std::aligned_alloc(16, SYNTH_DSP_FX_DATA_SIZE))};
    // Touches every page first, so that page faults do not fall into the timed builds, and leaves
    // the memory non-zero for the first one.
    std::memset(data.get(), 1, SYNTH_DSP_FX_DATA_SIZE);
    // The time covers a build and its destruction, which must be paired because the next iteration
    // reuses the same storage.
    for (auto _ : state) {
        synth_dsp_fx* fx = synth_dsp_make_fx(type, object, data.get());
        benchmark::DoNotOptimize(fx);
        benchmark::ClobberMemory();
        synth_dsp_destroy_fx(fx);
    }
}
BENCHMARK(BM_TimeFxSetup)
    ->ArgName("type")
    ->Arg(METAPATCH_FX_PITCH_SHIFTER)
    ->Arg(METAPATCH_FX_DELAY)
    ->Arg(METAPATCH_FX_DELAY_SYNC)
    ->Arg(METAPATCH_FX_PINGPONG_DELAY)
    ->Arg(METAPATCH_FX_PINGPONG_DELAY_SYNC);

}  // namespace
