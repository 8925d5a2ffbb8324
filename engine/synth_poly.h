// The engine's entry point: turns raw MIDI into the voices' input records, chooses a voice
// for every new note, keeps the clock position, notices changes of voice mode, MPE and
// polyphony, and once per 48-sample block hands the patch, the inputs and the audio buffers
// to the voice renderer.
//
// Every operation runs on the audio thread except set_monitor_point (editor thread) and the
// processor's reads of snapshot() and is_using_external_clock(). Nothing here allocates or
// locks after construction.
#pragma once

#include "engine/patch_snapshot.h"
#include "engine/synth_dsp_monitor_point.h"
#include "engine/synth_input.h"
#include "engine/synth_midi.h"
#include "engine/synth_poly_renderer.h"
#include "engine/zorna_external_tuner.h"
#include "patch/zorna_state.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

inline constexpr size_t SYNTH_BLOCK_SIZE = 48;
inline constexpr size_t SYNTH_MIDI_CHANNELS = 16;
// Size of the buffer a MIDI message (a system-exclusive one included) is assembled in; data
// bytes beyond 8190 of one message are dropped.
inline constexpr size_t SYNTH_MIDI_BUFFER_SIZE = 8192;
// Note and channel of a free voice.
inline constexpr unsigned char SYNTH_VOICE_FREE = 255;
// Note-on time of a voice that has not had a note since it was last cleared.
inline constexpr uint32_t SYNTH_VOICE_NO_TIME = 0xFFFFFFFFu;

class synth_poly {
public:
    // Bound to the processor's MIDI input mapping, which it reads while it parses MIDI.
    explicit synth_poly(synth_mapping_t& mapping);
    synth_poly(const synth_poly&) = delete;
    synth_poly& operator=(const synth_poly&) = delete;

    // Requests that MIDI carries to the processor. They run on the audio thread inside
    // process_midi; an empty one is not called.
    std::function<void(unsigned long long)> on_program_change;
    // Tuning program, the dump's name (NUL-terminated, at most 16 characters), its 384 bytes.
    std::function<void(unsigned long long, const char*, const unsigned char*)> on_tuning_dump;
    // Tuning program, the bytes from the change count on, and their number (possibly 0).
    std::function<void(unsigned long long, const unsigned char*, unsigned long long)> on_tuning_note_change;
    std::function<void(bool)> on_polyphonic_change;
    std::function<void(bool)> on_mpe_change;

    // Written by the processor before each host block.
    const ZornaExternalTuner* external_tuner = nullptr;  // null unless external tuning is on
    const tuning_table_t* tuning_table;                   // the current patch's tuning
    unsigned char polyphonic = 1;                         // 1 polyphonic, 0 monophonic
    unsigned char mpe = 0;
    float level = 1.0f;         // master level 0..1 (the volume controller writes it too)
    uint32_t tempo = 120;       // internal clock tempo in BPM; only its value modulo 1024 is used
    unsigned char device_id = 127;  // system-exclusive device number; 127 accepts every one
    uint64_t polyphony = 16;    // voices to use, 1..16 (held to that range)
    unsigned char standalone = 0;

    // The voices.
    synth_poly_renderer renderer;

    // Feeds raw MIDI bytes, all stamped with `time` (ms). Messages may span calls.
    void process_midi(const unsigned char* bytes, unsigned long long length, unsigned int time);
    // Handles one channel or system message.
    void process_midi_msg(midi_msg_t message, unsigned int time);
    // Handles a universal system-exclusive message: `data` starts after F0, `length` counts
    // the bytes between F0 and F7.
    void process_universal_sysex(const unsigned char* data, unsigned long long length, unsigned int time);

    // One block of 48 samples. `patch` is the 960 section bytes of the current patch; `time`
    // and `time_precise` are the block's engine time in ms (truncated and exact);
    // `song_position` is the host's position in MIDI clock ticks, or null.
    void process(const unsigned char* patch, unsigned int time, double time_precise, const double* song_position,
                 const float* in_left, const float* in_right, float* out_left, float* out_right);

    // Ends every note at once (the host's transport stopped).
    void all_sound_off();
    // Soft reset: the voices fade, then all are rebuilt from the current patch.
    void needs_reset();
    // Hard reset at the next block, and all held notes, the pedal and the clock's memory of
    // MIDI clock forgotten (playback is being prepared).
    void reset();
    // Any thread (the editor's): the listening point the voices use from the next block.
    void set_monitor_point(synth_dsp_monitor_point_t point) { renderer.set_monitor_point(point); }
    // Any thread: whether anyone looks at the live view; while nobody does, its meters are
    // not run and it is not published (it is never heard). On until told otherwise.
    void set_view_watched(bool watched) { renderer.set_view_watched(watched); }
    // Audio thread only (between blocks): the snapshot voice's live state after the last
    // block. Its pointers point at values the audio thread rewrites every block.
    const patch_snapshot_t* snapshot() const { return renderer.snapshot(); }
    // Any thread: one consistent copy of the snapshot and of the meter and mapping values it
    // refers to, as the last block left them; no lock, no torn read. False (and `out` as it
    // was) only in the unlikely case that the audio thread overtook the copy many times.
    bool read_live_view(synth_live_view_t& out) const { return renderer.read_live_view(out); }
    // Writes every page of the voices' memory (keeping its contents), so that the first
    // blocks after it meet no page fault; the engine object is some 40 MB. Call it after
    // construction and before playback starts, never while a block runs.
    void touch_memory() { renderer.touch_memory(); }
    // True while incoming MIDI clock drives the clock position. Any thread.
    bool is_using_external_clock() const { return external_clock_.load(std::memory_order_relaxed) != 0; }

