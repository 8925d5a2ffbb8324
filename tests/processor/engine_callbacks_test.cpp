// MIDI that changes the processor's state, as bytes through processBlock: the mono and poly
// controllers, the MPE configuration message, tuning bulk dumps and single-note tuning
// changes (program changes: processor_audio_test.cpp). The audio thread acts on them at once;
// the state follows on the message side.
#include "processor/processor_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using zorna_test::BlockRunner;
using zorna_test::Notifications;
using Bytes = std::vector<unsigned char>;

constexpr size_t kTuningByte = 6, kPolyphonyModeByte = 7;

// One host block with these messages (one MIDI message each) at its start.
void send(BlockRunner& host, const std::vector<Bytes>& messages) {
    for (const Bytes& m : messages) host.midi.addEvent(m.data(), (int)m.size(), 0);
    host.run(480);
}
void send(BlockRunner& host, const Bytes& message) { send(host, std::vector<Bytes>{message}); }

// A bulk dump (non-real-time, every device) of tuning program `program`: every note keeps its
// tuning except those in `changes` (note, semitone, 14-bit fraction).
struct NoteTuning {
    unsigned char note, semitone;
    unsigned fraction;
};
Bytes bulk_dump(unsigned char program, const char* name, const std::vector<NoteTuning>& changes) {
    Bytes m = {0xF0, 0x7E, 0x7F, 0x08, 0x01, program};
    for (size_t i = 0; i < 16; ++i) m.push_back(i < std::strlen(name) ? (unsigned char)name[i] : 0);
    for (unsigned n = 0; n < 128; ++n) {
        unsigned char s = 127, hi = 127, lo = 127;
        for (const auto& c : changes)
            if (c.note == n) s = c.semitone, hi = (unsigned char)(c.fraction >> 7), lo = (unsigned char)(c.fraction & 0x7F);
        m.insert(m.end(), {s, hi, lo});
    }
    m.push_back(0x00);  // checksum, not read
    m.push_back(0xF7);
    return m;
}

// A real-time single-note change of `program` with the given count byte and entries, and
// `trailing` bytes of an incomplete entry.
Bytes note_change(unsigned char program, unsigned char count, const std::vector<NoteTuning>& entries,
                  size_t trailing = 0) {
    Bytes m = {0xF0, 0x7F, 0x7F, 0x08, 0x02, program, count};
    for (const auto& e : entries)
        m.insert(m.end(), {e.note, e.semitone, (unsigned char)(e.fraction >> 7), (unsigned char)(e.fraction & 0x7F)});
    for (size_t i = 0; i < trailing; ++i) m.push_back(0x11);
    m.push_back(0xF7);
    return m;
}

