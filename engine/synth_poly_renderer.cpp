#include "engine/synth_poly_renderer.h"

#include "engine/kernels/dsp_math.h"
#include "engine/synth_dsp_tables.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

constexpr size_t B = SYNTH_DSP_BLOCK_SIZE;
static_assert(B % 4 == 0);

// The master level follows the mean of the voice core's concave and linear mapping curves
// (64 steps each, with a 65th entry 1 so that the interpolation may look one entry past the
// end).
constexpr size_t kLevelSteps = 63;

// The standalone limiter: the envelope of the output's peak rises by this share of the gap
// per sample and falls by the other; the output is scaled to 0.8 of full scale, and by
// 0.8 / envelope once the envelope is above 1, then soft-clipped.
constexpr float kLimiterRise = 0.05f;
constexpr float kLimiterFall = 0.00002f;
constexpr float kLimiterGain = 0.8f;
constexpr float kLimiterStart = 0.5f;

constexpr size_t kPageSize = 4096;

// Asks the kernel to bring the whole page-aligned interior in at once, which costs a
// fraction of one fault per page; the loop after it then finds every page there (and still
// brings each one in where the kernel cannot do it).
void populate_pages(unsigned char* p, size_t n) {
#ifdef __linux__
    constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14 and later
    const uintptr_t first = ((uintptr_t)p + kPageSize - 1) & ~(uintptr_t)(kPageSize - 1);
    const uintptr_t last = ((uintptr_t)p + n) & ~(uintptr_t)(kPageSize - 1);
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, kPopulateWrite);
#else
    (void)p;
    (void)n;
#endif
}

void touch_pages(unsigned char* p, size_t n) {
    populate_pages(p, n);
    volatile unsigned char* const v = p;
    for (size_t i = 0; i < n; i += kPageSize) v[i] = v[i];
    if (n != 0) v[n - 1] = v[n - 1];
}

}  // namespace

synth_live_view_t& synth_live_view_t::operator=(const synth_live_view_t& other) {
    if (this == &other) return *this;
    snapshot = other.snapshot;
    std::memcpy(mapping_values, other.mapping_values, sizeof mapping_values);
    std::memcpy(meter_values, other.meter_values, sizeof meter_values);
    if (snapshot.mapping_values != nullptr) snapshot.mapping_values = mapping_values;
    if (snapshot.meter_values != nullptr) snapshot.meter_values = meter_values;
    return *this;
}

synth_poly_renderer::synth_poly_renderer() : monitor_point_(SYNTH_DSP_MONITOR_NONE) {
    // The data areas are left as the allocation gave them: each module sets up the part of
    // its data block it uses when it is built, so the 38 MB are neither written nor brought
    // into memory here (touch_memory does that before playback).
    for (size_t v = 0; v < SYNTH_POLY_VOICES; ++v) voices_[v].setup(voice_data_[v]);
    std::memset(working_patch_, 0, sizeof working_patch_);
    std::memset(voice_left_, 0, sizeof voice_left_);
    std::memset(voice_right_, 0, sizeof voice_right_);
    std::memset(last_loud_times_, 0, sizeof last_loud_times_);
    std::memset(&shown_, 0, sizeof shown_);
    std::memset(&snapshotter_, 0, sizeof snapshotter_);
    limiter_envelope_ = kLimiterStart;
    std::memset(used_, 0, sizeof used_);
    std::memset(sounding_, 0, sizeof sounding_);
    used_[0] = 1;
    snapshot_voice_ = 0;
    soft_reset_pending_ = 1;
    hard_reset_pending_ = 1;
    publish_live_view();
}

float synth_poly_renderer::voice_level(float master_level) {
    float m = std::fabs(master_level);
    if (!(m == m)) m = 0.0f;
    if (m > 1.0f) m = 1.0f;
    const float x = m * float(kLevelSteps);
    size_t i = size_t(x);  // 0..63, x being held to 0..63
    if (i > kLevelSteps) i = kLevelSteps;
    const float f = x - float(i);
    const float* concave = synth_dsp_lut_curve_concave;
    const float* linear = synth_dsp_lut_curve_linear;
    const float c = concave[i] + (concave[i + 1] - concave[i]) * f;
    const float l = linear[i] + (linear[i + 1] - linear[i]) * f;
    const float level = 1.25f * (c + l) * 0.5f;
    return master_level < 0.0f ? -level : level;
}