    // The voice the next note would take; 16 when there is none.
    unsigned long long voice_index_for_next_note() const;
    void on_noteon(unsigned char note, unsigned char velocity, unsigned int time, unsigned char channel);
    void on_noteoff(unsigned char note, unsigned char velocity, unsigned int time, unsigned char channel);

    // Controller handlers (values 0..127, scaled by 1/127).
    void on_expression(unsigned char value, unsigned int time, unsigned char channel);
    void on_mod(unsigned char control, unsigned char value, unsigned int time, unsigned char channel);
    void on_poly_expression(unsigned char note, unsigned char value, unsigned int time, unsigned char channel);
    void on_hold_pedal(bool down, unsigned int time, unsigned char channel);
    void on_reset_all_controllers(unsigned int time, unsigned char channel);
    void on_all_notes_off(unsigned int time, unsigned char channel);
    void on_all_sound_off(unsigned int time, unsigned char channel);

    // State, for the processor and for inspection.
    const synth_input_t& input(size_t voice) const { return inputs_[voice < SYNTH_POLY_VOICES ? voice : 0]; }
    const synth_input_manager& manager(size_t voice) const {
        return managers_[voice < SYNTH_POLY_VOICES ? voice : 0];
    }
    unsigned char voice_note(size_t voice) const { return voice_notes_[voice < SYNTH_POLY_VOICES ? voice : 0]; }
    unsigned char voice_channel(size_t voice) const {
        return voice_channels_[voice < SYNTH_POLY_VOICES ? voice : 0];
    }
    uint32_t voice_note_on_time(size_t voice) const {
        return voice_note_on_times_[voice < SYNTH_POLY_VOICES ? voice : 0];
    }
    uint64_t voice_count() const { return voice_count_; }
    const synth_channel_state_t& channel(size_t n) const { return channels_[n & 15]; }
    uint32_t channel_note_time(size_t n) const { return channel_note_times_[n & 15]; }
    bool hold_pedal() const { return hold_pedal_ != 0; }
    double clock_position() const { return clock_position_; }
    uint32_t tick_period() const { return tick_period_; }
    // Number of clock restarts so far (also handed to the voices in their input copies).
    uint32_t clock_restarts() const { return clock_restarts_; }
    // What the last block handed to the voices: the input copies of voices below the voice
    // count, the next free voice (16 for none) and the tuning table.
    const synth_input_t& block_input(size_t voice) const {
        return block_inputs_[voice < SYNTH_POLY_VOICES ? voice : 0];
    }
    unsigned long long block_next_free_voice() const { return block_next_free_voice_; }
    const tuning_table_t* block_tuning() const { return block_tuning_; }

private:
    // Voices the controller handlers reach: voice 0 in monophonic mode, else every voice
    // in use.
    size_t addressed_voices() const;
    // Empties voice `v`'s lists.
    void clear_input(size_t v);
    void clear_voice_arrays();
    void zero_channels();
    // Releases the voice's held-back notes with force; frees its note assignment when one was
    // held back and no key is held on the voice any more.
    void release_pending(size_t v, unsigned int time);
    void dispatch(unsigned int time);
    void control_change(unsigned char controller, unsigned char value, unsigned int time, unsigned char channel);
    void poly_pressure(unsigned char note, unsigned char value, unsigned int time, unsigned char channel);
    void clock_tick(unsigned int time);
    bool clock_running_externally(unsigned int time) const;

    synth_mapping_t& mapping_;
    tuning_table_t identity_tuning_;

    // Message assembly.
    unsigned char midi_buffer_[SYNTH_MIDI_BUFFER_SIZE];
    uint64_t midi_length_ = 0;
    uint64_t midi_expected_ = 0;
    unsigned char midi_realtime_ = 0;

    synth_channel_state_t channels_[SYNTH_MIDI_CHANNELS];
    uint32_t channel_note_times_[SYNTH_MIDI_CHANNELS];
    unsigned char hold_pedal_ = 0;
    midi_rpn_parser_generic rpn_;

    // Clock.
    uint32_t last_clock_tick_time_ = 0;
    double clock_position_ = 0.0;
    unsigned char clock_restart_ = 0;
    // Read by the processor off the audio thread, hence atomic.
    std::atomic<unsigned char> external_clock_{0};
    // Whether a MIDI clock tick came since construction or the last reset; until one does,
    // the internal clock runs.
    unsigned char clock_tick_received_ = 0;
    uint32_t clock_restarts_ = 0;

    // Note storage: per voice the notes and velocities of its three lists.
    unsigned char note_storage_[SYNTH_POLY_VOICES][6][SYNTH_NOTE_LIST_CAPACITY];
    synth_input_t inputs_[SYNTH_POLY_VOICES];
    synth_input_manager managers_[SYNTH_POLY_VOICES];
    unsigned char voice_notes_[SYNTH_POLY_VOICES];
    unsigned char voice_channels_[SYNTH_POLY_VOICES];
    uint32_t voice_note_on_times_[SYNTH_POLY_VOICES];

    uint64_t voice_count_ = 0;
    double last_block_time_ = -1.0;
    uint32_t tick_period_ = 208333;  // 0.1 us per tick at 120 BPM
    uint32_t last_tempo_ = 120;
    unsigned char last_mpe_ = 0;
    unsigned char last_polyphonic_ = 0;
    unsigned char had_song_position_ = 0;

    // The last block's hand-over to the voices.
    synth_input_t block_inputs_[SYNTH_POLY_VOICES];
    unsigned long long block_next_free_voice_ = SYNTH_POLY_VOICES;
    const tuning_table_t* block_tuning_;
};
