// MIDI input of the voice manager: splitting the byte stream into messages, the channel
// filter, and what each message does to the channel state, the voices' records, the clock and
// the processor's callbacks.
#include "engine/synth_poly.h"

namespace {

// Multiplying by this maps a 7-bit value onto 0 to about 1: 0 gives 0, 64 gives about 0.504 and
// 127 gives about 1.
constexpr float kValueScale = 0.007874016f;  // 1/127
// Scaled by the upward range of the wheel, 8191 steps, so the downward end (-8192) lands slightly
// below -1 and has to be clamped where the bend is computed.
constexpr float kBendScale = 0.00012208521f;  // 1/8191
// A gap of exactly this length between two clock ticks still counts as continuous; one millisecond
// more restarts the position.
constexpr unsigned kClockGapMs = 1000;
// The bulk tuning dump: F0 7E dev 08 01 program, a 16-byte name, 128 x 3 bytes, checksum.
constexpr unsigned long long kTuningDumpLength = 406;
// Offsets count from the byte after F0, as process_universal_sysex receives it. The name follows 5
// header bytes, and the data starts at 5 + 16 = 21.
constexpr unsigned kTuningDumpName = 5;
constexpr unsigned kTuningDumpData = 21;
constexpr unsigned kTuningNameChars = 16;

}  // namespace

// Assembly state lives in members, so a message may begin in one call and end in a later one. A
// data byte is dropped when no status byte came before it or when the buffer is full; the limit
// keeps the last slot free for the closing F7.
void synth_poly::process_midi(const unsigned char* bytes, unsigned long long length, unsigned int time) {
    if (bytes == nullptr) return;
    for (unsigned long long i = 0; i < length; ++i) {
        const unsigned char b = bytes[i];
        midi_realtime_ = 0;
        if (b < 0x80) {
            if (midi_length_ >= 1 && midi_length_ <= SYNTH_MIDI_BUFFER_SIZE - 2) {
                uint64_t position = midi_length_;
                // Example of running status: 90 3C 64 is dispatched at length 3. A following 3E
                // then goes to position 1, making the length 2, and the next 64 brings it to 3
                // again, so a second note-on is dispatched with the kept 90.
                const unsigned char status = midi_buffer_[0];
                // Running status: a complete channel message keeps its status byte and a new
                // message of the same status begins.
                if (status >= 0x80 && status < 0xF0 && midi_length_ >= midi_expected_) position = 1;
                midi_buffer_[position] = b;
                midi_length_ = position + 1;
                if (midi_length_ == midi_expected_) dispatch(time);
            }
        } else if (b >= 0xF8) {
            // Real-time bytes act at once and leave the message around them intact.
            midi_realtime_ = b;
            // With midi_realtime_ set, dispatch ignores the buffer, so a clock tick may arrive
            // between the two data bytes of a note-on without disturbing it.
            dispatch(time);
            midi_realtime_ = 0;
        } else if (b == 0xF7 && midi_length_ >= 1 && midi_length_ < SYNTH_MIDI_BUFFER_SIZE && midi_buffer_[0] == 0xF0) {
            midi_buffer_[midi_length_] = 0xF7;
            ++midi_length_;
            dispatch(time);
            // The message is finished: data bytes after it have no status, and a second F7
            // must not hand the same message on again.
            midi_length_ = 0;
            midi_expected_ = 0;
        } else {
            // A new status byte abandons whatever was unfinished in the buffer.
            midi_buffer_[0] = b;
            midi_length_ = 1;
            midi_expected_ = midi_msg_size(b);
            // A message of size 1 has no data byte that could trigger its dispatch later, so it
            // goes out here.
            if (midi_expected_ == 1) dispatch(time);
        }
    }
}

void synth_poly::dispatch(unsigned int time) {
    if (midi_realtime_ == 0 && midi_length_ >= 1 && midi_buffer_[0] == 0xF0) {
        // Only universal messages (7E or 7F) are passed on; other system-exclusive messages end
        // here. The length handed over leaves out F0 and F7, hence the minus 2.
        if (midi_length_ > 2 && (midi_buffer_[1] == 0x7E || midi_buffer_[1] == 0x7F))
            process_universal_sysex(midi_buffer_ + 1, midi_length_ - 2, time);
        return;
    }
    midi_msg_t message{0, 0, 0};
    if (midi_realtime_ != 0) {
        message.status = midi_realtime_;
    } else {
        message.status = midi_buffer_[0];
        const uint64_t size = midi_msg_size(message.status);
        // Data bytes are copied only if the message has them. Otherwise they stay 0, and leftovers
        // of an earlier message in the buffer are not picked up.
        if (size >= 2 && midi_length_ >= 2) message.data1 = midi_buffer_[1];
        if (size >= 3 && midi_length_ >= 3) message.data2 = midi_buffer_[2];
    }
    process_midi_msg(message, time);
}

