#include "engine/synth_poly_renderer.h"

#include <cmath>
#include <cstring>

synth_poly_renderer::synth_poly_renderer() : monitor_point_(SYNTH_DSP_MONITOR_NONE) {
    std::memset(last_loud_times_, 0, sizeof last_loud_times_);
    std::memset(&snapshot_, 0, sizeof snapshot_);
    std::memset(used_, 0, sizeof used_);
    std::memset(sounding_, 0, sizeof sounding_);
    used_[0] = 1;
    snapshot_voice_ = 0;
    soft_reset_pending_ = 1;
    hard_reset_pending_ = 1;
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

void synth_poly_renderer::note_voice_level(unsigned long long index, float block_sum, unsigned int time,
                                           bool keep_used) {
    if (index >= SYNTH_POLY_VOICES) return;
    if (std::fabs(block_sum) >= sounding_threshold) {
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