void synth_poly_renderer::use_voice(unsigned long long index, bool used) {
    if (index < SYNTH_POLY_VOICES) used_[index] = used ? 1 : 0;
}

bool synth_poly_renderer::is_voice_used(unsigned long long index) const {
    return index < SYNTH_POLY_VOICES && used_[index] != 0;
}

bool synth_poly_renderer::is_voice_sounding(unsigned long long index) const {
    return index < SYNTH_POLY_VOICES && sounding_[index] != 0;
}

uint32_t synth_poly_renderer::last_loud_time(unsigned long long index) const {
    return index < SYNTH_POLY_VOICES ? last_loud_times_[index] : 0;
}

void synth_poly_renderer::note_voice_level(unsigned long long index, float block_level, unsigned int time,
                                           bool keep_used) {
    if (index >= SYNTH_POLY_VOICES) return;
    if (block_level >= sounding_threshold) {
        last_loud_times_[index] = time;
        sounding_[index] = 1;
    } else if (time - last_loud_times_[index] > sounding_hold_ms) {
        sounding_[index] = 0;
        if (!keep_used) used_[index] = 0;
    }
}

void synth_poly_renderer::set_snapshot_voice_index(unsigned long long index) {
    if (index < SYNTH_POLY_VOICES) snapshot_voice_ = index;
}

bool synth_poly_renderer::run_voice(size_t v, const synth_input_t& input, const float* in_left, const float* in_right,
                                    float level, unsigned int time, const tuning_table_t& tuning,
                                    const ZornaExternalTuner* tuner, synth_dsp_monitor_point_t monitor) {
    synth_dsp& voice = voices_[v];
    // The snapshot voice's mapping and meter values and live state are kept only while
    // someone looks at them.
    const bool shown = v == snapshot_voice_ && view_kept_;
    voice.live.mapping_values = shown ? shown_.mapping_values : nullptr;
    voice.live.meter_values = shown ? shown_.meter_values : nullptr;
    const short detune = tuner != nullptr ? tuner->ZornaExternalTunerDetuned(input.note & 0x7F) : short(0);
    const bool ready = voice.process(input, in_left, in_right, voice_left_, voice_right_, working_patch_, level,
                                     soft_reset_pending_ != 0, detune, time, tuning, shown ? &snapshotter_ : nullptr,
                                     monitor);
    if (shown) shown_.snapshot = voice.live;
    voice.live.mapping_values = nullptr;
    voice.live.meter_values = nullptr;
    return ready;
}