void synth_poly::process_midi_msg(midi_msg_t message, unsigned int time) {
    const unsigned char status = message.status;
    // Masking to 7 bits keeps notes and values within 0..127 for direct callers too.
    const unsigned char d1 = message.data1 & 0x7F;
    const unsigned char d2 = message.data2 & 0x7F;

    if (status >= 0x80 && status < 0xF0) {
        const unsigned char n = status & 0x0F;
        // The channel filter applies to channel messages only; clock and transport messages pass
        // regardless. A mapping channel of 16 or more accepts all channels, and MPE switches the
        // filter off because its notes are spread over several channels.
        if (!mpe && mapping_.channel < SYNTH_MIDI_CHANNELS && n != mapping_.channel) return;
        switch (status & 0xF0) {
        case 0x80:
            on_noteoff(d1, d2, time, n);
            break;
        case 0x90:
            // By MIDI convention a note-on with velocity 0 is a note-off.
            if (d2 > 0)
                on_noteon(d1, d2, time, n);
            else
                on_noteoff(d1, d2, time, n);
            break;
        case 0xA0:
            poly_pressure(d1, d2, time, n);
            break;
        case 0xB0:
            control_change(d1, d2, time, n);
            break;
        case 0xC0:
            if (!(mpe && n != 0) && on_program_change) on_program_change(d1);
            break;
        case 0xD0:
            // Channel pressure is given a controller number of its own, so it passes through the
            // same mapping as real controllers.
            control_change(SYNTH_MAPPING_CC_PRESSURE, d1, time, n);
            break;
        case 0xE0: {
            // The 14-bit value is centred on 8192: bytes 00 40 give 0, 7F 7F give 8191 and so
            // about 1, and 00 00 give just under -1, which the next line clamps.
            float b = float(int((unsigned(d2) << 7) | d1) - 8192) * kBendScale;
            b = b < -1.0f ? -1.0f : (b > 1.0f ? 1.0f : b);
            channels_[n].bend = b;
            const size_t count = addressed_voices();
            for (size_t v = 0; v < count; ++v)
                if (!mpe || voice_channels_[v] == n) inputs_[v].bend = b;
            break;
        }
        }
        return;
    }

    switch (status) {
    case 0xF8:
        clock_tick(time);
        break;
    case 0xFA:
    case 0xFB:
    case 0xFC:
        // Start, continue and stop restart the clock position and the voices' sync origin.
        clock_restart_ = 1;
        ++clock_restarts_;
        break;
    default:
        break;
    }
}

// The first match wins and ends the search, in this order: MPE slide and pressure, expression, the
// four modulation controls, volume, hold pedal, channel mode messages, registered parameters. A
// controller number assigned in the mapping therefore loses its standard meaning; if 120 is mapped
// to a modulation control, it no longer silences the voices.
void synth_poly::control_change(unsigned char controller, unsigned char value, unsigned int time,
                                unsigned char channel) {
    if (mpe && (controller == 74 || controller == SYNTH_MAPPING_CC_PRESSURE)) {
        // MPE slide and pressure go where the mapping sends them.
        const int32_t destination = controller == 74 ? mapping_.mpeSlide : mapping_.mpePressure;
        // Destinations 2..5 stand for controls 0..3, so 4 reaches control 2, while 1 means
        // expression. Other values discard the message, which is not offered to the ordinary
        // mapping either.
        if (destination >= 2 && destination <= 5)
            on_mod((unsigned char)(destination - 2), value, time, channel);
        else if (destination == 1)
            on_expression(value, time, channel);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (mapping_.exprCC[i] == controller) {
            on_expression(value, time, channel);
            return;
        }
    }
    for (int k = 0; k < 4; ++k) {
        if (mapping_.ctrlCC[k][0] == controller || mapping_.ctrlCC[k][1] == controller) {
            on_mod((unsigned char)k, value, time, channel);
            return;
        }
    }
    if (mapping_.volumeCC == controller) {
        if (!(mpe && channel != 0)) level = float(value) * kValueScale;
        return;
    }
    if (mapping_.holdPedalCC == controller) {
        // 0..63 means up and 64..127 means down.
        on_hold_pedal(value > 63, time, channel);
        return;
    }
    switch (controller) {
    case 120:
        on_all_sound_off(time, channel);
        return;
    case 121:
        on_reset_all_controllers(time, channel);
        return;
    case 123:
        on_all_notes_off(time, channel);
        return;
    case 126:
        // Notes are ended before the mode request goes out. If polyphonic were already 0,
        // addressed_voices would reach voice 0 only and the other voices would keep their notes.
        on_all_notes_off(time, channel);
        if (on_polyphonic_change) on_polyphonic_change(false);
        return;
    case 127:
        on_all_notes_off(time, channel);
        if (on_polyphonic_change) on_polyphonic_change(true);
        return;
    default:
        break;
    }
    // The MPE configuration message: registered parameter 6 on the first channel.
    if (rpn_.process(controller, value) && channel == 0 && rpn_.parameter_msb == 0 && rpn_.parameter_lsb == 6) {
        on_all_notes_off(time, 0);
        const bool flag = rpn_.value != 0;
        // The callback runs only on a real change, although the notes are ended for a repeated
        // message as well. A value of 0 turns MPE off and any other turns it on.
        if (flag != (mpe != 0)) {
            mpe = flag ? 1 : 0;
            if (on_mpe_change) on_mpe_change(flag);
        }
    }
}

