// The control path of a voice, at the end of its block: clock divisions, the note gate
// with the expression delay, the arpeggiator, the controller note with glide, bend and
// tuning, the velocity envelope, the value, pitch and gate sources and the modulator slots;
// then the mapping marks are taken out of the working patch.
//
// Most of what is computed here is read by the next block's oscillators and effects (they
// run earlier in the call) and by this block's modulators.
#include "engine/synth_dsp.h"
#include "engine/synth_dsp_tables.h"

#include "patch/patch.h"

#include <cmath>
#include <cstring>

namespace {

// Patch bytes the control path reads.
enum : size_t {
    BYTE_SEMITONE = 2,
    BYTE_FINE = 3,
    BYTE_GLIDE_TIME = 4,
    BYTE_GLIDE_TYPE = 5,
    BYTE_VELENV = 16,  // attack, decay, sustain, release at max. velocity; the same at min.; attack levels
    BYTE_VELENV_SHAPE = 26,
    BYTE_VELENV_FOLLOW = 27,
    BYTE_ARP = 80,
    BYTE_MATRIX = 96,
    BYTE_MATRIX_MORPH = 107,
    BYTE_MATRIX_ALT = 112,
};

// Clock division periods in MIDI clock ticks, "Sync (4/1)" .. "Sync (1/32T)".
constexpr uint32_t division_period[SYNTH_DSP_CLOCK_DIVISIONS] = {384, 288, 192, 96, 48, 32, 24, 16, 12, 8, 6, 4, 3, 2};

constexpr float C_BEND = 0.8709245f;

inline float clamp_nan_low(float x, float lo, float hi) {
    if (!(x >= lo)) return lo;
    return x > hi ? hi : x;
}

// Pitch of note n by the tuning table, in semitones; notes beyond the table read note 127.
inline float tuned_pitch(const tuning_table_t& tuning, unsigned n) {
    if (n > 127) n = 127;
    return float(tuning.semitones[n]) + float(tuning.fractions[n]) * 6.103515625e-05f;
}

// The number of valid entries of a note list (at most 32; none without its arrays).
inline unsigned list_count(const synth_note_list_t& list) {
    if (list.notes == nullptr || list.velocities == nullptr) return 0;
    return list.count < 32 ? list.count : 32;
}

// A Matrix macro byte, read raw: 127 and above count as 1.0.
inline float macro_value(unsigned char b) { return b >= 127 ? 1.0f : float(b) * 0.0078125f; }

}  // namespace

