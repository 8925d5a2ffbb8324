// Raw MIDI byte streams through the voice manager: message assembly, the channel filter, the
// callbacks, the controller routing and the clock.
#include "poly_fixture.h"

#include "engine/synth_midi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

using Bytes = std::vector<unsigned char>;

// Joins the parts in order into one stream, so a case can put a complete message next to loose
// bytes: the stray F7 case is a whole note change followed by one more F7.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A bulk tuning dump for `program`, from F0 to F7: `between` bytes between them (406 for a
// whole one, fewer to cut it short), `form` 7E (non-real-time) or 7F.
Bytes tuning_dump(unsigned char program, const char* name, size_t between = 406, unsigned char form = 0x7E,
                  unsigned char device = 0x7F) {
    // The name field starts at index 6, right after these six bytes, which is why the name test
    // below patches byte 6 + 4.
    Bytes m = {0xF0, form, device, 0x08, 0x01, program};
    char field[16] = {};
    // strncpy pads a short name with zeros up to 16 bytes but writes no terminator when the name
    // fills the field, as "Sixteen chars ok" does. The loop below therefore copies by the size of
    // the field and does not look for an end.
    std::strncpy(field, name, sizeof field);
    for (char c : field) m.push_back((unsigned char)c);
    // Each note takes three bytes, so the entry of note n starts at 3n in the tuning data. Entry 0
    // is 00 00 05 and entry 127 is 7f 7f 05, the two ends that the expected texts quote.
    for (unsigned n = 0; n < 128; ++n) {
        m.push_back((unsigned char)n);  // semitone = note
        m.push_back((unsigned char)(n & 0x7F));
        m.push_back(0x05);
    }
    m.push_back(0x42);  // checksum, not checked
    // F0 is not counted in `between`, hence the + 1. A full message is 6 + 16 + 384 + 1 = 407
    // bytes, so the default 406 leaves it whole and 405 drops the checksum, one byte short of a
    // valid dump.
    m.resize(between + 1);
    m.push_back(0xF7);
    return m;
}

// A single-note tuning change: the count byte (when given) and the entries.
Bytes note_change(unsigned char program, Bytes tail, unsigned char form = 0x7F) {
    // The length in the expected "notes" texts counts just the tail: an empty tail gives len 0,
    // and a count byte with one four-byte entry gives len 5.
    return cat({{0xF0, form, 0x7F, 0x08, 0x02, program}, tail, {0xF7}});
}

// One stream, the settings in force before it arrives, and the state it must leave. The settings
// come last with defaults, so a row names them only up to the last one it changes.
struct StreamCase {
    const char* name;
    Bytes bytes;
    std::string expected;  // callbacks; held notes; whether MIDI clock drives the clock
    // Counted from 0, like the low half of a status byte: 3 accepts 0x93 and rejects 0x94.
    unsigned char channel = SYNTH_MAPPING_CHANNEL_ALL;
    // The mode before the stream starts. The configuration cases depend on it, since the "mpe"
    // callback is expected only when the message really changes the mode.
    unsigned char mpe = 0;
    // With 127 a dump addressed to device 5 is accepted; with 2 the same dump is dropped and one
    // addressed to device 2 gets through.
    unsigned char device_id = 127;
};

// Flattens the outcome into one string, so that an unexpected callback or a note left over fails a
// case just as a missing one does. With nothing logged the text starts with a space, as in " |
// held", and the expected strings must match that spacing exactly.
std::string summary(const PolyRig& rig) {
    std::string s = rig.log_text() + " | held";
    for (int n : rig.held()) s += " " + std::to_string(n);
    if (rig.poly->is_using_external_clock()) s += " | ext";
    return s;
}

