// The voice renderer: owns the engine's 16 voices with their data areas, runs the voices in
// use once per block, sums them, tracks which voices still sound, shapes the output with a
// soft limiter in the standalone program and carries out the soft and hard resets that
// rebuild all voices from the current patch. It also keeps what the editor is shown of the
// live sound: the live state of one voice (the snapshot voice), its level meters and the
// values of its mappings.
//
// Everything runs on the audio thread except set_monitor_point and read_live_view, which
// any thread may call. Nothing is allocated after construction.
#pragma once

#include "engine/patch_snapshot.h"
#include "engine/synth_dsp.h"
#include "engine/synth_dsp_monitor_point.h"
#include "engine/synth_input.h"
#include "engine/synth_seqlock.h"
#include "engine/zorna_external_tuner.h"
#include "patch/patch.h"
#include "patch/zorna_state.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

inline constexpr size_t SYNTH_POLY_VOICES = 16;

// One consistent copy of what the editor is shown of the live sound. The snapshot's two
// pointers point at this record's own arrays (or are null when the snapshot voice has not
// run yet); copying the record points them at the copy's arrays.
struct synth_live_view_t {
    patch_snapshot_t snapshot{};
    float mapping_values[SYNTH_DSP_MAPPINGS]{};
    float meter_values[SYNTH_DSP_METER_COUNT]{};

    synth_live_view_t() = default;
    synth_live_view_t(const synth_live_view_t& other) { *this = other; }
    synth_live_view_t& operator=(const synth_live_view_t& other);
};

class synth_poly_renderer {
public:
    // A voice whose block (the sum of the absolute values of its 96 output samples) stays
    // below this level is silent; one silent for longer than the hold time stops sounding
    // (and stops being used unless keys or a latched arpeggio hold it).
    static constexpr float sounding_threshold = 0.005f;
    static constexpr uint32_t sounding_hold_ms = 200;
    // Patch byte of the arpeggiator's "enabled" parameter, and its latch value.
    static constexpr size_t arpeggiator_enabled_byte = 87;
    static constexpr unsigned char arpeggiator_latched = 2;

    // Builds and sets up the 16 voices; voice 0 used, both resets requested, no monitor
    // point. The voices' data areas are not written beyond what setting up the voices needs.
    synth_poly_renderer();
    synth_poly_renderer(const synth_poly_renderer&) = delete;
    synth_poly_renderer& operator=(const synth_poly_renderer&) = delete;

    // One block of 48 samples. `inputs` holds one record per voice (those below
    // `voice_count` are read); `next_free_voice` is the voice the next note will take (16
    // for none), which runs while it waits without being heard. `limit` switches the output
    // limiter on.
    void process(const unsigned char* patch, const synth_input_t* inputs, unsigned long long voice_count, float level,
                 bool limit, unsigned long long next_free_voice, const tuning_table_t& tuning, unsigned int time,
                 const float* in_left, const float* in_right, float* out_left, float* out_right,
                 const ZornaExternalTuner* tuner);

    // The level handed to the voices for a master level: the mean of a concave curve and a
    // straight line over 0..1, scaled by 1.25; negative for a negative master level, 0 for
    // one that is not a number.
    static float voice_level(float master_level);

    void use_voice(unsigned long long index, bool used);
    bool is_voice_used(unsigned long long index) const;
    bool is_voice_sounding(unsigned long long index) const;
    // Time in ms at which the voice was last loud (0 before it ever was, and after a reset).
    uint32_t last_loud_time(unsigned long long index) const;
    // Follows one block of a voice in use: `block_level` is the sum of the absolute values of
    // its output samples, and `keep_used` says whether something (a held key, a latched
    // arpeggio) keeps the voice in use through silence.
    void note_voice_level(unsigned long long index, float block_level, unsigned int time, bool keep_used);

    void set_snapshot_voice_index(unsigned long long index);
    unsigned long long snapshot_voice_index() const { return snapshot_voice_; }

    // Soft reset: the voices fade, then all are rebuilt from the current patch.
    void needs_reset() { soft_reset_pending_ = 1; }
    // Hard reset: all voices are rebuilt at the next block, without fading.
    void needs_hard_reset() { hard_reset_pending_ = 1; }
    bool is_soft_reset_pending() const { return soft_reset_pending_ != 0; }
    bool is_hard_reset_pending() const { return hard_reset_pending_ != 0; }

