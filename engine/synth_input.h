// What the player is doing to one voice: the keys held on it (kept three ways), the last
// note, the controllers and bend that reach it, the hold pedal and a few one-block flags;
// and the bookkeeping of note-ons and note-offs behind it.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t SYNTH_NOTE_LIST_CAPACITY = 32;
inline constexpr size_t SYNTH_CHORD_SLOTS = 3;
// Number of MIDI notes; note numbers at or above it are never stored.
inline constexpr size_t SYNTH_NOTE_COUNT = 128;

// A list of notes and their velocities. The arrays (32 entries each) belong to the voice
// manager and never move; `count` entries are valid.
struct synth_note_list_t {
    unsigned char* notes;
    unsigned char* velocities;
    uint8_t count;
};

struct synth_input_t {
    // Keys held on this voice, in the order they were struck (at most 32).
    synth_note_list_t held;
    // The latch list: restarted by the first key struck while none is held; every further
    // key struck while keys are held toggles its note in the list. Releases leave it alone.
    synth_note_list_t latched;
    // Up to three chord slots. A slot keeps its place until the record is cleared; a release
    // sets its velocity to 0 and the next key reuses the first such slot.
    synth_note_list_t chord;
    float controls[4];   // controls A..D, 0..1
    float expression;    // 0..1
    float bend;          // -1..1
    float bend_semitones;  // per-block copy only
    float velocity;      // velocity of the last note-on / 127
    uint32_t note_on_time;  // ms of the last note-on
    int32_t clock_ticks;    // per-block copy only: clock position in MIDI clock ticks
    uint8_t note;           // the voice's current note
    uint8_t transport_changed;  // per-block copy only: the host's song position came or went
    uint8_t hold;               // the hold pedal is down for this voice
    uint8_t expression_received;  // an expression message reached the voice since last cleared
    uint8_t retrigger;            // for one block: start the note again
    // Per-block copy only: the number of times the clock position was restarted (MIDI start,
    // continue or stop, or a restart after a pause). A voice that sees it change takes a new
    // sync origin, so that its tempo divisions stay on the bar grid.
    uint32_t clock_restarts;
};

// Note-on and note-off bookkeeping of one voice's record.
class synth_input_manager {
public:
    static constexpr uint32_t expression_timeout = 1000;  // ms

    explicit synth_input_manager(synth_input_t* input = nullptr);
    void bind(synth_input_t* input) { input_ = input; }

    // Registers a struck key.
    void on_note_on(unsigned char note, unsigned char velocity, unsigned int time);
    // Releases a key. With `force` false (a player's release) the release is held back while
    // the record's hold flag is set. True when the key was held and has been released now.
    bool on_note_off(unsigned char note, unsigned char velocity, unsigned int time, bool force);
    // Clears the record: the three lists become empty with their velocities 0, and this
    // manager forgets its note times and pending releases. The note arrays, `note`,
    // `velocity` and the controller fields are left as they are.
    void clear();
    // Carries out every held-back release with force; true when there was at least one.
    bool release_pending_notes(unsigned int time);

    // Whether a key is held (its note-on has not been released yet).
    bool is_held(unsigned char note) const { return note < SYNTH_NOTE_COUNT && note_on_times_[note] != 0; }
    bool is_release_pending(unsigned char note) const {
        return note < SYNTH_NOTE_COUNT && release_pending_[note] != 0;
    }
    // Time of a held key's note-on as recorded (never 0 while the key is held), 0 otherwise.
    uint32_t note_on_time(unsigned char note) const {
        return note < SYNTH_NOTE_COUNT ? note_on_times_[note] : 0;
    }

    // Time of the last expression message that reached this voice.
    uint32_t last_expression_time = 0;

private:
    synth_input_t* input_;
    // Time of each held key's note-on; 0 while the key is not held.
    uint32_t note_on_times_[SYNTH_NOTE_COUNT];
    // 1 while a key's release is held back by the hold pedal.
    uint8_t release_pending_[SYNTH_NOTE_COUNT];
};