void synth_poly::poly_pressure(unsigned char note, unsigned char value, unsigned int time, unsigned char channel) {
    const float v = float(value) * kValueScale;
    const size_t count = addressed_voices();
    // Finds voices by note number and writes only their inputs. Unlike on_mod it leaves channels_
    // alone, because this pressure belongs to one note and not to the whole channel.
    auto set_control = [&](int k) {
        for (size_t i = 0; i < count; ++i)
            if (voice_notes_[i] == note) inputs_[i].controls[k] = v;
    };
    if (mpe) {
        const int32_t destination = mapping_.mpePressure;
        if (destination >= 2 && destination <= 5) {
            if (channel == 0) set_control(destination - 2);
        } else if (destination == 1) {
            on_poly_expression(note, value, time, channel);
        }
        return;
    }
    // Outside MPE, key pressure follows the assignment made for channel pressure, with expression
    // taking precedence over the modulation controls.
    for (int i = 0; i < 3; ++i) {
        if (mapping_.exprCC[i] == SYNTH_MAPPING_CC_PRESSURE) {
            on_poly_expression(note, value, time, channel);
            return;
        }
    }
    for (int k = 0; k < 4; ++k) {
        if (mapping_.ctrlCC[k][0] == SYNTH_MAPPING_CC_PRESSURE || mapping_.ctrlCC[k][1] == SYNTH_MAPPING_CC_PRESSURE) {
            set_control(k);
            return;
        }
    }
}

void synth_poly::clock_tick(unsigned int time) {
    // The unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFF00 to
    // 0x00000100 is 512 ms. The received flag is needed because the stored time starts at 0, and a
    // first tick at 500 ms would otherwise pass for a continuation.
    if (clock_tick_received_ && time - last_clock_tick_time_ <= kClockGapMs) {
        last_clock_tick_time_ = time;
        clock_position_ += 1.0;
        if (clock_restart_) {
            // The first tick after a start: tick 0 of the bar (counted at the start already).
            clock_restart_ = 0;
            clock_position_ = 0.0;
        }
    } else {
        // The first tick, or the first after a pause: the clock starts again at 0.
        last_clock_tick_time_ = time;
        clock_restart_ = 0;
        clock_position_ = 0.0;
        ++clock_restarts_;
    }
    clock_tick_received_ = 1;
    // Relaxed order is enough, since the flag is read on its own and announces no other data.
    external_clock_.store(1, std::memory_order_relaxed);
}

void synth_poly::process_universal_sysex(const unsigned char* data, unsigned long long length, unsigned int time) {
    if (data == nullptr || length < 4) return;
    // Device number 127 works from both sides: in the message it addresses every device, and as
    // our own setting it accepts every message.
    if (!(data[1] == 127 || data[1] == device_id || device_id == 127)) return;
    // A length of 4 ends before the program byte, which is read from data[4] below.
    if (length == 4 || data[2] != 0x08) return;  // MIDI Tuning Standard only
    const unsigned char sub_id = data[3];
    const unsigned long long program = data[4];
    if (sub_id == 1) {
        if (data[0] != 0x7E || length < kTuningDumpLength || !on_tuning_dump) return;
        char name[kTuningNameChars + 1];
        unsigned i = 0;
        for (; i < kTuningNameChars && data[kTuningDumpName + i] != 0; ++i) name[i] = char(data[kTuningDumpName + i]);
        name[i] = 0;
        // Both pointers are borrowed: the name is on this stack frame and the data belongs to the
        // caller, so a receiver that needs them later must copy them during the call.
        on_tuning_dump(program, name, data + kTuningDumpData);
    } else if (sub_id == 2) {
        if (data[0] != 0x7F || !on_tuning_note_change) return;
        // The length is at least 5 here, so the subtraction cannot wrap; a message that ends with
        // the program byte passes on 0 bytes.
        on_tuning_note_change(program, data + 5, length - 5);
    }
}