// Most rows leave a trace only if the parser goes wrong, so " | held" alone means that nothing
// happened. In the reset case the pedal goes down, 60 is struck and released by velocity 0 but
// stays held by the pedal, 62 is struck, and controller 121 then frees 60 while 62, whose key is
// still down, remains. In the last parameter case 0x65 0x01 moves the selection away from 0/6
// before the data entry arrives, so 0x0F must not turn MPE on.
const StreamCase kStreams[] = {
    {"running status", {0x90, 0x3C, 0x64, 0x3E, 0x64}, " | held 60 62"},
    {"running status note-offs", {0x90, 0x3C, 0x64, 0x3E, 0x64, 0x80, 0x3C, 0x00, 0x3E, 0x00}, " | held"},
    {"velocity 0 is a note-off", {0x90, 0x3C, 0x64, 0x3C, 0x00}, " | held"},
    {"clock tick inside a note-on", {0x90, 0x3C, 0xF8, 0x64, 0xF8}, " | held 60 | ext"},
    {"active sensing inside running status", {0x90, 0x3C, 0x64, 0xFE, 0x3E, 0x64}, " | held 60 62"},
    {"data bytes without a status", {0x3C, 0x64, 0x3E}, " | held"},
    {"a message cut by a new status is dropped", {0x90, 0x3C, 0x90, 0x3E, 0x64}, " | held 62"},
    {"system-exclusive cut by a note", {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x90, 0x3C, 0x64}, " | held 60"},
    {"data after a finished system-exclusive", {0xF0, 0x7D, 0x01, 0xF7, 0x3C, 0x64, 0xF7}, " | held"},
    {"a stray F7 does not repeat a message", cat({note_change(1, {0x00}), {0xF7}}), "notes 1 len 1: 00 | held"},
    {"a lone F7", {0xF7, 0x3C, 0xF7}, " | held"},
    {"tune request and undefined status", {0xF6, 0xF4, 0xF5, 0xF9, 0xFD, 0x90, 0x3C, 0x64}, " | held 60"},
    {"song position and song select", {0xF2, 0x10, 0x20, 0xF3, 0x05, 0xF1, 0x01}, " | held"},
    // Channel filter.
    {"channel 3 ignores channel 4", {0x94, 0x3C, 0x64}, " | held", 3},
    {"channel 3 takes channel 3", {0x93, 0x3C, 0x64}, " | held 60", 3},
    {"channel 3 lets clock through", {0xF8}, " | held | ext", 3},
    {"channel 15 takes only the 16th channel", {0x9F, 0x3C, 0x64, 0x90, 0x3E, 0x64}, " | held 60", 15},
    {"channel 16 takes every channel", {0x95, 0x3C, 0x64, 0x9A, 0x3E, 0x64}, " | held 60 62"},
    {"MPE takes every channel", {0x94, 0x3C, 0x64, 0x9A, 0x3E, 0x64}, " | held 60 62", 3, 1},
    {"a note-off on a filtered channel", {0x93, 0x3C, 0x64, 0x84, 0x3C, 0x00}, " | held 60", 3},
    // Program change.
    {"program change", {0xC0, 0x05, 0x07}, "prog 5; prog 7 | held"},
    {"program change on the wrong channel", {0xC1, 0x05}, " | held", 3},
    {"program change in MPE: first channel only", {0xC2, 0x05, 0xC0, 0x09}, "prog 9 | held", 16, 1},
    {"program change cut short", {0xC0, 0xB0}, " | held"},
    // Mode messages.
    {"mono on after all notes off", {0x90, 0x3C, 0x64, 0xB0, 0x7E, 0x00}, "poly 0 | held"},
    {"poly on after all notes off", {0x90, 0x3C, 0x64, 0xB0, 0x7F, 0x00}, "poly 1 | held"},
    {"all notes off keeps pedal-held notes", {0xB0, 0x40, 0x7F, 0x90, 0x3C, 0x64, 0xB0, 0x7B, 0x00}, " | held 60"},
    {"all sound off ends them", {0xB0, 0x40, 0x7F, 0x90, 0x3C, 0x64, 0xB0, 0x78, 0x00}, " | held"},
    {"reset all controllers releases pedal-held notes",
     {0xB0, 0x40, 0x7F, 0x90, 0x3C, 0x64, 0x3C, 0x00, 0x3E, 0x64, 0xB0, 0x79, 0x00},
     " | held 62"},
    {"all notes off from a member channel in MPE", {0x92, 0x3C, 0x64, 0xB2, 0x7B, 0x00}, " | held 60", 16, 1},
    // MPE configuration message: registered parameter 0/6 on the first channel.
    {"MPE configuration turns MPE on", {0x90, 0x3C, 0x64, 0xB0, 0x65, 0x00, 0x64, 0x06, 0x06, 0x0F}, "mpe 1 | held"},
    {"MPE configuration with value 0 turns it off", {0xB0, 0x65, 0x00, 0x64, 0x06, 0x06, 0x00}, "mpe 0 | held", 16, 1},
    {"MPE configuration on another channel", {0xB1, 0x65, 0x00, 0x64, 0x06, 0x06, 0x0F}, " | held"},
    {"MPE configuration that changes nothing", {0xB0, 0x65, 0x00, 0x64, 0x06, 0x06, 0x0F}, " | held", 16, 1},
    {"the null parameter", {0xB0, 0x65, 0x7F, 0x64, 0x7F, 0x06, 0x0F}, " | held"},
    {"data entry without a parameter", {0xB0, 0x06, 0x0F}, " | held"},
    {"another registered parameter", {0xB0, 0x65, 0x00, 0x64, 0x00, 0x06, 0x0C}, " | held"},
    {"a parameter select resets the value", {0xB0, 0x65, 0x00, 0x64, 0x06, 0x65, 0x01, 0x06, 0x0F}, " | held"},
    // Bulk tuning dumps.
    {"bulk dump", tuning_dump(3, "Just"), "dump 3 'Just' 00 00 05 .. 7f 7f 05 | held"},
    {"bulk dump with a 16-character name", tuning_dump(0, "Sixteen chars ok"),
     "dump 0 'Sixteen chars ok' 00 00 05 .. 7f 7f 05 | held"},
    {"bulk dump one byte short", tuning_dump(3, "Just", 405), " | held"},
    {"bulk dump in the real-time form", tuning_dump(3, "Just", 406, 0x7F), " | held"},
    {"bulk dump for another device", tuning_dump(3, "Just", 406, 0x7E, 0x05), " | held", 16, 0, 2},
    {"bulk dump for this device", tuning_dump(3, "Just", 406, 0x7E, 0x02), "dump 3 'Just' 00 00 05 .. 7f 7f 05 | held",
     16, 0, 2},
    {"bulk dump while every device is accepted", tuning_dump(3, "Just", 406, 0x7E, 0x05),
     "dump 3 'Just' 00 00 05 .. 7f 7f 05 | held"},
    // Single-note changes.
    {"note change without a count byte", note_change(3, {}), "notes 3 len 0 | held"},
    {"note change with 0 entries", note_change(3, {0x00}), "notes 3 len 1: 00 | held"},
    {"note change with 1 entry", note_change(3, {0x01, 0x3C, 0x3D, 0x10, 0x20}), "notes 3 len 5: 01 3c 3d 10 20 | held"},
    {"note change with 3 entries",
     note_change(5, {0x03, 0x3C, 0x3D, 0x10, 0x20, 0x3E, 0x3E, 0x00, 0x00, 0x40, 0x7F, 0x7F, 0x7F}),
     "notes 5 len 13: 03 3c 3d 10 20 3e 3e 00 00 40 7f 7f 7f | held"},
    {"note change in the non-real-time form", note_change(3, {0x01, 0x3C, 0x3D, 0x10, 0x20}, 0x7E), " | held"},
    {"clock tick inside a note change", {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x01, 0xF8, 0x01, 0x3C, 0xF8, 0x3D, 0x10, 0x20, 0xF7},
     "notes 1 len 5: 01 3c 3d 10 20 | held | ext"},
    {"tuning message of 4 bytes", {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0xF7}, " | held"},
    {"universal message that is not tuning", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0x00, 0xF7}, " | held"},
    {"other tuning sub-identifier", {0xF0, 0x7E, 0x7F, 0x08, 0x03, 0x00, 0xF7}, " | held"},
    {"empty system-exclusive", {0xF0, 0xF7, 0xF0, 0x7E, 0xF7}, " | held"},
};

