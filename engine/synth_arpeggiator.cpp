/*
 * Steps a voice's arpeggio and picks the key that sounds. A block's settings become tick counts, a
 * swing fraction and signed shifts; process() then compares the time since the last step with the
 * swung period, and a due step takes its list position from the pattern function. Position, note
 * and gate stay in the arpeggiator between calls, so a new object must be reset or zeroed before
 * its first call.
 */
#include "engine/synth_arpeggiator.h"

#include "patch/dsp_random.h"

#include <cstring>

namespace {

// Also the size of the sort array in process(), which cuts longer key lists to this length.
constexpr unsigned kMaxNotes = 32;

// Step periods in MIDI clock ticks (24 per quarter note) by rate, "4/1" to "1/32T".
constexpr unsigned kPeriods[DSP_ARPEGGIATOR_RATE_TRIGGER] = {384, 288, 192, 96, 48, 32, 24, 16, 12, 8, 6, 4, 3, 2};

// Pattern length of a mode over n notes (n >= 2); 0 for a mode without a pattern.
unsigned long long pattern_length(dsp_arpeggiator_mode_t mode, unsigned long long n) {
    switch (mode) {
    case DSP_ARPEGGIATOR_UP:
    case DSP_ARPEGGIATOR_DOWN:
    case DSP_ARPEGGIATOR_CONVERGE:
    case DSP_ARPEGGIATOR_DIVERGE:
    case DSP_ARPEGGIATOR_ORDER:
    case DSP_ARPEGGIATOR_RANDOM:
        return n;
    case DSP_ARPEGGIATOR_UP_DOWN:
    case DSP_ARPEGGIATOR_DOWN_UP:
    case DSP_ARPEGGIATOR_CONVERGE_DIVERGE:
    case DSP_ARPEGGIATOR_THUMB_UP:
    case DSP_ARPEGGIATOR_PINKY_UP:
        // The way back leaves out both end notes, or the thumb or pinky alternates with the n - 1
        // others: 6 steps for 4 notes.
        return 2 * n - 2;
    case DSP_ARPEGGIATOR_UP_AND_DOWN:
    case DSP_ARPEGGIATOR_DOWN_AND_UP:
        // Both end notes sound twice in a row, so 4 notes take 8 steps.
        return 2 * n;
    case DSP_ARPEGGIATOR_THUMB_UP_DOWN:
    case DSP_ARPEGGIATOR_PINKY_UP_DOWN:
        return 4 * n - 8;
    default:
        return 0;
    }
}

// Float to an unsigned 32-bit tick count, truncated; negative and NaN give 0.
uint32_t ticks_from_float(float x) {
    if (!(x > 0.0f)) return 0;
    // This is the largest float below 2^32; converting anything from 2^32 up would be undefined.
    if (x >= 4294967040.0f) return 0xFFFFFF00u;
    return uint32_t(x);
}

// A parameter value held to 0..127 (NaN reads as 0).
float param_value(float p) {
    if (!(p > 0.0f)) return 0.0f;
    return p < 127.0f ? p : 127.0f;
}

}  // namespace

void dsp_arpeggiator::reset() {
    repeat = 0;
    step = 0;
    last_step_time = 0;
    note = 0;
    velocity = 0;
    has_notes = 0;
    swing_phase = 0;
    running = 0;
    gate = 0;
}