    // Any thread; the audio thread reads it at its next block.
    void set_monitor_point(synth_dsp_monitor_point_t point) { monitor_point_.store(point, std::memory_order_relaxed); }
    synth_dsp_monitor_point_t monitor_point() const {
        return synth_dsp_monitor_point_t(monitor_point_.load(std::memory_order_relaxed));
    }

    // Any thread: whether anyone looks at the live view (on until told otherwise). The view
    // and its meters are only shown, never heard, so while nobody looks the meters are not
    // run, the snapshot stays as it was and nothing is published; from the next block after
    // someone looks again the view is kept and published every block and the meters start
    // from silence, as after a reset.
    void set_view_watched(bool watched) { view_watched_.store(watched, std::memory_order_relaxed); }
    bool view_watched() const { return view_watched_.load(std::memory_order_relaxed); }

    // Audio thread: the live state of the snapshot voice after the last block in which it
    // ran. Its pointers point at the renderer's own meter and mapping values, which the
    // audio thread rewrites every block.
    const patch_snapshot_t* snapshot() const { return &shown_.snapshot; }
    const float* meter_values() const { return shown_.meter_values; }
    const float* mapping_values() const { return shown_.mapping_values; }

    // Any thread: copies the live state, meters and mapping values as they were published at
    // the end of the last block, without a lock and without a torn read. False (and `out`
    // unchanged) only when the audio thread overtook the copy many times in a row.
    bool read_live_view(synth_live_view_t& out) const;
    // Number of blocks published so far (any thread).
    uint32_t live_view_publications() const { return live_view_.publications(); }

    // Writes every page of the voices and their data areas (keeping their contents), so
    // that the first blocks meet no page fault. Not while a block runs.
    void touch_memory();

    // For inspection.
    const synth_dsp& voice(size_t index) const { return voices_[index < SYNTH_POLY_VOICES ? index : 0]; }
    const unsigned char* working_patch() const { return working_patch_; }
    float limiter_envelope() const { return limiter_envelope_; }
    const synth_dsp_audio_snapshotter& snapshotter() const { return snapshotter_; }

private:
    struct live_record_t {
        patch_snapshot_t snapshot;
        float mapping_values[SYNTH_DSP_MAPPINGS];
        float meter_values[SYNTH_DSP_METER_COUNT];
    };

    // Runs voice v for one block into the voice buffers; true when it is ready for a reset.
    bool run_voice(size_t v, const synth_input_t& input, const float* in_left, const float* in_right,
                   float voice_level, unsigned int time, const tuning_table_t& tuning, const ZornaExternalTuner* tuner,
                   synth_dsp_monitor_point_t monitor);
    void perform_reset(const unsigned char* patch, size_t voice_count);
    void limit_output(float* out_left, float* out_right);
    void publish_live_view();

    alignas(SYNTH_DSP_DATA_ALIGN) unsigned char voice_data_[SYNTH_POLY_VOICES][SYNTH_DSP_DATA_SIZE];
    synth_dsp voices_[SYNTH_POLY_VOICES]{};
    unsigned char working_patch_[PATCH_SECTIONS_SIZE + 1];
    alignas(16) float voice_left_[SYNTH_DSP_BLOCK_SIZE];
    alignas(16) float voice_right_[SYNTH_DSP_BLOCK_SIZE];
    uint32_t last_loud_times_[SYNTH_POLY_VOICES];
    // The snapshot voice's live state, meters and mapping values, kept as the record that is
    // published, so that publishing copies it once.
    live_record_t shown_;
    synth_dsp_audio_snapshotter snapshotter_;
    std::atomic<int32_t> monitor_point_;
    std::atomic<bool> view_watched_{true};
    // Whether this block runs the meters and publishes the view (audio thread).
    bool view_kept_ = true;
    float limiter_envelope_;
    uint8_t used_[SYNTH_POLY_VOICES];
    uint8_t sounding_[SYNTH_POLY_VOICES];
    unsigned long long snapshot_voice_;
    uint8_t soft_reset_pending_;
    uint8_t hard_reset_pending_;

    synth_seqlock<live_record_t> live_view_;
};
