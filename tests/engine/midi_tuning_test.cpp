/*
 * Checks how MIDI tuning messages alter a per-note tuning table and how long each MIDI message is
 * by its first byte. The tuning tests start from the identity table, apply raw payload bytes and
 * compare semitones and 14-bit fractions. The size test walks ranges that together cover all 256
 * byte values.
 */
#include "engine/synth_midi.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(MidiTuning, BulkDumpSetsEveryNoteExceptNoChangeEntries) {
    std::vector<unsigned char> data(MIDI_TUNING_DUMP_BYTES);
    for (unsigned n = 0; n < 128; ++n) {
        data[3 * n] = (unsigned char)((n + 1) & 0x7F);
        // The two fraction bytes carry 7 bits each, high part first: (0x40 << 7) | 0x01 = 0x2001.
        data[3 * n + 1] = 0x40;
        data[3 * n + 2] = 0x01;
    }
    // Note 5 keeps its tuning; note 6 is semitone 127 with another fraction and is set.
    data[15] = 127, data[16] = 0x7F, data[17] = 0x7F;
    data[18] = 127, data[19] = 0x7F, data[20] = 0x7E;
    tuning_table_t t = tuning_table_identity();
    midi_tuning_apply_dump(t, data.data());
    EXPECT_EQ(t.semitones[0], 1);
    EXPECT_EQ(t.fractions[0], 0x2001);
    EXPECT_EQ(t.semitones[127], 0);  // 128 & 0x7F
    EXPECT_EQ(t.semitones[5], 5);
    EXPECT_EQ(t.fractions[5], 0);
    EXPECT_EQ(t.semitones[6], 127);
    EXPECT_EQ(t.fractions[6], 0x3FFE);
}

TEST(MidiTuning, NoteChangesReadOnlyTheEntriesThatAreThere) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;  // from the count byte on
        std::vector<int> changed;          // notes whose tuning changed
    };
    // An entry is four bytes: note, semitone, fraction high, fraction low. The note's top bit is
    // dropped, so 0xC0 retunes note 64.
    const Case cases[] = {
        {"no bytes at all", {}, {}},
        {"count byte only", {0x05}, {}},
        {"one entry", {0x01, 60, 61, 0x10, 0x20}, {60}},
        {"three entries", {0x03, 60, 61, 0, 0, 62, 63, 0, 1, 0xC0, 2, 0, 0}, {60, 62, 64}},
        {"a cut-off entry is not read", {0x02, 60, 61, 0, 0, 62, 63, 0}, {60}},
        {"no-change entry", {0x02, 60, 127, 0x7F, 0x7F, 61, 127, 0x7F, 0x7E}, {61}},
        {"the count is not trusted", {0x7F, 70, 71, 0, 0}, {70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The entries sit at the end of a buffer so that any read past them is caught.
        std::vector<unsigned char> buffer(c.bytes);
        // Changes show only as differences from identity, so an applied entry must not map its
        // note to itself with fraction 0.
        const tuning_table_t before = tuning_table_identity();
        tuning_table_t t = before;
        midi_tuning_apply_note_changes(t, buffer.data(), buffer.size());
        std::vector<int> changed;
        // Notes are gathered in ascending order, so each expected list must be ascending too.
        for (int n = 0; n < 128; ++n)
            if (t.semitones[n] != before.semitones[n] || t.fractions[n] != before.fractions[n]) changed.push_back(n);
        EXPECT_EQ(changed, c.changed);
    }
    // The loop above checks which notes change, not their new values.
    tuning_table_t t = tuning_table_identity();
    const unsigned char entry[5] = {1, 60, 61, 0x10, 0x20};
    midi_tuning_apply_note_changes(t, entry, sizeof entry);
    EXPECT_EQ(t.semitones[60], 61);
    EXPECT_EQ(t.fractions[60], (0x10 << 7) | 0x20);
}

TEST(MidiTuning, MessageSizesByStatus) {
    struct Case {
        // As int, a counter can pass 0xFF and end the loop; an unsigned char would wrap to 0.
        int from, to;
        unsigned char size;
    };
    const Case cases[] = {{0x00, 0x7F, 1}, {0x80, 0xBF, 3}, {0xC0, 0xDF, 2}, {0xE0, 0xEF, 3}, {0xF0, 0xF0, 0},
                          {0xF1, 0xF1, 2}, {0xF2, 0xF2, 3}, {0xF3, 0xF3, 2}, {0xF4, 0xF6, 1}, {0xF7, 0xF7, 0},
                          {0xF8, 0xFF, 1}};
    for (const Case& c : cases)
        for (int s = c.from; s <= c.to; ++s) EXPECT_EQ(midi_msg_size((unsigned char)s), c.size) << s;
}

}  // namespace