// Gives each row a fresh rig, because running status, a selected parameter or a held pedal would
// otherwise leak into the next row. The settings are in place before the block at time 0, and the
// whole stream arrives in one call at time 1.
TEST(MidiStream, ByteStreamsBecomeNotesAndCallbacks) {
    for (const StreamCase& c : kStreams) {
        SCOPED_TRACE(c.name);
        PolyRig rig;
        rig.mapping.channel = c.channel;
        rig.poly->mpe = c.mpe;
        rig.poly->device_id = c.device_id;
        rig.block(0);
        rig.feed(c.bytes, 1);
        EXPECT_EQ(summary(rig), c.expected);
    }
}

// Runs the same table with the same expected results, but with a call for every byte. Running
// status, half-finished messages and system-exclusive data must therefore live in the voice
// manager between calls and not in locals of process_midi.
TEST(MidiStream, MessagesSplitAcrossCallsAndSingleBytes) {
    for (const StreamCase& c : kStreams) {
        SCOPED_TRACE(c.name);
        PolyRig rig;
        rig.mapping.channel = c.channel;
        rig.poly->mpe = c.mpe;
        rig.poly->device_id = c.device_id;
        rig.block(0);
        // Goes straight to process_midi with a length of 1, at the same time 1 that the
        // whole-stream test uses.
        for (unsigned char b : c.bytes) rig.poly->process_midi(&b, 1, 1);
        EXPECT_EQ(summary(rig), c.expected);
    }
}