void synth_poly_renderer::process(const unsigned char* patch, const synth_input_t* inputs,
                                  unsigned long long voice_count, float level, bool limit,
                                  unsigned long long next_free_voice, const tuning_table_t& tuning, unsigned int time,
                                  const float* in_left, const float* in_right, float* out_left, float* out_right,
                                  const ZornaExternalTuner* tuner) {
    const size_t count = size_t(voice_count < SYNTH_POLY_VOICES ? voice_count : SYNTH_POLY_VOICES);

    // The voices hear edits at the next block; while a soft reset is pending they keep
    // the patch they are fading with.
    if (!soft_reset_pending_) std::memcpy(working_patch_, patch, PATCH_SECTIONS_SIZE);

    // Meters that come back into view start from silence.
    const bool watched = view_watched();
    if (watched && !view_kept_) {
        std::memset(&snapshotter_, 0, sizeof snapshotter_);
        std::memset(shown_.meter_values, 0, sizeof shown_.meter_values);
    }
    view_kept_ = watched;

    // The block starts silent.
    std::memset(out_left, 0, B * sizeof(float));
    std::memset(out_right, 0, B * sizeof(float));

    if (!hard_reset_pending_) {
        const float lv = voice_level(level);
        const synth_dsp_monitor_point_t monitor = monitor_point();
        const bool arp_latched = working_patch_[arpeggiator_enabled_byte] == arpeggiator_latched;
        size_t used_processed = 0, used_ready = 0;
        for (size_t v = 0; v < count; ++v) {
            const bool used = used_[v] != 0;
            if (!used && v != next_free_voice) continue;
            const bool ready = run_voice(v, inputs[v], in_left, in_right, lv, time, tuning, tuner, monitor);
            if (!used) continue;  // the waiting voice is not heard
            // The level of the block: the sum of the absolute values of its samples, in four
            // partial sums so that the additions need not wait for each other.
            float level_sums[4] = {};
            for (size_t n = 0; n < B; n += 4) {
                for (size_t k = 0; k < 4; ++k) {
                    out_left[n + k] += voice_left_[n + k];
                    out_right[n + k] += voice_right_[n + k];
                    level_sums[k] += std::fabs(voice_left_[n + k]) + std::fabs(voice_right_[n + k]);
                }
            }
            const float block_level = (level_sums[0] + level_sums[1]) + (level_sums[2] + level_sums[3]);
            note_voice_level(v, block_level, time, arp_latched || inputs[v].held.count != 0);
            ++used_processed;
            if (ready) ++used_ready;
        }

        if (limit) limit_output(out_left, out_right);

        // A soft reset waits until every voice in use has faded.
        if (!soft_reset_pending_ || used_ready < used_processed) {
            publish_live_view();
            return;
        }
    }

    perform_reset(patch, count);
    publish_live_view();
}

void synth_poly_renderer::limit_output(float* out_left, float* out_right) {
    float e = limiter_envelope_;
    for (size_t n = 0; n < B; ++n) {
        const float l = out_left[n], r = out_right[n];
        float peak = std::fabs(l);
        const float ar = std::fabs(r), side = std::fabs(r - l);
        if (ar > peak) peak = ar;
        if (side > peak) peak = side;
        e += (peak - e) * (peak > e ? kLimiterRise : kLimiterFall);
        const float g = e > 1.0f ? kLimiterGain / e : kLimiterGain;
        out_left[n] = soft_clip(l * g);
        out_right[n] = soft_clip(r * g);
    }
    limiter_envelope_ = e;
}

void synth_poly_renderer::perform_reset(const unsigned char* patch, size_t count) {
    std::memcpy(working_patch_, patch, PATCH_SECTIONS_SIZE);
    limiter_envelope_ = kLimiterStart;
    soft_reset_pending_ = 0;
    hard_reset_pending_ = 0;
    for (size_t v = 0; v < count; ++v) {
        last_loud_times_[v] = 0;
        voices_[v].reset(working_patch_);
    }
    std::memset(shown_.meter_values, 0, sizeof shown_.meter_values);
    std::memset(shown_.mapping_values, 0, sizeof shown_.mapping_values);
    std::memset(used_, 0, sizeof used_);
    std::memset(sounding_, 0, sizeof sounding_);
    used_[0] = 1;
}

void synth_poly_renderer::publish_live_view() {
    if (view_kept_) live_view_.publish(shown_);
}

bool synth_poly_renderer::read_live_view(synth_live_view_t& out) const {
    live_record_t r;
    if (!live_view_.read(r)) return false;
    out.snapshot = r.snapshot;
    std::memcpy(out.mapping_values, r.mapping_values, sizeof out.mapping_values);
    std::memcpy(out.meter_values, r.meter_values, sizeof out.meter_values);
    if (out.snapshot.mapping_values != nullptr) out.snapshot.mapping_values = out.mapping_values;
    if (out.snapshot.meter_values != nullptr) out.snapshot.meter_values = out.meter_values;
    return true;
}

void synth_poly_renderer::touch_memory() {
    touch_pages(&voice_data_[0][0], sizeof voice_data_);
    touch_pages(reinterpret_cast<unsigned char*>(voices_), sizeof voices_);
}