bool same_table(const tuning_table_t& a, const tuning_table_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::unique_ptr<ZornaProcessor> make_processor() {
    auto p = std::make_unique<ZornaProcessor>();
    zorna_test::settle(0);
    return p;
}

// Lets the first block's clock message go by, so that the notifications below are the MIDI's.
void start(ZornaProcessor& p, BlockRunner& host) {
    host.run(480);
    p.serviceAudioThread();
    zorna_test::settle();
}

TEST(MidiVoiceMode, Controllers126And127OverrideTheStatesModeUntilTheEditorSetsIt) {
    auto p = make_processor();
    BlockRunner host(*p, 48000.0, 480);
    start(*p, host);
    Notifications seen(*p);
    ASSERT_FALSE(p->state.polyphonic);

    send(host, Bytes{0xB0, 127, 0});
    EXPECT_EQ(p->midiPolyphonicOverride.load(), 1);
    EXPECT_EQ(p->synth.polyphonic, 1) << "at the next engine block";
    EXPECT_FALSE(p->state.polyphonic) << "the state's own setting stays";
    p->serviceAudioThread();
    EXPECT_EQ(seen.take(), (unsigned)zorna_test::kVoiceMode);

    // The patch's own mode still has the last word.
    p->state.currentPatch.sections[kPolyphonyModeByte] = 2;
    p->publishState();
    host.run(480);
    EXPECT_EQ(p->synth.polyphonic, 0);
    p->state.currentPatch.sections[kPolyphonyModeByte] = 0;
    p->publishState();

    // The editor's setting clears the override, even when it sets what the state holds.
    p->setPolyphonic(false);
    EXPECT_EQ(p->midiPolyphonicOverride.load(), 2);
    host.run(480);
    EXPECT_EQ(p->synth.polyphonic, 0);

    p->setPolyphonic(true);
    host.run(480);
    ASSERT_EQ(p->synth.polyphonic, 1);
    seen.take();
    send(host, Bytes{0xB3, 126, 0});  // any channel
    EXPECT_EQ(p->midiPolyphonicOverride.load(), 0);
    EXPECT_EQ(p->synth.polyphonic, 0);
    p->serviceAudioThread();
    EXPECT_EQ(seen.take(), (unsigned)zorna_test::kVoiceMode);
    EXPECT_EQ(p->undoHistory.position, 1u) << "only the editor's change of the setting is an undo step";
}

TEST(MidiVoiceMode, TheMpeConfigurationMessageSetsTheMpeOverride) {
    auto p = make_processor();
    BlockRunner host(*p, 48000.0, 480);
    start(*p, host);
    Notifications seen(*p);
    auto configure = [&](unsigned char status, unsigned char value) {
        send(host, std::vector<Bytes>{{status, 101, 0}, {status, 100, 6}, {status, 6, value}});
    };

    configure(0xB1, 15);  // the second channel: not the configuration message
    EXPECT_EQ(p->midiMPEOverride.load(), 2);
    EXPECT_EQ(p->synth.mpe, 0);

    configure(0xB0, 15);
    EXPECT_EQ(p->midiMPEOverride.load(), 1);
    EXPECT_EQ(p->synth.mpe, 1);
    EXPECT_FALSE(p->state.mpe);
    p->serviceAudioThread();
    EXPECT_EQ(seen.take(), (unsigned)zorna_test::kVoiceMode);

    configure(0xB0, 0);
    EXPECT_EQ(p->midiMPEOverride.load(), 0);
    EXPECT_EQ(p->synth.mpe, 0);

    p->setMPE(false);
    EXPECT_EQ(p->midiMPEOverride.load(), 2);
    EXPECT_EQ(p->undoHistory.position, 0u) << "the setting did not change";
}

TEST(MidiTuning, ABulkDumpRetunesItsSlotAtOnceAndEntersTheStateWithAnUndoStep) {
    auto p = make_processor();
    p->state.currentPatch.sections[kTuningByte] = 3;  // the patch plays tuning slot 2
    p->publishState();
    BlockRunner host(*p, 48000.0, 480);
    start(*p, host);
    Notifications seen(*p);
    const ZornaTuning_t before = *p->tuning(2);

    send(host, bulk_dump(2, "Just<intonation>", {{60, 61, 0x2000}}));
    // The engine plays the new tuning from the next block...
    const tuning_table_t& playing = *p->synth.tuning_table;
    EXPECT_EQ(playing.semitones[60], 61);
    EXPECT_EQ(playing.fractions[60], 0x2000);
    tuning_table_t expected = before.table;
    expected.semitones[60] = 61;
    expected.fractions[60] = 0x2000;
    EXPECT_TRUE(same_table(playing, expected)) << "the no-change entries keep their notes";
    // ...and the state follows on the message side.
    EXPECT_TRUE(same_table(p->tuning(2)->table, before.table));
    p->serviceAudioThread();
    EXPECT_TRUE(same_table(p->tuning(2)->table, expected));
    EXPECT_STREQ(p->tuning(2)->name, "Justintonation") << "names are filtered like every other name";
    EXPECT_STREQ(p->currentTuningName, "Justintonation");
    EXPECT_EQ(p->undoHistory.position, 1u);
    EXPECT_EQ(seen.take(), (unsigned)zorna_test::kTuning);
    for (size_t slot = 0; slot < ZORNA_TUNING_SLOTS; ++slot)
        if (slot != 2) EXPECT_TRUE(same_table(p->tuning(slot)->table, p->state.tunings[slot].table));

    // A name of 16 characters keeps 15.
    send(host, bulk_dump(2, "ABCDEFGHIJKLMNOP", {}));
    p->serviceAudioThread();
    EXPECT_STREQ(p->tuning(2)->name, "ABCDEFGHIJKLMNO");
    EXPECT_TRUE(same_table(p->tuning(2)->table, expected));

    // Undo takes the dumps back, the audio thread with them.
    p->undo();
    p->undo();
    host.run(480);
    EXPECT_TRUE(same_table(p->tuning(2)->table, before.table));
    EXPECT_STREQ(p->tuning(2)->name, before.name);
    EXPECT_TRUE(same_table(*p->synth.tuning_table, before.table));
}

TEST(MidiTuning, MessagesForProgramsBeyondTheEightSlotsChangeNothing) {
    auto p = make_processor();
    BlockRunner host(*p, 48000.0, 480);
    start(*p, host);
    Notifications seen(*p);
    ZornaTuning_t before[ZORNA_TUNING_SLOTS];
    std::memcpy(before, p->state.tunings, sizeof before);
    send(host, bulk_dump(9, "Nine", {{60, 70, 0}}));
    send(host, bulk_dump(8, "Eight", {{60, 70, 0}}));
    send(host, note_change(8, 1, {{60, 70, 0}}));
    p->serviceAudioThread();
    EXPECT_EQ(std::memcmp(before, p->state.tunings, sizeof before), 0);
    EXPECT_EQ(p->undoHistory.position, 0u);
    EXPECT_EQ(seen.take(), 0u);
    for (size_t slot = 0; slot < ZORNA_TUNING_SLOTS; ++slot) {
        p->state.currentPatch.sections[kTuningByte] = (unsigned char)(slot + 1);
        p->publishState();
        host.run(480);
        EXPECT_TRUE(same_table(*p->synth.tuning_table, before[slot].table));
    }
}

TEST(MidiTuning, SingleNoteChangesRetuneTheirNotesWithoutAnUndoStep) {
    auto p = make_processor();
    p->state.currentPatch.sections[kTuningByte] = 6;  // slot 5
    p->publishState();
    BlockRunner host(*p, 48000.0, 480);
    start(*p, host);
    Notifications seen(*p);
    tuning_table_t expected = p->tuning(5)->table;

    // Two complete entries, one that keeps its note, and an incomplete one that is ignored.
    send(host, note_change(5, 2, {{60, 62, 0x1234}, {61, 127, 0x3FFF}, {64, 63, 5}}, 3));
    expected.semitones[60] = 62;
    expected.fractions[60] = 0x1234;
    expected.semitones[64] = 63;
    expected.fractions[64] = 5;
    EXPECT_TRUE(same_table(*p->synth.tuning_table, expected));
    p->serviceAudioThread();
    EXPECT_TRUE(same_table(p->tuning(5)->table, expected));
    EXPECT_EQ(p->undoHistory.position, 0u);
    EXPECT_EQ(seen.take(), (unsigned)zorna_test::kTuning);

    // A message longer than one request record of the ring: every complete entry arrives, in
    // order, on both sides.
    std::vector<NoteTuning> many;
    for (unsigned i = 0; i < 600; ++i) many.push_back({(unsigned char)(i % 128), (unsigned char)(i % 100), i * 7});
    for (const auto& e : many) {
        expected.semitones[e.note] = e.semitone;
        expected.fractions[e.note] = (uint16_t)(e.fraction & 0x3FFF);
    }
    send(host, note_change(5, 127, many));
    EXPECT_TRUE(same_table(*p->synth.tuning_table, expected));
    p->serviceAudioThread();
    EXPECT_TRUE(same_table(p->tuning(5)->table, expected));
    host.run(480);
    EXPECT_TRUE(same_table(*p->synth.tuning_table, expected)) << "the published state agrees with the audio thread";
    EXPECT_EQ(p->undoHistory.position, 0u);
}

}  // namespace