// Checks both ways a message can outgrow the buffer, with an F7 at its end and without one, and
// that ordinary messages still work after each.
TEST(MidiStream, OversizedSystemExclusiveIsCutAtTheBufferAndParsingGoesOn) {
    PolyRig rig;
    rig.block(0);
    // A note change for program 4 whose count byte is 0. The callback still reports every byte
    // kept, so the length it passes comes from the message and not from the count.
    Bytes big = {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x04, 0x00};
    big.resize(20000, 0x11);
    big.push_back(0xF7);
    rig.feed(big, 1);
    // 8190 data bytes are kept: 8185 of them from the count byte on.
    EXPECT_EQ(rig.log_text(), "notes 4 len 8185: 00 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11");
    // Emptied so that the next summary shows only what the following messages cause.
    rig.log.clear();
    rig.feed({0x90, 0x3C, 0x64, 0xC0, 0x01}, 2);
    EXPECT_EQ(summary(rig), "prog 1 | held 60");

    // A system-exclusive message that never ends is overwritten by the next status.
    Bytes endless = {0xF0, 0x7E};
    // Without an F7 there is nothing to deliver. The note-off that follows must still be
    // recognised, and it releases the 60 struck above, which is why the held list ends up empty.
    endless.resize(30000, 0x22);
    rig.feed(endless, 3);
    rig.feed({0x80, 0x3C, 0x00}, 4);
    EXPECT_EQ(rig.held(), std::vector<int>{});
}

// Replaces the rig's logging callback to see the name and data pointers themselves. The name is
// copied inside the callback, while for the data only the pointer is kept; it is read after feed
// has returned and before any more bytes are sent.
TEST(MidiStream, TuningDumpNameStopsAtTheFirstZeroAndIsAlwaysTerminated) {
    PolyRig rig;
    std::string name;
    const unsigned char* data = nullptr;
    rig.poly->on_tuning_dump = [&](unsigned long long, const char* n, const unsigned char* d) {
        name = n;
        data = d;
    };
    rig.block(0);
    Bytes dump = tuning_dump(2, "ABCDEFGHIJKLMNOP");
    // Overwrites the E, the fifth character. The letters after it stay in the message but must not
    // appear in the name.
    dump[6 + 4] = 0;  // a zero inside the name field
    rig.feed(dump, 1);
    EXPECT_EQ(name, "ABCD");
    ASSERT_NE(data, nullptr);
    // The zero in the name must not shift the tuning data: 3 * 60 is the semitone byte of note 60,
    // and 383 = 3 * 127 + 2 is the last byte of the last entry.
    EXPECT_EQ(data[3 * 60], 60);
    EXPECT_EQ(data[383], 0x05);
}

