/*
 * Keeps one voice's record of keys in step with note-ons and note-offs. A note-on first
 * force-releases a key that is struck again or the oldest key of a full list, then updates the
 * held list, the latch list and the chord slots. The note-on times decide whether a key counts as
 * held and which key is oldest or latest. While the hold flag is set, unforced releases are only
 * marked, and release_pending_notes carries them out later.
 */
#include "engine/synth_input.h"

#include <cstring>

namespace {

constexpr float kVelocityScale = 0.007874016f;  // 1/127

// A held key is marked by a non-zero note-on time, so a key struck at time 0 (the first
// millisecond after a start) is recorded at 1 ms; otherwise it could never be released.
uint32_t held_mark(unsigned int time) { return time != 0 ? time : 1u; }

// Removes the first occurrence of `note` from the list; false when it is not there.
bool list_remove(synth_note_list_t& list, unsigned char note) {
    const unsigned count = list.count <= SYNTH_NOTE_LIST_CAPACITY ? list.count : SYNTH_NOTE_LIST_CAPACITY;
    for (unsigned i = 0; i < count; ++i) {
        if (list.notes[i] != note) continue;
        // Later entries move down one place, so the order of striking survives: removing 62 from
        // 60, 62, 64 leaves 60, 64.
        for (unsigned j = i + 1; j < count; ++j) {
            list.notes[j - 1] = list.notes[j];
            list.velocities[j - 1] = list.velocities[j];
        }
        list.count = uint8_t(count - 1);
        return true;
    }
    return false;
}

// Appends unless the list is full.
void list_append(synth_note_list_t& list, unsigned char note, unsigned char velocity, size_t capacity) {
    if (list.count >= capacity) return;
    list.notes[list.count] = note;
    list.velocities[list.count] = velocity;
    ++list.count;
}

}  // namespace

synth_input_manager::synth_input_manager(synth_input_t* input) : input_(input) {
    std::memset(note_on_times_, 0, sizeof note_on_times_);
    std::memset(release_pending_, 0, sizeof release_pending_);
}

void synth_input_manager::on_note_on(unsigned char note, unsigned char velocity, unsigned int time) {
    if (input_ == nullptr || note >= SYNTH_NOTE_COUNT) return;
    synth_input_t& in = *input_;

    // Striking a held key again releases it first and starts it anew.
    if (note_on_times_[note] != 0) {
        // Forced, because with the pedal down an unforced release would only be marked and the key
        // would enter the held list twice.
        on_note_off(note, 0, time, true);
        in.retrigger = 1;
    }

    // At most 32 held keys: the key held longest makes room.
    while (in.held.count >= SYNTH_NOTE_LIST_CAPACITY) {
        unsigned oldest = SYNTH_NOTE_COUNT;
        for (unsigned n = 0; n < SYNTH_NOTE_COUNT; ++n) {
            if (note_on_times_[n] != 0 && (oldest == SYNTH_NOTE_COUNT || note_on_times_[n] < note_on_times_[oldest]))
                oldest = n;
        }
        // A full list without any marked key has nothing to release; without this exit the loop
        // would never end.
        if (oldest == SYNTH_NOTE_COUNT) break;
        on_note_off((unsigned char)oldest, 0, time, true);
    }

    // Counted after the releases above, so striking the only held key again gives 0 and restarts
    // the latch list.
    const unsigned held_before = in.held.count;
    list_append(in.held, note, velocity, SYNTH_NOTE_LIST_CAPACITY);

    // The unsigned difference survives a wrap of the time: from 4294967000 to 500 is 796 ms, so
    // the expression is kept.
    if (in.expression_received && time - last_expression_time > expression_timeout) {
        in.expression = 0.0f;
        in.expression_received = 0;
    }

    in.note = note;
    in.velocity = float(velocity) * kVelocityScale;
    in.note_on_time = time;
    note_on_times_[note] = held_mark(time);
    // A release can be marked even for a key that is not held; a leftover mark would end this new
    // note when the pedal comes up.
    release_pending_[note] = 0;

    // Latch list.
    if (held_before == 0) {
        in.latched.count = 0;
        list_append(in.latched, note, velocity, SYNTH_NOTE_LIST_CAPACITY);
    } else if (in.latched.count == 0) {
        list_append(in.latched, note, velocity, SYNTH_NOTE_LIST_CAPACITY);
    } else if (!list_remove(in.latched, note)) {
        list_append(in.latched, note, velocity, SYNTH_NOTE_LIST_CAPACITY);
    }

    // Chord slots.
    const unsigned slots = in.chord.count <= SYNTH_CHORD_SLOTS ? in.chord.count : SYNTH_CHORD_SLOTS;
    for (unsigned i = 0; i < slots; ++i) {
        if (in.chord.notes[i] == note && in.chord.velocities[i] != 0) {
            in.chord.velocities[i] = velocity;
            return;
        }
    }
    // A freed slot is refilled before the list grows: with 60, 64, 67, releasing 64 and striking
    // 65 gives 60, 65, 67. A fourth key finds no slot and is left out.
    for (unsigned i = 0; i < slots; ++i) {
        if (in.chord.velocities[i] == 0) {
            in.chord.notes[i] = note;
            in.chord.velocities[i] = velocity;
            return;
        }
    }
    list_append(in.chord, note, velocity, SYNTH_CHORD_SLOTS);
}