void synth_dsp::control_path(const synth_input_t& input, const float* in_left, const float* in_right,
                             const float* main_bus, const float* aux_bus, unsigned char* patch,
                             synth_dsp_mapping_entry_table_t& table, size_t used_entries, short detune,
                             unsigned int time,
                             const tuning_table_t& tuning) {
    auto P = [&](size_t byte) { return synth_dsp_param_value(patch[byte], table.value); };
    auto N = [&](size_t byte) { return synth_dsp_unit(P(byte)); };
    float* const vs = live.value_sources;
    unsigned char* const gates = live.gate_flags;

    // 1. Trigger flags: keep what the previous block raised for the arpeggiator and the sync
    // origin, then clear them all.
    const bool arp_step_last = trigger_flags[SYNTH_DSP_TRIGGER_ARP_STEP] != 0;
    const bool sync_last = trigger_flags[SYNTH_DSP_TRIGGER_SYNC_RESET] != 0;
    std::memset(trigger_flags, 0, sizeof trigger_flags);

    // 2. Sync origin.
    if (sync_last || input.transport_changed != 0 || clock_restart == 1 || input.clock_restarts != clock_restarts_seen) {
        clock_restart = 0;
        clock_restarts_seen = input.clock_restarts;
        clock_origin = input.clock_ticks;
        std::memset(clock_last_tick, 0, sizeof clock_last_tick);
    }

    // 3. Clock divisions, counted from the sync origin; the first firing of a division comes
    // one period after the origin.
    const uint32_t t = uint32_t(input.clock_ticks) - uint32_t(clock_origin);
    for (size_t j = 0; j < SYNTH_DSP_CLOCK_DIVISIONS; ++j) {
        if (t - clock_last_tick[j] >= division_period[j]) {
            trigger_flags[SYNTH_DSP_TRIGGER_SYNC_FIRST + j] = 1;
            clock_last_tick[j] = t;
        }
    }
    clock_ticks = t;

    // 4. Note gate: the expression controller's value when one drives the voice, else the
    // velocity of the last note.
    const unsigned held_count = list_count(input.held);
    const float e = input.expression_received != 0 ? input.expression : input.velocity;
    const bool gate = e > 0.0f && held_count > 0;
    const bool gate_before = previous_gate != 0;
    const bool rising = gate && !gate_before;
    previous_gate = gate ? 1 : 0;
    const bool retrig = rising || input.retrigger != 0;

    // 5. Delayed gate: with an expression controller the gate opens 16 blocks after the key
    // (so that the controller has settled) and closes at once.
    bool dg;
    uint32_t window;
    bool extra_legato;
    synth_dsp_expression_gate_delay_t& d = expression_gate_delay;
    if (input.expression_received != 0) {
        const unsigned char g = gate ? 1 : 0;
        if (g != d.input) {
            if (g != 0) {
                d.counter = 1;
            } else {
                d.counter = 0;
                d.output = 0;
            }
            d.input = g;
        } else if (d.counter != 0 && d.counter >= d.delay) {
            d.counter = 0;
            d.output = 1;
        } else if (d.counter != 0) {
            ++d.counter;
        }
        dg = d.output != 0;
        window = 16;
        extra_legato = false;
    } else {
        d.input = d.output = gate ? 1 : 0;
        d.counter = 0;
        dg = gate;
        window = 0;
        extra_legato = input.retrigger != 0;
    }
    const bool changed = dg != (previous_delayed_gate != 0);
    previous_delayed_gate = dg ? 1 : 0;

    // 6. Arpeggiator: on the clock at rates 0..13, else one step per "Arpeggiator step"
    // trigger raised in the previous block.
    synth_arpeggiator_settings_t arp;
    arp.mode = patch[BYTE_ARP + 0];
    arp.rate = patch[BYTE_ARP + 1];
    arp.gate = P(BYTE_ARP + 2);
    arp.swing = P(BYTE_ARP + 3);
    arp.repeats = patch[BYTE_ARP + 4];
    arp.distance = P(BYTE_ARP + 5);
    arp.offset = P(BYTE_ARP + 6);
    arp.enabled = patch[BYTE_ARP + 7];
    const unsigned char arp_enabled = arp.enabled;
    if (synth_arpeggiator_block(arpeggiator, arp, input, t, arp_step_last))
        trigger_flags[SYNTH_DSP_TRIGGER_ARP_STEP] = 1;

    // 7, 8. Controller note and gate: the arpeggiator's when it is enabled.
    const bool legato = (changed && dg) || extra_legato;
    const float av = float(arpeggiator.velocity) * (1.0f / 127.0f);
    const bool ag = arpeggiator.gate != 0;
    const unsigned char an = arpeggiator.note;
    unsigned char note;
    float level;
    bool cgate;
    if (arp_enabled != 0) {
        note = an != 0 ? an : input.note;
        level = av;
        cgate = ag;
    } else {
        note = input.note;
        level = e;
        cgate = dg;
    }
    gates[SYNTH_DSP_GATE_ARPEGGIATOR] = ag ? 1 : 0;
    vs[SYNTH_DSP_VS_ARP_VELOCITY] = ag ? av : 0.0f;

    // 9, 10. The note changes only while the gate is open.
    bool note_changed = false;
    if (cgate) {
        vs[SYNTH_DSP_VS_EXPRESSION] = level;
        note_changed = note != current_note;
    } else {
        vs[SYNTH_DSP_VS_EXPRESSION] = 0.0f;
        note = current_note;
    }
    const bool mono = legato || note_changed;
    bool note_on = false;
    if (mono) {
        note_on = time - input.note_on_time <= window;
        penultimate_note = previous_note;
        previous_note = current_note;
        current_note = note;
    }

    // 11. Tuned pitch of the note with the external detune, between table entries.
    float x = float(note) + float(detune) * 0.01f;
    x = clamp_nan_low(x, 0.0f, 127.0f);
    const unsigned xi = unsigned(x);
    const float pa = tuned_pitch(tuning, xi);
    const float pb = xi <= 126 ? tuned_pitch(tuning, xi + 1) : pa;
    const float tuned = pa + (pb - pa) * (x - float(xi));

    // 12. Pitch class.
    vs[SYNTH_DSP_VS_PITCH_CLASS] = float(note % 12) * 0.09090909f;

    // 13. The Patch's semitone and fine offsets.
    const float fine = P(BYTE_FINE);
    const float offset = (P(BYTE_SEMITONE) - 64.0f) + (fine < 127.0f ? fine * 0.015625f - 1.0f : 1.0f);
    const float target = clamp_nan_low(tuned + offset, 1.0f, 127.0f);

    // 14..17. Glide: constant time (a linear ramp over the glide time) or constant rate (a
    // one-pole approach). A new note struck, a legato step, or glide switched on or off
    // jumps to the target.
    const float g = clamp_nan_low(N(BYTE_GLIDE_TIME), 0.0f, 1.0f);
    const unsigned char glide_on = g > 0.0f ? 1 : 0;
    if (retrig || legato || glide_on != voice_flag) {
        glide.current = target;
        glide.steps_left = 0;
        exp_glide_value = target;
    }
    voice_flag = glide_on;
    const float lin =
        synth_dsp_ramp(glide.current, glide.last_time, glide.steps_left, glide.increment, glide.last_target, g, target);
    exp_glide_coefficient = synth_dsp_lut_amount(synth_dsp_lut_exp_glide, g);
    exp_glide_value = target + (exp_glide_value - target) * exp_glide_coefficient;
    const float glided = patch[BYTE_GLIDE_TYPE] != 0 ? lin : exp_glide_value;

    // 18, 19. Bend, and the controller pitch.
    smoothed_bend = input.bend + (smoothed_bend - input.bend) * C_BEND;
    smoothed_bend_semitones = input.bend_semitones + (smoothed_bend_semitones - input.bend_semitones) * C_BEND;
    const float cp = glided + smoothed_bend_semitones;
    vs[SYNTH_DSP_VS_PITCH] = cp * 0.007874016f;
    vs[SYNTH_DSP_VS_BEND] = smoothed_bend;
    pitch_sources[SYNTH_DSP_PITCH_FIXED] = 64.0f;
    pitch_sources[SYNTH_DSP_PITCH_CONTROLLER] = cp;

    // 20. Pitches of the previous notes and of the arpeggiator's note.
    const float o = smoothed_bend_semitones + offset;
    auto note_pitch = [&](unsigned n) { return clamp_nan_low(tuned_pitch(tuning, n) + o, 1.0f, 127.0f); };
    pitch_sources[SYNTH_DSP_PITCH_PREVIOUS] = note_pitch(previous_note);
    pitch_sources[SYNTH_DSP_PITCH_PENULTIMATE] = note_pitch(penultimate_note);
    pitch_sources[SYNTH_DSP_PITCH_ARPEGGIATOR] = note_pitch(an);

    // 21. Gate and note triggers.
    gates[SYNTH_DSP_GATE_CONTROLLER] = cgate ? 1 : 0;
    trigger_flags[SYNTH_DSP_TRIGGER_MONO] = mono ? 1 : 0;
    trigger_flags[SYNTH_DSP_TRIGGER_LEGATO] = legato ? 1 : 0;
    trigger_flags[SYNTH_DSP_TRIGGER_NOTE_PLAYED] = note_on ? 1 : 0;
    trigger_flags[SYNTH_DSP_TRIGGER_LAST_NOTE_RELEASED] = changed && !dg ? 1 : 0;
    trigger_flags[SYNTH_DSP_TRIGGER_NOTE_TRANSITION] = note_changed && (!gate || gate_before) && !legato ? 1 : 0;

    // 22. Velocity envelope: each setting between its value at minimum and at maximum
    // velocity, by the latched velocity weighted as `follow` says.
    if (cgate) envelope_velocity = arp_enabled != 0 ? av : input.velocity;
    float v;
    switch (patch[BYTE_VELENV_FOLLOW]) {
        case 2: v = 1.0f; break;
        case 1: v = 0.0078125f; break;
        default: {
            v = envelope_velocity * 1.0079365f - 0.0079365f;
            if (!(v > 0.0f)) v = 0.0f;
        }
    }
    auto between = [&](size_t max_byte, size_t min_byte) {
        const float lo = N(min_byte), hi = N(max_byte);
        return lo + (hi - lo) * v;
    };
    const float attack_time = between(BYTE_VELENV + 0, BYTE_VELENV + 4);
    const float decay_time = between(BYTE_VELENV + 1, BYTE_VELENV + 5);
    const float sustain_level = between(BYTE_VELENV + 2, BYTE_VELENV + 6);
    const float release_time = between(BYTE_VELENV + 3, BYTE_VELENV + 7);
    const float attack_level = between(BYTE_VELENV + 8, BYTE_VELENV + 9);
    const float shape = P(BYTE_VELENV_SHAPE) * 0.007874016f;
    dsp_envelope_descriptor_t& ed = velocity_envelope.desc;
    ed.stages[0].time = attack_time;
    ed.stages[0].shape = shape;
    ed.stages[1].level = attack_level;
    ed.stages[1].time = decay_time;
    ed.stages[1].shape = shape;
    ed.stages[2].level = sustain_level;
    ed.stages[2].time = release_time;
    ed.stages[2].shape = shape;
    ed.stages[3].shape = shape;

    // 23. Without an expression controller the envelope is the expression.
    const float env = velocity_envelope.process(cgate, legato, nullptr);
    vs[SYNTH_DSP_VS_VELOCITY_ENVELOPE] = env;
    if (input.expression_received == 0) vs[SYNTH_DSP_VS_EXPRESSION] = env;

    // 24. Controls and hold pedal.
    for (size_t k = 0; k < 4; ++k) vs[SYNTH_DSP_VS_CONTROL_A + k] = input.controls[k];
    gates[SYNTH_DSP_GATE_HOLD_PEDAL] = input.hold != 0 ? 1 : 0;
    vs[SYNTH_DSP_VS_HOLD_PEDAL] = input.hold != 0 ? 1.0f : 0.0f;

    // 25. Lowest and highest held notes (note 127 and note 0 with no key held).
    unsigned lo = 127, hi = 0;
    for (unsigned k = 0; k < held_count; ++k) {
        const unsigned n = input.held.notes[k];
        if (n < lo) lo = n;
        if (n > hi) hi = n;
    }
    pitch_sources[SYNTH_DSP_PITCH_LOWEST] = note_pitch(lo);
    pitch_sources[SYNTH_DSP_PITCH_HIGHEST] = note_pitch(hi);

    // 26. Chord slots; a released slot keeps its last pitch.
    const unsigned chord_count = list_count(input.chord);
    for (unsigned k = 0; k < 3; ++k) {
        const unsigned char velocity = k < chord_count ? input.chord.velocities[k] : 0;
        if (velocity != 0) pitch_sources[SYNTH_DSP_PITCH_CHORD1 + k] = note_pitch(input.chord.notes[k]);
        gates[SYNTH_DSP_GATE_CHORD1 + k] = velocity != 0 ? 1 : 0;
        vs[SYNTH_DSP_VS_CHORD1 + k] = float(velocity) * 0.007874016f;
    }

    // 27. Matrix macros, morphed between the Matrix and the Matrix (alt.).
    const float morph = N(BYTE_MATRIX_MORPH);
    for (unsigned n = 1; n <= 14; ++n) {
        const float a = macro_value(patch[BYTE_MATRIX + (n <= 11 ? n - 1 : n)]);
        const float b = macro_value(patch[BYTE_MATRIX_ALT + n - 1]);
        vs[SYNTH_DSP_VS_MACRO1 + n - 1] = a + (b - a) * morph;
    }

    // 28. Modulator slots in order: a slot's output is a value source at once, so later
    // slots read it in this block and earlier ones in the next.
    for (size_t i = 0; i < SYNTH_DSP_MOD_SLOTS; ++i) {
        const unsigned char* record = patch + PATCH_MOD_OFFSET + PATCH_MOD_STRIDE * i;
        const unsigned char type = record[0];
        float& out = vs[SYNTH_DSP_VS_MOD1 + i];
        // An empty or invalid type byte leaves the slot's module as it is.
        if (!synth_dsp_mod_type_valid(type)) {
            out = 0.0f;
            continue;
        }
        if (type != mod_type[i]) {
            mod_type[i] = type;
            rebuild_mod(i, type);
        }
        synth_dsp_mod* mod = mod_modules[i];
        if (mod == nullptr) {
            out = 0.0f;
            continue;
        }
        synth_dsp_mod_process_param_t rec;
        rec.out = 0.0f;
        rec.record = record;
        rec.module_index = static_cast<uint8_t>(PATCH_MODULE_FIRST_MOD + i);
        rec.audio[0] = synth_dsp_silence;
        rec.audio[1] = in_left;
        rec.audio[2] = in_right;
        rec.audio[3] = main_bus;
        rec.audio[4] = aux_bus;
        rec.value_sources = vs;
        rec.trigger_flags = trigger_flags;
        rec.gate_flags = gates;
        rec.pitch_sources = pitch_sources;
        rec.modulation = table.value;
        rec.clock_ticks = clock_ticks;
        mod->process(rec);
        // Slots may read each other (and themselves) through unclamped transforms, which can
        // run away to infinity; a value that is not finite is stored as 0 so that it reaches
        // no mapping or later slot. Finite values pass unchanged.
        out = std::isfinite(rec.out) ? rec.out : 0.0f;
    }

    // 29. The working patch gets its stored bytes back; the live state keeps where the
    // modulated parameters are and what they were in this block.
    // Entries from `used_entries` on are free.
    const size_t used = used_entries < SYNTH_DSP_MAPPINGS ? used_entries : SYNTH_DSP_MAPPINGS;
    for (size_t k = 0; k < used; ++k) {
        if (table.target[k] != nullptr && table.virtual_module[k] >= PATCH_MODULE_COUNT) {
            live.target_offsets[k] = static_cast<int16_t>(table.target[k] - patch);
            live.target_values[k] = static_cast<unsigned char>(clamp_nan_low(table.value[k], 0.0f, 127.0f));
            *table.target[k] = table.saved[k];
        } else {
            live.target_offsets[k] = -1;
            live.target_values[k] = 0;
        }
    }
    for (size_t k = used; k < SYNTH_DSP_MAPPINGS; ++k) {
        live.target_offsets[k] = -1;
        live.target_values[k] = 0;
    }

    // 30. Trigger times and block time.
    for (size_t k = 0; k < SYNTH_DSP_TRIGGER_FLAG_COUNT; ++k)
        if (trigger_flags[k] != 0) live.trigger_times[k] = time;
    live.block_time = time;
}