// Controller routing: which value of which voice a message sets.
enum Field { kExpression, kControlA, kControlB, kControlC, kControlD, kBend, kHold, kLevel };

// A controller message, the one value it should reach and the note whose voice is inspected. Rows
// that expect 0 on another note or field check that the value does not spill over.
struct RoutingCase {
    const char* name;
    Bytes bytes;  // after the notes of the case have been struck
    int note;     // the voice holding this note is read
    Field field;
    float expected;
    // Also decides how the notes are struck: both on the first channel when 0, each on a member
    // channel of its own when 1.
    unsigned char mpe = 0;
    // Edits the controller mapping before the first block; null keeps the rig's mapping.
    std::function<void(synth_mapping_t&)> mapping = nullptr;
};

// Scales a 7-bit value by roughly 1/127, so 64 becomes about 0.504 and not one half. The results
// are compared for equality, so the factor and the single-precision product have to agree with the
// engine's to the last bit.
constexpr float v(int x) { return float(x) * 0.007874016f; }

// Bend data comes low seven bits first and is centred on 8192. For 0x00 0x60 that is 0x60 * 128 =
// 12288, or 4096 above the centre; the top, 16383, is 8191 above it and gives 1. The bottom is
// 8192 below, which would scale to slightly less than -1 and so needs the clamp. Where one message
// sends two controllers by running status, as for control D, the later value, 38, must win.
const RoutingCase kRouting[] = {
    {"expression controller 2", {0xB0, 0x02, 0x64}, 60, kExpression, v(100)},
    {"expression controller 11", {0xB0, 0x0B, 0x40}, 60, kExpression, v(64)},
    {"modulation wheel is control A", {0xB0, 0x01, 0x20}, 60, kControlA, v(32)},
    {"controller 75 is control B", {0xB0, 0x4B, 0x21}, 60, kControlB, v(33)},
    {"controller 74 is control B too", {0xB0, 0x4A, 0x22}, 60, kControlB, v(34)},
    {"controller 76 is control C", {0xB0, 0x4C, 0x23}, 60, kControlC, v(35)},
    {"channel pressure is control C", {0xD0, 0x24}, 60, kControlC, v(36)},
    {"controllers 12 and 84 are control D", {0xB0, 0x0C, 0x25, 0x54, 0x26}, 60, kControlD, v(38)},
    {"volume controller sets the level", {0xB0, 0x07, 0x40}, 60, kLevel, v(64)},
    {"hold pedal down at 64", {0xB0, 0x40, 0x40}, 60, kHold, 1},
    {"hold pedal up at 63", {0xB0, 0x40, 0x7F, 0x40, 0x3F}, 60, kHold, 0},
    {"reset all controllers zeroes controls and bend, keeps expression",
     {0xB0, 0x02, 0x50, 0x01, 0x50, 0xE0, 0x7F, 0x7F, 0xB0, 0x79, 0x00}, 60, kExpression, v(80)},
    {"reset all controllers zeroes control A", {0xB0, 0x01, 0x50, 0x79, 0x00}, 60, kControlA, 0},
    {"the first match wins: expression over hold pedal", {0xB0, 0x02, 0x7F}, 60, kHold, 0, 0,
     [](synth_mapping_t& m) { m.holdPedalCC = 2; }},
    {"... and the expression is set", {0xB0, 0x02, 0x7F}, 60, kExpression, 1, 0,
     [](synth_mapping_t& m) { m.holdPedalCC = 2; }},
    {"pressure as expression comes before control C", {0xD0, 0x30}, 60, kExpression, v(48), 0,
     [](synth_mapping_t& m) { m.exprCC[2] = SYNTH_MAPPING_CC_PRESSURE; }},
    {"a controller mapped to none", {0xB0, 0x01, 0x30}, 60, kControlA, 0, 0,
     [](synth_mapping_t& m) { m.ctrlCC[0][0] = SYNTH_MAPPING_CC_NONE; }},
    {"controller values reach notes struck later", {0xB0, 0x01, 0x40, 0x90, 0x40, 0x64}, 64, kControlA, v(64)},
    // Polyphonic pressure.
    {"poly pressure goes to the pressure control of its note", {0xA0, 0x3C, 0x40}, 60, kControlC, v(64)},
    {"... and not to other notes", {0xA0, 0x3C, 0x40}, 62, kControlC, 0},
    {"poly pressure as expression", {0xA0, 0x3E, 0x41}, 62, kExpression, v(65), 0,
     [](synth_mapping_t& m) { m.exprCC[0] = SYNTH_MAPPING_CC_PRESSURE; }},
    {"poly pressure without a pressure control", {0xA0, 0x3C, 0x40}, 60, kControlC, 0, 0,
     [](synth_mapping_t& m) { m.ctrlCC[2][1] = SYNTH_MAPPING_CC_NONE; }},
    // Pitch bend extremes.
    {"bend centre", {0xE0, 0x00, 0x40}, 60, kBend, 0},
    {"bend top is exactly 1", {0xE0, 0x7F, 0x7F}, 60, kBend, 1},
    {"bend bottom is held to -1", {0xE0, 0x00, 0x00}, 60, kBend, -1},
    {"bend half way up", {0xE0, 0x00, 0x60}, 60, kBend, 4096 * 0.00012208521f},
    // MPE: notes 60 on the second channel and 62 on the third.
    {"MPE slide goes to control B of its channel", {0xB2, 0x4A, 0x40}, 62, kControlB, v(64), 1},
    {"... not to another channel's note", {0xB2, 0x4A, 0x40}, 60, kControlB, 0, 1},
    {"MPE pressure goes to the expression of its channel", {0xD2, 0x50}, 62, kExpression, v(80), 1},
    {"... not to another channel's note", {0xD2, 0x50}, 60, kExpression, 0, 1},
    {"MPE pressure to nowhere", {0xD2, 0x50}, 62, kControlC, 0, 1, [](synth_mapping_t& m) { m.mpePressure = 0; }},
    {"MPE pressure to control D", {0xD2, 0x50}, 62, kControlD, v(80), 1,
     [](synth_mapping_t& m) { m.mpePressure = 5; }},
    {"MPE destination out of range", {0xD2, 0x50}, 62, kControlA, 0, 1,
     [](synth_mapping_t& m) { m.mpePressure = 99; }},
    {"MPE bend of its channel", {0xE2, 0x7F, 0x7F}, 62, kBend, 1, 1},
    {"... not another channel's", {0xE2, 0x7F, 0x7F}, 60, kBend, 0, 1},
    {"MPE control A of its channel", {0xB2, 0x01, 0x30}, 62, kControlA, v(48), 1},
    {"MPE volume from a member channel is ignored", {0xB2, 0x07, 0x30}, 62, kLevel, 1, 1},
    {"MPE volume from the first channel", {0xB0, 0x07, 0x30}, 62, kLevel, v(48), 1},
    {"MPE hold pedal from a member channel is ignored", {0xB2, 0x40, 0x7F}, 62, kHold, 0, 1},
    {"MPE hold pedal from the first channel", {0xB0, 0x40, 0x7F}, 62, kHold, 1, 1},
    {"MPE poly pressure to a control: first channel only", {0xA2, 0x3E, 0x40}, 62, kControlB, 0, 1,
     [](synth_mapping_t& m) { m.mpePressure = 3; }},
    {"MPE poly pressure to a control on the first channel", {0xA0, 0x3E, 0x40}, 62, kControlB, v(64), 1,
     [](synth_mapping_t& m) { m.mpePressure = 3; }},
    {"MPE poly expression on a member channel is ignored", {0xA2, 0x3E, 0x40}, 62, kExpression, 0, 1},
    {"MPE poly expression on the first channel", {0xA0, 0x3E, 0x40}, 62, kExpression, v(64), 1},
};

