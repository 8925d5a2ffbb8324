#include "engine/synth_poly.h"

#include <cmath>
#include <cstring>

namespace {

// A clock position in ticks as the voices get it: truncated toward zero and taken modulo
// 2^32, so that positions before zero (a host's count-in) and after a long run keep their
// unsigned tick differences. NaN reads as 0.
int32_t ticks_of(double position) {
    if (!(position == position)) return 0;
    constexpr double limit = 4.0e18;
    if (position > limit) position = limit;
    if (position < -limit) position = -limit;
    return int32_t(uint32_t(uint64_t(int64_t(position))));
}

float clampf(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

// The block's time in whole ms for the voices: the exact time truncated, taken modulo 2^32
// as every engine time is; the truncated time when the exact one is not a finite number.
unsigned int block_time_of(double time_precise, unsigned int time) {
    if (!std::isfinite(time_precise)) return time;
    double t = std::fmod(std::trunc(time_precise), 4294967296.0);
    if (t < 0.0) t += 4294967296.0;
    if (!(t >= 0.0 && t < 4294967296.0)) return time;
    return unsigned(uint32_t(uint64_t(t)));
}

}  // namespace

synth_poly::synth_poly(synth_mapping_t& mapping) : mapping_(mapping) {
    identity_tuning_ = tuning_table_identity();
    tuning_table = &identity_tuning_;
    block_tuning_ = &identity_tuning_;

    std::memset(midi_buffer_, 0, sizeof midi_buffer_);
    std::memset(channels_, 0, sizeof channels_);
    std::memset(channel_note_times_, 0, sizeof channel_note_times_);
    std::memset(note_storage_, 0, sizeof note_storage_);
    for (size_t v = 0; v < SYNTH_POLY_VOICES; ++v) {
        synth_input_t& in = inputs_[v];
        std::memset(&in, 0, sizeof in);
        in.held = {note_storage_[v][0], note_storage_[v][1], 0};
        in.latched = {note_storage_[v][2], note_storage_[v][3], 0};
        in.chord = {note_storage_[v][4], note_storage_[v][5], 0};
        in.note = 64;
        managers_[v].bind(&in);
        block_inputs_[v] = in;
    }
    clear_voice_arrays();
    renderer.set_snapshot_voice_index(0);
}

size_t synth_poly::addressed_voices() const { return polyphonic ? size_t(voice_count_) : 1; }

void synth_poly::clear_input(size_t v) { managers_[v].clear(); }

void synth_poly::clear_voice_arrays() {
    std::memset(voice_notes_, SYNTH_VOICE_FREE, sizeof voice_notes_);
    std::memset(voice_channels_, SYNTH_VOICE_FREE, sizeof voice_channels_);
    for (size_t v = 0; v < SYNTH_POLY_VOICES; ++v) voice_note_on_times_[v] = SYNTH_VOICE_NO_TIME;
}

void synth_poly::zero_channels() {
    std::memset(channels_, 0, sizeof channels_);
    std::memset(channel_note_times_, 0, sizeof channel_note_times_);
}

void synth_poly::release_pending(size_t v, unsigned int time) {
    // A voice stolen while the pedal was down may still hold its new key; freeing it then
    // would leave that key's note-off without a voice and the note would hang.
    if (managers_[v].release_pending_notes(time) && inputs_[v].held.count == 0) {
        voice_notes_[v] = SYNTH_VOICE_FREE;
        voice_channels_[v] = SYNTH_VOICE_FREE;
    }
}

void synth_poly::all_sound_off() {
    for (size_t v = 0; v < SYNTH_POLY_VOICES; ++v) {
        inputs_[v].hold = 0;
        clear_input(v);
    }
    clear_voice_arrays();
    renderer.set_snapshot_voice_index(0);
}

void synth_poly::needs_reset() { renderer.needs_reset(); }

void synth_poly::reset() {
    renderer.needs_hard_reset();
    hold_pedal_ = 0;
    all_sound_off();
    // Playback starts again with the engine time at 0: until MIDI clock arrives anew, the
    // internal clock runs.
    clock_tick_received_ = 0;
    external_clock_.store(0, std::memory_order_relaxed);
}

unsigned long long synth_poly::voice_index_for_next_note() const {
    const size_t count = size_t(voice_count_);
    if (count == 0) return SYNTH_POLY_VOICES;
    auto is_free = [&](size_t v) { return (voice_notes_[v] & 0x80) != 0; };

    // A free voice that has fallen silent and is no longer used.
    for (size_t v = 0; v < count; ++v)
        if (is_free(v) && !renderer.is_voice_sounding(v) && !renderer.is_voice_used(v)) return v;

    // The free voice whose last note started first.
    size_t best = SYNTH_POLY_VOICES;
    for (size_t v = 0; v < count; ++v) {
        if (is_free(v) && voice_note_on_times_[v] < SYNTH_VOICE_NO_TIME &&
            (best == SYNTH_POLY_VOICES || voice_note_on_times_[v] < voice_note_on_times_[best]))
            best = v;
    }
    if (best != SYNTH_POLY_VOICES) return best;

    // Free voices that still ring but have had no note since the voices were cleared (after
    // all-sound-off, a reset or a mode change, and voice 0 at the start): the one that was
    // loud longest ago, the lowest index among equals.
    for (size_t v = 0; v < count; ++v) {
        if (is_free(v) && (best == SYNTH_POLY_VOICES || renderer.last_loud_time(v) < renderer.last_loud_time(best)))
            best = v;
    }
    if (best != SYNTH_POLY_VOICES) return best;

    // Every voice holds a note: the one struck first is taken.
    best = 0;
    for (size_t v = 1; v < count; ++v)
        if (voice_note_on_times_[v] < voice_note_on_times_[best]) best = v;
    return best;
}

void synth_poly::on_noteon(unsigned char note, unsigned char velocity, unsigned int time, unsigned char channel) {
    if (note >= SYNTH_NOTE_COUNT) return;
    channel &= 0x0F;
    size_t v = 0;
    if (polyphonic) {
        const unsigned long long chosen = voice_index_for_next_note();
        if (chosen >= voice_count_) return;
        v = size_t(chosen);
    } else if (voice_count_ == 0) {
        return;
    }

    const unsigned char old = voice_notes_[v];
    voice_notes_[v] = note;

    synth_input_t& in = inputs_[v];
    const synth_channel_state_t& ch = channels_[channel];
    bool retrigger = false;
    if (mpe && in.held.count == 0) {
        retrigger = true;
        if (ch.expression == 0.0f) in.expression_received = 0;
    }
    in.expression = ch.expression;
    in.bend = ch.bend;
    for (int k = 0; k < 4; ++k) in.controls[k] = ch.controls[k];
    // 0 marks a channel without a note, so a note at time 0 is recorded at 1 ms.
    channel_note_times_[channel] = time != 0 ? time : 1u;
    in.hold = hold_pedal_;
    if (retrigger || polyphonic) in.retrigger = 1;

    managers_[v].on_note_on(note, velocity, time);
    renderer.use_voice(v, true);
    voice_note_on_times_[v] = time;
    voice_channels_[v] = channel;
    renderer.set_snapshot_voice_index(v);

    // The voice was taken from a key still held: that key is released on it (held back while
    // the pedal is down).
    if (polyphonic && old < SYNTH_NOTE_COUNT && old != note) managers_[v].on_note_off(old, 0, time, false);
}

void synth_poly::on_noteoff(unsigned char note, unsigned char velocity, unsigned int time, unsigned char channel) {
    if (voice_count_ == 0 || note >= SYNTH_NOTE_COUNT) return;
    channel &= 0x0F;

    if (!polyphonic) {
        synth_input_t& in = inputs_[0];
        in.hold = hold_pedal_;
        managers_[0].on_note_off(note, velocity, time, false);
        if (mpe) {
            // A monophonic MPE voice follows the most recent note still held.
            channel_note_times_[channel] = 0;
            size_t latest = SYNTH_MIDI_CHANNELS;
            for (size_t c = 0; c < SYNTH_MIDI_CHANNELS; ++c) {
                if (channel_note_times_[c] != 0 &&
                    (latest == SYNTH_MIDI_CHANNELS || channel_note_times_[c] > channel_note_times_[latest]))
                    latest = c;
            }
            if (latest != SYNTH_MIDI_CHANNELS) {
                const synth_channel_state_t& ch = channels_[latest];
                voice_channels_[0] = (unsigned char)latest;
                in.expression = ch.expression;
                in.bend = ch.bend;
                for (int k = 0; k < 4; ++k) in.controls[k] = ch.controls[k];
            }
        }
        return;
    }

    const size_t count = size_t(voice_count_);
    for (size_t v = 0; v < count; ++v) {
        inputs_[v].hold = hold_pedal_;
        if (voice_notes_[v] == note && (!mpe || voice_channels_[v] == channel) &&
            managers_[v].on_note_off(note, velocity, time, false)) {
            voice_notes_[v] = SYNTH_VOICE_FREE;
            voice_channels_[v] = SYNTH_VOICE_FREE;
        }
    }

    // The editor follows the latest note still held, else the voice the next note takes.
    size_t shown = SYNTH_POLY_VOICES;
    for (size_t v = 0; v < count; ++v) {
        if (voice_notes_[v] < SYNTH_NOTE_COUNT && voice_note_on_times_[v] > 0 &&
            (shown == SYNTH_POLY_VOICES || voice_note_on_times_[v] > voice_note_on_times_[shown]))
            shown = v;
    }
    if (shown == SYNTH_POLY_VOICES) {
        for (size_t v = 0; v < count; ++v) {
            if ((voice_notes_[v] & 0x80) && !renderer.is_voice_sounding(v) && !renderer.is_voice_used(v)) {
                shown = v;
                break;
            }
        }
    }
    if (shown != SYNTH_POLY_VOICES) renderer.set_snapshot_voice_index(shown);
}

void synth_poly::process(const unsigned char* patch, unsigned int time, double time_precise,
                         const double* song_position, const float* in_left, const float* in_right, float* out_left,
                         float* out_right) {
    // 1. Polyphony: all voices are rebuilt at once.
    const uint64_t wanted = polyphony < 1 ? 1 : (polyphony > SYNTH_POLY_VOICES ? SYNTH_POLY_VOICES : polyphony);
    if (wanted != voice_count_) {
        voice_count_ = wanted;
        renderer.needs_hard_reset();
        renderer.needs_reset();
        hold_pedal_ = 0;
        for (size_t v = 0; v < SYNTH_POLY_VOICES; ++v) {
            inputs_[v].hold = 0;
            clear_input(v);
        }
        clear_voice_arrays();
        renderer.set_snapshot_voice_index(0);
        zero_channels();
    }

    // 2. Voice mode or MPE: the voices fade and are rebuilt.
    if (mpe != last_mpe_ || polyphonic != last_polyphonic_) {
        // The voices lose their note assignments here. A record the pedal keeps can only be
        // released by its keys when every key goes to voice 0 before and after the change
        // (monophonic both times); otherwise its keys' note-offs would find no voice and the
        // notes would hang, so every record is cleared.
        const bool keep_pedal_held = !polyphonic && !last_polyphonic_;
        last_mpe_ = mpe;
        last_polyphonic_ = polyphonic;
        renderer.needs_reset();
        for (size_t v = 0; v < SYNTH_POLY_VOICES; ++v)
            if (!keep_pedal_held || !inputs_[v].hold) clear_input(v);
        clear_voice_arrays();
        renderer.set_snapshot_voice_index(0);
        zero_channels();
    }

    // 3. Tempo of the internal clock; a tempo of 0 (modulo 1024) stops it.
    if (tempo != last_tempo_) {
        last_tempo_ = tempo;
        const uint32_t bpm = tempo % 1024u;
        tick_period_ = bpm != 0 ? 600000000u / (bpm * 24u) : 0u;
    }

    // 4. Clock. e: microseconds since the previous block (0 for the first, and when time
    // went back).
    double e = 0.0;
    if (last_block_time_ >= 0.0) {
        e = (time_precise - last_block_time_) * 1000.0;
        if (!(e > 0.0)) e = 0.0;
    }
    last_block_time_ = time_precise;
    if (time < last_clock_tick_time_) last_clock_tick_time_ = time;
    const bool external = clock_running_externally(time);
    if (clock_restart_ || e > 1000000.0) {
        // A start, continue or stop was counted when it came; a pause is counted here, and
        // the clock starts again from 0 instead of running on through the pause.
        if (!clock_restart_) ++clock_restarts_;
        if (e > 1000000.0) e = 0.0;
        clock_position_ = 0.0;
        // While MIDI clock runs, the restart stays pending so that the first tick after a
        // start is tick 0 of the new bar, as it is when the tick arrives in the same block.
        if (!external) clock_restart_ = 0;
    }
    if (!external) {
        external_clock_.store(0, std::memory_order_relaxed);
        if (tick_period_ != 0) clock_position_ += e / (double(tick_period_) * 0.1);
    }

    // 5. Position for the voices.
    const bool has_song_position = song_position != nullptr;
    const int32_t position = ticks_of(has_song_position ? *song_position : clock_position_);
    const uint8_t transport_changed = has_song_position != (had_song_position_ != 0) ? 1 : 0;
    had_song_position_ = has_song_position ? 1 : 0;

    // 6. Per-voice copies.
    const size_t count = size_t(voice_count_);
    const float bend_range = float(mapping_.bendRange);
    const float mpe_bend_range = float(mapping_.mpeBendRange);
    for (size_t v = 0; v < count; ++v) {
        synth_input_t& c = block_inputs_[v];
        c = inputs_[v];
        c.clock_ticks = position;
        c.transport_changed = transport_changed;
        c.clock_restarts = clock_restarts_;
        if (mpe && voice_channels_[v] != 0) {
            // Channel 0 is the MPE master channel: its bend and controls add to the note's own.
            const float range = clampf(bend_range > mpe_bend_range ? bend_range : mpe_bend_range, 1.0f, 127.0f);
            const float s = clampf(bend_range * channels_[0].bend + mpe_bend_range * c.bend, -range, range);
            c.bend_semitones = s;
            c.bend = clampf(s / range, -1.0f, 1.0f);
            for (int k = 0; k < 4; ++k) c.controls[k] = clampf(c.controls[k] + channels_[0].controls[k], 0.0f, 1.0f);
        } else {
            c.bend_semitones = clampf(c.bend * bend_range, -bend_range, bend_range);
        }
    }

    // 7. The voice the next note will take, which runs while it waits.
    size_t next_free = 0;
    if (polyphonic) {
        next_free = SYNTH_POLY_VOICES;
        for (size_t v = 0; v < count; ++v) {
            if ((voice_notes_[v] & 0x80) && !renderer.is_voice_sounding(v) && !renderer.is_voice_used(v)) {
                next_free = v;
                break;
            }
        }
    }
    block_next_free_voice_ = next_free;

    // 8. Tuning: an external tuner detunes each voice from the identity table.
    block_tuning_ = external_tuner != nullptr || tuning_table == nullptr ? &identity_tuning_ : tuning_table;

    // 9. The voices.
    renderer.process(patch, block_inputs_, voice_count_, level, standalone != 0, next_free, *block_tuning_,
                     block_time_of(time_precise, time), in_left, in_right, out_left, out_right, external_tuner);

    // 10. Retrigger lasts one block.
    for (size_t v = 0; v < count; ++v) inputs_[v].retrigger = 0;
}

bool synth_poly::clock_running_externally(unsigned int time) const {
    return clock_tick_received_ && time - last_clock_tick_time_ <= 1000u;
}
