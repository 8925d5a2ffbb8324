// Temporary stand-in, used only until the engine branch that provides this header is merged:
// the voice manager's interface as the processor uses it. It renders silence and reports
// program changes; nothing else of MIDI is decoded.
#pragma once

#include "engine/patch_snapshot.h"
#include "engine/synth_dsp_monitor_point.h"
#include "engine/zorna_external_tuner.h"
#include "patch/zorna_state.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

// Takes MIDI bytes and renders audio in fixed blocks of 48 frames for a caller that sets the plain
// public fields and callbacks. process_midi can call back before it returns, and process leaves
// its arguments in the inspection fields. Only the monitor point is atomic, so the rest needs one
// thread or outside synchronisation.
inline constexpr size_t SYNTH_BLOCK_SIZE = 48;

class synth_poly {
public:
    explicit synth_poly(synth_mapping_t& mapping);
    synth_poly(const synth_poly&) = delete;
    synth_poly& operator=(const synth_poly&) = delete;

    // Empty until assigned; process_midi checks for that and calls it on its own thread.
    std::function<void(unsigned long long)> on_program_change;
    std::function<void(unsigned long long, const char*, const unsigned char*)> on_tuning_dump;
    std::function<void(unsigned long long, const unsigned char*, unsigned long long)> on_tuning_note_change;
    std::function<void(bool)> on_polyphonic_change;
    std::function<void(bool)> on_mpe_change;

    const ZornaExternalTuner* external_tuner = nullptr;
    const tuning_table_t* tuning_table = nullptr;
    unsigned char polyphonic = 1;
    unsigned char mpe = 0;
    float level = 1.0f;
    uint32_t tempo = 120;
    unsigned char device_id = 127;
    uint64_t polyphony = 16;
    unsigned char standalone = 0;

    void process_midi(const unsigned char* bytes, unsigned long long length, unsigned int time);
    void process(const unsigned char* patch, unsigned int time, double time_precise, const double* song_position,
                 const float* in_left, const float* in_right, float* out_left, float* out_right);
    void all_sound_off();
    void needs_reset();
    void reset();
    void set_monitor_point(synth_dsp_monitor_point_t point) { monitor_.store(point, std::memory_order_relaxed); }
    // Points into this engine, so the next process call changes what the holder sees.
    const patch_snapshot_t* snapshot() const { return &snapshot_; }
    bool is_using_external_clock() const { return false; }

    // Inspection for the processor's tests.
    uint64_t blocks = 0;
    uint64_t soft_resets = 0;
    uint64_t hard_resets = 0;
    uint64_t sound_offs = 0;
    unsigned int last_time = 0;
    double last_time_precise = 0.0;
    // Tells a null song position from a real 0.0, since last_song_position is 0.0 for both.
    bool last_had_song_position = false;
    double last_song_position = 0.0;
    // Only the address is kept, so it is valid no longer than the caller's patch.
    const unsigned char* last_patch = nullptr;

private:
    synth_mapping_t& mapping_;
    patch_snapshot_t snapshot_{};
    std::atomic<int32_t> monitor_{SYNTH_DSP_MONITOR_NONE};
    // Kept between calls, so data bytes that open a buffer continue the previous message.
    unsigned char running_status_ = 0;
};