float read(const PolyRig& rig, int note, Field field) {
    // The level belongs to the whole voice manager, so it needs no voice and can be read even if
    // the note is not held.
    if (field == kLevel) return rig.poly->level;
    const int voice = rig.voice_of(note);
    // An EXPECT does not leave the function, so a missing note is recorded as a failure and voice
    // 0 is read instead; without that fallback, -1 would become a huge index.
    EXPECT_GE(voice, 0) << "no voice holds " << note;
    const synth_input_t& in = rig.poly->input(size_t(voice < 0 ? 0 : voice));
    switch (field) {
    case kExpression: return in.expression;
    case kControlA: return in.controls[0];
    case kControlB: return in.controls[1];
    case kControlC: return in.controls[2];
    case kControlD: return in.controls[3];
    case kBend: return in.bend;
    case kHold: return in.hold;
    // Lies outside the range of every real value, so a field without a case here cannot pass by
    // accident.
    default: return -99;
    }
}

// Strikes 60 and 62 at time 1 and sends the row's message at time 2. The gap lets the expression
// time at the end show that the controller, and not the note-on, set it.
TEST(MidiStream, ControllersReachTheRightVoicesAndValues) {
    for (const RoutingCase& c : kRouting) {
        SCOPED_TRACE(c.name);
        PolyRig rig;
        if (c.mapping) c.mapping(rig.mapping);
        rig.poly->mpe = c.mpe;
        rig.block(0);
        if (c.mpe)
            rig.feed({0x91, 0x3C, 0x64, 0x92, 0x3E, 0x64}, 1);
        else
            rig.feed({0x90, 0x3C, 0x64, 0x3E, 0x64}, 1);
        rig.feed(c.bytes, 2);
        EXPECT_EQ(read(rig, c.note, c.field), c.expected);
        // Rows that expect 0 are skipped because there the expression must not have arrived at
        // all, so no flag or time can be demanded of them.
        if (c.field == kExpression && c.expected != 0) {
            EXPECT_EQ(rig.poly->input(size_t(rig.voice_of(c.note))).expression_received, 1);
            EXPECT_EQ(rig.poly->manager(size_t(rig.voice_of(c.note))).last_expression_time, 2u);
        }
    }
}