unsigned long long dsp_arpeggiator_pattern_get(dsp_arpeggiator_mode_t mode, unsigned long long n, unsigned long long k,
                                               const unsigned long long* s, unsigned int random) {
    // A single key has only position 0, so the formulas below can rely on n - 1 being at least 1.
    if (n < 2) return 0;
    // Tested before the length check because the random mode ignores k. With 5 notes, 37 gives
    // position 2.
    if (mode == DSP_ARPEGGIATOR_RANDOM) return random < n ? random : random % n;
    if (k >= pattern_length(mode, n)) return 0;
    // Order mode follows the key list itself, so k is already a list position and skips the sorted
    // lookup.
    if (mode == DSP_ARPEGGIATOR_ORDER) return k;

    // Index into `sorted`; every branch stays inside 0..n-1 for k inside the pattern.
    unsigned long long i = 0;
    switch (mode) {
    case DSP_ARPEGGIATOR_UP:
        i = k;
        break;
    case DSP_ARPEGGIATOR_DOWN:
        i = n - 1 - k;
        break;
    case DSP_ARPEGGIATOR_UP_DOWN:
        // For 4 notes: 0 1 2 3 2 1.
        i = k < n ? k : 2 * n - 2 - k;
        break;
    case DSP_ARPEGGIATOR_DOWN_UP:
        i = k < n ? n - 1 - k : k - n + 1;
        break;
    case DSP_ARPEGGIATOR_UP_AND_DOWN:
        i = k < n ? k : 2 * n - 1 - k;
        break;
    case DSP_ARPEGGIATOR_DOWN_AND_UP:
        i = k < n ? n - 1 - k : k - n;
        break;
    case DSP_ARPEGGIATOR_CONVERGE:
        // Even steps climb from the bottom and odd ones descend from the top: 0 3 1 2 for 4 notes.
        i = (k & 1) == 0 ? k / 2 : n - 1 - (k >> 1);
        break;
    case DSP_ARPEGGIATOR_DIVERGE: {
        // Converge read backwards: 2 1 3 0 for 4 notes.
        const unsigned long long j = n - 1 - k;
        i = (j & 1) == 0 ? j >> 1 : n - 1 - (j >> 1);
        break;
    }
    case DSP_ARPEGGIATOR_CONVERGE_DIVERGE: {
        const unsigned long long v = k < n ? k : 2 * n - 2 - k;
        i = (v & 1) == 0 ? v >> 1 : n - 1 - (v >> 1);
        break;
    }
    case DSP_ARPEGGIATOR_THUMB_UP:
        i = (k & 1) == 0 ? 0 : (k >> 1) + 1;
        break;
    case DSP_ARPEGGIATOR_THUMB_UP_DOWN:
        if ((k & 1) == 0) {
            i = 0;
        } else {
            const unsigned long long j = k >> 1;
            // The upper voice turns round without repeating its top note: 4 notes give 0 1 0 2 0 3
            // 0 2.
            i = j < n - 1 ? j + 1 : 2 * n - 3 - j;
        }
        break;
    case DSP_ARPEGGIATOR_PINKY_UP:
        i = (k & 1) != 0 ? n - 1 : k >> 1;
        break;
    case DSP_ARPEGGIATOR_PINKY_UP_DOWN:
        if ((k & 1) != 0) {
            i = n - 1;
        } else {
            const unsigned long long j = k >> 1;
            // The lower voice climbs to n - 2 and back, under a constant top note: 4 notes give 0
            // 3 1 3 2 3 1 3.
            i = j < n - 1 ? j : 2 * n - 4 - j;
        }
        break;
    default:
        return 0;
    }
    return i < n ? s[i] : 0;
}

bool dsp_arpeggiator::process(const unsigned char* notes, const unsigned char* velocities, unsigned long long count,
                              unsigned int time, dsp_arpeggiator_mode_t mode, unsigned int period,
                              unsigned int gate_time, unsigned long long repeats, signed char distance, int offset,
                              float swing) {
    const unsigned long long n = count < kMaxNotes ? count : kMaxNotes;

    // One step: the pattern position of `step` in repetition `repeat`.
    auto take_step = [&]() {
        const unsigned long long length = n < 2 ? n : pattern_length(mode, n);
        // Without a pattern the position rewinds, while note and velocity keep their last values.
        if (length == 0) {
            repeat = 0;
            step = 0;
            return;
        }
        // The list may have shrunk since the last step, so this tests for at least the length:
        // step 4 of a pattern now 3 long starts over and counts as a repetition.
        if (step >= length) {
            step = 0;
            // With repeats 3 the count runs 0, 1, 2, 0; with 0 or 1 it stays at 0.
            repeat = repeat + 1 >= repeats ? 0 : repeat + 1;
        }
        // The offset rotates the pattern without touching step, so repetitions still turn over at
        // the same time. The remainder keeps its sign, hence the correction: step 1, offset -3 and
        // length 4 give -2, then 2.
        long long k = (long long)(step % length) + offset;
        k %= (long long)length;
        if (k < 0) k += (long long)length;

        // Positions ordered by their note, lowest first (equal notes keep their order).
        unsigned long long sorted[kMaxNotes];
        for (unsigned long long i = 0; i < n; ++i) {
            unsigned long long j = i;
            while (j > 0 && notes[sorted[j - 1]] > notes[i]) {
                sorted[j] = sorted[j - 1];
                --j;
            }
            sorted[j] = i;
        }
        // The random number is drawn in every mode, not only the random one.
        const unsigned long long p =
            dsp_arpeggiator_pattern_get(mode, n, (unsigned long long)k, sorted, dsp_random() >> 16);
        if (p >= n) return;
        // Each repetition moves the notes by distance: 12 in repetition 2 turns note 60 into 84.
        // The cap at 256 changes nothing, since even a distance of 1 has reached the end of the
        // note range by then.
        const long long shift = (long long)distance * (long long)(repeat < 256 ? repeat : 256);
        long long played = shift + notes[p];
        if (played < 0) played = 0;
        if (played > 127) played = 127;
        note = (uint8_t)played;
        velocity = velocities[p];
    };

    bool stepped = false;
    // The first key sounds at once, and later steps are timed from this moment.
    if (count != 0 && !running) {
        reset();
        running = 1;
        last_step_time = time;
        take_step();
        stepped = true;
    } else if (count == 0 && running) {
        running = 0;
        gate = 0;
    } else if (running) {
        // Swing lengthens one step and shortens the next: 2 x swing and 2 - 2 x swing periods.
        float w = 2.0f * swing - 1.0f;
        // With swing 0.75 and a period of 12, steps last 18 and 6 ticks in turn, so each pair
        // still takes 24.
        if (swing_phase == 0) w = -w;
        const uint32_t length = ticks_from_float(float(period) * (1.0f - w));
        // The unsigned difference stays right when the clock wraps. At most one step is taken per
        // call, and a period of 0 makes every call a step.
        if (time - last_step_time >= length) {
            ++step;
            swing_phase ^= 1;
            last_step_time = time;
            take_step();
            stepped = true;
        }
    }
    // The comparison includes equality, so even a gate time of 0 opens the gate in the call that
    // steps.
    gate = running && time - last_step_time <= gate_time ? 1 : 0;
    has_notes = count != 0 ? 1 : 0;
    return stepped;
}