bool synth_input_manager::on_note_off(unsigned char note, unsigned char, unsigned int, bool force) {
    if (input_ == nullptr || note >= SYNTH_NOTE_COUNT) return false;
    synth_input_t& in = *input_;

    // False tells the caller that the key still sounds, so synth_poly keeps the voice assigned to
    // it.
    if (!force && in.hold) {
        release_pending_[note] = 1;
        return false;
    }
    if (note_on_times_[note] == 0) return false;
    note_on_times_[note] = 0;
    release_pending_[note] = 0;

    // The voice's note becomes the most recently struck key still held.
    unsigned latest = SYNTH_NOTE_COUNT;
    // The released key's time is already 0, so it cannot be chosen. Equal times go to the lowest
    // note, and with no key left the note stays as it was.
    for (unsigned n = 0; n < SYNTH_NOTE_COUNT; ++n) {
        if (note_on_times_[n] != 0 && (latest == SYNTH_NOTE_COUNT || note_on_times_[n] > note_on_times_[latest]))
            latest = n;
    }
    if (latest != SYNTH_NOTE_COUNT) in.note = (uint8_t)latest;

    list_remove(in.held, note);

    const unsigned slots = in.chord.count <= SYNTH_CHORD_SLOTS ? in.chord.count : SYNTH_CHORD_SLOTS;
    for (unsigned i = 0; i < slots; ++i) {
        if (in.chord.notes[i] == note && in.chord.velocities[i] != 0) {
            in.chord.velocities[i] = 0;
            break;
        }
    }
    return true;
}

bool synth_input_manager::release_pending_notes(unsigned int time) {
    bool any = false;
    for (unsigned n = 0; n < SYNTH_NOTE_COUNT; ++n) {
        if (!release_pending_[n]) continue;
        any = true;
        on_note_off((unsigned char)n, 0, time, true);
        // on_note_off returns before clearing the mark when the key is not held, so it is cleared
        // here too.
        release_pending_[n] = 0;
    }
    return any;
}

void synth_input_manager::clear() {
    if (input_ != nullptr) {
        synth_input_t& in = *input_;
        in.held.count = 0;
        in.latched.count = 0;
        in.chord.count = 0;
        std::memset(in.held.velocities, 0, SYNTH_NOTE_LIST_CAPACITY);
        std::memset(in.latched.velocities, 0, SYNTH_NOTE_LIST_CAPACITY);
        std::memset(in.chord.velocities, 0, SYNTH_CHORD_SLOTS);
    }
    std::memset(note_on_times_, 0, sizeof note_on_times_);
    std::memset(release_pending_, 0, sizeof release_pending_);
}