// One stream by running status: notes 60 and 64, modulation 64, bend to the top, then pressure 32
// for note 64. Both notes pile up in voice 0, and since 64 was struck last it is the current note
// that the pressure has to match.
TEST(MidiStream, MonophonicModeRoutesEverythingToVoiceZero) {
    PolyRig rig;
    rig.poly->polyphonic = 0;
    rig.block(0);
    rig.feed({0x90, 0x3C, 0x64, 0x40, 0x64, 0xB0, 0x01, 0x40, 0xE0, 0x7F, 0x7F, 0xA0, 0x40, 0x20}, 1);
    const synth_input_t& in = rig.poly->input(0);
    EXPECT_EQ(in.held.count, 2);
    EXPECT_EQ(in.controls[0], v(64));
    EXPECT_EQ(in.bend, 1.0f);
    EXPECT_EQ(in.controls[2], v(32));  // poly pressure of the voice's current note
    // The other voices must stay untouched, by notes as well as by controllers.
    for (size_t vo = 1; vo < SYNTH_POLY_VOICES; ++vo) {
        EXPECT_EQ(rig.poly->input(vo).held.count, 0);
        EXPECT_EQ(rig.poly->input(vo).controls[0], 0.0f);
    }
}

// Clock: ticks, gaps, start/continue/stop, the internal clock.
struct ClockEvent {
    // In milliseconds, matched against the block counter of the test loop.
    unsigned time;
    Bytes bytes;
};

