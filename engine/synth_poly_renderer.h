// The voice renderer: owns the engine's 16 voices, runs the voices in use once per block,
// sums them, tracks which voices still sound and carries out the soft and hard resets.
//
// This is the part of it that the voice manager works with: which voices are used and
// sounding, the reset requests, the snapshot voice and the monitor point. The voices
// themselves and the block rendering come with the voice engine.
#pragma once

#include "engine/patch_snapshot.h"
#include "engine/synth_dsp_monitor_point.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

inline constexpr size_t SYNTH_POLY_VOICES = 16;

class synth_poly_renderer {
public:
    // A voice whose block sum stays below this magnitude is silent; one silent for longer
    // than the hold time stops sounding (and stops being used unless keys hold it).
    static constexpr float sounding_threshold = 0.005f;
    static constexpr uint32_t sounding_hold_ms = 200;

    // Voice 0 used, both resets requested, no monitor point.
    synth_poly_renderer();

    void use_voice(unsigned long long index, bool used);
    bool is_voice_used(unsigned long long index) const;
    bool is_voice_sounding(unsigned long long index) const;
    // Time in ms at which the voice was last loud (0 before it ever was, and after a reset).
    uint32_t last_loud_time(unsigned long long index) const;
    // Follows one block of a voice in use: `block_sum` is the sum of its output samples, and
    // `keep_used` says whether something (a held key, a latched arpeggio) keeps the voice in
    // use through silence.
    void note_voice_level(unsigned long long index, float block_sum, unsigned int time, bool keep_used);

    void set_snapshot_voice_index(unsigned long long index);
    unsigned long long snapshot_voice_index() const { return snapshot_voice_; }

    // Soft reset: the voices fade, then all are rebuilt from the current patch.
    void needs_reset() { soft_reset_pending_ = 1; }
    // Hard reset: all voices are rebuilt at the next block, without fading.
    void needs_hard_reset() { hard_reset_pending_ = 1; }
    bool is_soft_reset_pending() const { return soft_reset_pending_ != 0; }
    bool is_hard_reset_pending() const { return hard_reset_pending_ != 0; }

    // Called on the editor thread; the audio thread reads it at its next block.
    void set_monitor_point(synth_dsp_monitor_point_t point) { monitor_point_.store(point, std::memory_order_relaxed); }
    synth_dsp_monitor_point_t monitor_point() const {
        return synth_dsp_monitor_point_t(monitor_point_.load(std::memory_order_relaxed));
    }

    // The live state of the snapshot voice after the last block.
    const patch_snapshot_t* snapshot() const { return &snapshot_; }

private:
    uint32_t last_loud_times_[SYNTH_POLY_VOICES];
    patch_snapshot_t snapshot_;
    std::atomic<int32_t> monitor_point_;
    uint8_t used_[SYNTH_POLY_VOICES];
    uint8_t sounding_[SYNTH_POLY_VOICES];
    unsigned long long snapshot_voice_;
    uint8_t soft_reset_pending_;
    uint8_t hard_reset_pending_;
};