// The value is stored for the channel even when no voice matches. In MPE only voices playing on
// that channel take it; otherwise each addressed voice does.
void synth_poly::on_expression(unsigned char value, unsigned int time, unsigned char channel) {
    channel &= 0x0F;
    const float v = float(value) * kValueScale;
    channels_[channel].expression = v;
    const size_t count = addressed_voices();
    for (size_t i = 0; i < count; ++i) {
        if (mpe && voice_channels_[i] != channel) continue;
        inputs_[i].expression = v;
        inputs_[i].expression_received = 1;
        managers_[i].last_expression_time = time;
    }
}

void synth_poly::on_mod(unsigned char control, unsigned char value, unsigned int time, unsigned char channel) {
    // There are four modulation controls, so a larger index would write past the arrays.
    if (control >= 4) return;
    channel &= 0x0F;
    const float v = float(value) * kValueScale;
    channels_[channel].controls[control] = v;
    const size_t count = addressed_voices();
    for (size_t i = 0; i < count; ++i)
        if (!mpe || voice_channels_[i] == channel) inputs_[i].controls[control] = v;
}

void synth_poly::on_poly_expression(unsigned char note, unsigned char value, unsigned int time,
                                    unsigned char channel) {
    if (mpe && channel != 0) return;
    const float v = float(value) * kValueScale;
    const size_t count = addressed_voices();
    for (size_t i = 0; i < count; ++i) {
        if (voice_notes_[i] != note) continue;
        inputs_[i].expression = v;
        inputs_[i].expression_received = 1;
        managers_[i].last_expression_time = time;
    }
}

// Pressing the pedal only marks the voices. Lifting it also releases the notes held back
// meanwhile, after hold has been cleared. In MPE the pedal counts only on the first channel.
void synth_poly::on_hold_pedal(bool down, unsigned int time, unsigned char channel) {
    if (mpe && channel != 0) return;
    hold_pedal_ = down ? 1 : 0;
    const size_t count = addressed_voices();
    for (size_t i = 0; i < count; ++i) {
        inputs_[i].hold = hold_pedal_;
        if (!down) release_pending(i, time);
    }
}

void synth_poly::on_reset_all_controllers(unsigned int time, unsigned char channel) {
    if (mpe && channel != 0) return;
    zero_channels();
    hold_pedal_ = 0;
    const size_t count = addressed_voices();
    for (size_t i = 0; i < count; ++i) {
        synth_input_t& in = inputs_[i];
        for (int k = 0; k < 4; ++k) in.controls[k] = 0.0f;
        in.bend = 0.0f;
        in.hold = 0;
        // Resetting the pedal has to release held-back notes just as lifting it does, or they
        // would go on sounding with no pedal-up to end them.
        release_pending(i, time);
    }
}

// Voices under the hold pedal keep their notes; on_all_sound_off is the variant that ends those
// too.
void synth_poly::on_all_notes_off(unsigned int time, unsigned char channel) {
    if (mpe && channel != 0) return;
    for (size_t c = 0; c < SYNTH_MIDI_CHANNELS; ++c) channel_note_times_[c] = 0;
    const size_t count = addressed_voices();
    for (size_t i = 0; i < count; ++i)
        if (!inputs_[i].hold) clear_input(i);
}

void synth_poly::on_all_sound_off(unsigned int time, unsigned char channel) {
    if (mpe && channel != 0) return;
    for (size_t c = 0; c < SYNTH_MIDI_CHANNELS; ++c) channel_note_times_[c] = 0;
    const size_t count = addressed_voices();
    for (size_t i = 0; i < count; ++i) {
        // Hold is dropped along with the lists, so the pedal counts as up until its next message,
        // even if the player's foot is still on it.
        inputs_[i].hold = 0;
        clear_input(i);
    }
    hold_pedal_ = 0;
}