// A timeline of clock messages and the clock state expected once block `end` has run.
struct ClockCase {
    const char* name;
    std::vector<ClockEvent> events;
    unsigned end;       // the last block
    // Counted in MIDI clock ticks, 24 to a quarter note: 120 BPM is two quarters a second, so 48
    // ticks a second or 0.048 per millisecond.
    double position;    // clock position after it
    bool external;
    // The first tick ever received counts as one restart, and each start, continue or stop adds
    // another. The internal clock taking over adds none.
    uint32_t restarts;  // clock restarts counted
    // 1024 drops out of larger values: 1084 plays as 60 BPM and 1024 as 0.
    uint32_t tempo = 120;
};

// The first tick after a restart is position 0, so ticks at 100, 120, 140 and 160 end at 3. The
// internal clock steps in 1000 ms after the last tick and goes on from the position reached: with
// the last tick at 140 it starts at 1140 from 2, and 500 ms later stands at 2 + 24 = 26. In the
// stop case the last tick is at 120, but the stop has set the position back, so the 500 ms up to
// 1620 count from 0 and give 24.
const ClockCase kClock[] = {
    {"ticks 20 ms apart advance by one", {{100, {0xF8}}, {120, {0xF8}}, {140, {0xF8}}, {160, {0xF8}}}, 170, 3, true, 1},
    {"start, then the next tick is 0",
     {{100, {0xF8}}, {120, {0xF8}}, {140, {0xF8}}, {150, {0xFA}}, {160, {0xF8}}, {180, {0xF8}}},
     190, 1, true, 2},
    {"start and tick in the same block",
     {{100, {0xF8}}, {120, {0xF8}}, {140, {0xF8}}, {160, {0xFA, 0xF8}}, {180, {0xF8}}},
     190, 1, true, 2},
    {"continue and stop restart as well",
     {{100, {0xF8}}, {120, {0xF8}}, {130, {0xFC}}, {140, {0xF8}}, {150, {0xFB}}, {160, {0xF8}}, {180, {0xF8}}},
     185, 1, true, 3},
    {"a tick after a 1.5 s pause restarts at 0", {{100, {0xF8}}, {120, {0xF8}}, {1620, {0xF8}}, {1640, {0xF8}}}, 1650,
     1, true, 2},
    {"the internal clock runs from the start", {}, 1000, 48, false, 0},
    {"the internal clock takes over a second after the last tick",
     {{100, {0xF8}}, {120, {0xF8}}, {140, {0xF8}}},
     1640, 2 + 500 * 0.048, false, 1},
    {"a stop with no ticks after it", {{100, {0xF8}}, {120, {0xF8}}, {130, {0xFC}}}, 1620, 0.048 * 500, false, 2},
    {"tempo 0 stands the internal clock still", {}, 1000, 0, false, 0, 0},
    {"tempo 1024 is tempo 0", {}, 1000, 0, false, 0, 1024},
    {"tempo 1084 is 60 BPM", {}, 1000, 24, false, 0, 1084},
};

// Runs a block for every millisecond, since both the internal clock and the one-second timeout
// advance with block time.
TEST(MidiStream, ClockFollowsTicksAndFallsBackToTheInternalClock) {
    for (const ClockCase& c : kClock) {
        SCOPED_TRACE(c.name);
        PolyRig rig;
        rig.poly->tempo = c.tempo;
        // Walks the events once, so they must be sorted by time and lie no later than `end`. An
        // event out of order would never match `t` and would hold back all those behind it.
        size_t next = 0;
        for (unsigned t = 0; t <= c.end; ++t) {
            while (next < c.events.size() && c.events[next].time == t) rig.feed(c.events[next++].bytes, t);
            // Comes after the events of the same millisecond, so a block already sees the ticks
            // stamped with its own time.
            rig.block(t);
        }
        EXPECT_NEAR(rig.poly->clock_position(), c.position, 1e-3);
        EXPECT_EQ(rig.poly->is_using_external_clock(), c.external);
        EXPECT_EQ(rig.poly->clock_restarts(), c.restarts);
        // Voices get the position rounded down to whole ticks. The small addition keeps a computed
        // value such as 2 + 500 * 0.048 from landing just under 26 and being floored to 25.
        EXPECT_EQ(rig.poly->block_input(0).clock_ticks, int32_t(std::floor(c.position + 1e-9)));
    }
}

}  // namespace