unsigned int dsp_arpeggiator_period(unsigned char rate) {
    return rate < DSP_ARPEGGIATOR_RATE_TRIGGER ? kPeriods[rate] : 0;
}

synth_arpeggiator_settings_t synth_arpeggiator_settings_from_patch(const unsigned char* patch) {
    const unsigned char* b = patch + SYNTH_ARPEGGIATOR_OFFSET;
    auto value = [](unsigned char v) { return float(v < 127 ? v : 127); };
    synth_arpeggiator_settings_t s;
    s.mode = b[0];
    s.rate = b[1];
    s.gate = value(b[2]);
    s.swing = value(b[3]);
    s.repeats = b[4];
    s.distance = value(b[5]);
    s.offset = value(b[6]);
    s.enabled = b[7];
    return s;
}

bool synth_arpeggiator_block(dsp_arpeggiator& arpeggiator, const synth_arpeggiator_settings_t& settings,
                             const synth_input_t& input, unsigned int ticks, bool step_triggered) {
    const synth_note_list_t& list = settings.enabled == SYNTH_ARPEGGIATOR_LATCH ? input.latched : input.held;
    const unsigned long long count = list.count;
    // Larger raw bytes are folded into the mode without a pattern before the cast to the enum.
    const unsigned char raw_mode = settings.mode < DSP_ARPEGGIATOR_NO_PATTERN ? settings.mode : (unsigned char)DSP_ARPEGGIATOR_NO_PATTERN;
    const dsp_arpeggiator_mode_t mode = dsp_arpeggiator_mode_t(raw_mode);

    const float gate = param_value(settings.gate);
    const float swing_p = param_value(settings.swing);
    // 64 gives 0.5, an even rhythm; the top value is set to exactly 1, which 127 / 128 would miss.
    const float swing = swing_p < 127.0f ? swing_p / 128.0f : 1.0f;
    // Centred on 64: 76 shifts by 12 notes up per repetition, 52 by 12 down.
    const signed char distance = (signed char)int(param_value(settings.distance) - 64.0f);
    const float offset_p = param_value(settings.offset);
    // The conversion truncates towards zero, so 57 to 71 all mean no rotation; 80 gives 2 and 0
    // gives -8.
    const int offset = offset_p >= 127.0f ? 8 : int(offset_p / 8.0f - 8.0f);

    // A rate beyond the table (a torn edit or a bad file) steps like "Trigger".
    if (settings.rate < DSP_ARPEGGIATOR_RATE_TRIGGER) {
        const unsigned period = dsp_arpeggiator_period(settings.rate);
        // 64 holds the note for one whole unswung period, 32 for half of it, and 127 for two.
        const float g = gate < 127.0f ? gate / 64.0f : 2.0f;
        const unsigned gate_time = ticks_from_float(float(period) * g);
        return arpeggiator.process(list.notes, list.velocities, count, ticks, mode, period, gate_time,
                                   settings.repeats, distance, offset, swing);
    }
    // At the trigger rate the arpeggio steps on the trigger alone; released keys stop it at
    // once all the same, so that its gate does not stay open until some later trigger.
    if (step_triggered || (count == 0 && arpeggiator.running)) {
        // Period 0 makes the call step whenever keys are held, and the gate then stays as set
        // until the next call.
        arpeggiator.process(list.notes, list.velocities, count, ticks, mode, 0, 0, settings.repeats, distance,
                            offset, swing);
    }
    // A step taken here came from the trigger itself, so it is not reported as a new one.
    return false;
}
