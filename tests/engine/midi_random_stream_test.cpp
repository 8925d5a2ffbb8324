// Random MIDI from a device we do not control, with the processor changing the voice mode
// between blocks: nothing reads outside its buffers (the sanitizer build checks), the
// records stay within their limits, and releasing every key and the pedal leaves no note held.
#include "poly_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Random {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
    unsigned below(unsigned n) { return next() % n; }
};

// One random chunk of MIDI: mostly well-formed messages with a bias to notes and the pedal,
// sometimes broken ones and plain noise.
std::vector<unsigned char> chunk(Random& r) {
    const unsigned char ch = (unsigned char)(r.below(4) == 0 ? r.below(16) : r.below(3));
    const unsigned char note = (unsigned char)(48 + r.below(24));
    switch (r.below(16)) {
    case 0: case 1: case 2: case 3:
        return {(unsigned char)(0x90 | ch), note, (unsigned char)(r.below(4) ? 1 + r.below(127) : 0)};
    case 4: case 5: case 6:
        return {(unsigned char)(0x80 | ch), note, 0};
    case 7:
        return {(unsigned char)(0xB0 | ch), 64, (unsigned char)(r.below(2) ? 127 : 0)};
    case 8: {
        const unsigned char controllers[] = {120, 121, 123, 126, 127, 1, 2, 7, 11, 74};
        return {(unsigned char)(0xB0 | ch), controllers[r.below(10)], (unsigned char)r.below(128)};
    }
    case 9:  // the MPE configuration message, on or off
        return {(unsigned char)(0xB0 | ch), 101, 0, 100, 6, 6, (unsigned char)(r.below(2) * 15)};
    case 10:
        return {(unsigned char)(0xE0 | ch), (unsigned char)r.below(128), (unsigned char)r.below(128),
                (unsigned char)(0xA0 | ch), note, (unsigned char)r.below(128), (unsigned char)(0xD0 | ch),
                (unsigned char)r.below(128)};
    case 11:  // clock and transport
        return {(unsigned char)(0xF8 + r.below(5))};
    case 12: {  // a tuning message of random length, possibly without its end
        std::vector<unsigned char> m = {0xF0, (unsigned char)(0x7E + r.below(2)), 0x7F, 0x08,
                                        (unsigned char)(1 + r.below(2)), (unsigned char)r.below(10)};
        const unsigned n = r.below(4) == 0 ? 300 + r.below(9000) : r.below(12);
        for (unsigned i = 0; i < n; ++i) m.push_back((unsigned char)r.below(128));
        if (r.below(4)) m.push_back(0xF7);
        return m;
    }
    case 13:  // running status
        return {note, (unsigned char)r.below(128), (unsigned char)(note + 3), (unsigned char)r.below(128)};
    default: {  // noise
        std::vector<unsigned char> m;
        for (unsigned i = 0, n = 1 + r.below(6); i < n; ++i) m.push_back((unsigned char)r.next());
        return m;
    }
    }
}

TEST(MidiRandomStream, NoNoteIsLeftHeldAfterEveryKeyAndThePedalAreReleased) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        Random r{seed};
        PolyRig rig;
        unsigned t = 0;
        for (int step = 0; step < 3000; ++step) {
            rig.feed(chunk(r), t);
            if (r.below(3) == 0) {
                synth_poly& p = *rig.poly;
                if (r.below(50) == 0) p.polyphony = r.below(20);
                if (r.below(50) == 0) p.polyphonic = (unsigned char)r.below(2);
                if (r.below(80) == 0) p.mpe = (unsigned char)r.below(2);
                if (r.below(50) == 0) p.tempo = r.next();
                if (r.below(200) == 0) p.all_sound_off();
                // The renderer's view of the voices: some fall silent, some ring on.
                for (size_t v = 0; v < SYNTH_POLY_VOICES; ++v)
                    p.renderer.note_voice_level(v, r.below(2) ? 1.0f : 0.0f, t, p.input(v).held.count != 0);
                const double song = double(int(r.next())) / 16.0;
                rig.block(t, r.below(4) == 0 ? &song : nullptr);
                t += 1 + r.below(3);
            }
            for (size_t v = 0; v < SYNTH_POLY_VOICES; ++v) {
                const synth_input_t& in = rig.poly->input(v);
                ASSERT_LE(in.held.count, SYNTH_NOTE_LIST_CAPACITY);
                ASSERT_LE(in.latched.count, SYNTH_NOTE_LIST_CAPACITY);
                ASSERT_LE(in.chord.count, SYNTH_CHORD_SLOTS);
                ASSERT_TRUE(rig.poly->voice_note(v) < 128 || rig.poly->voice_note(v) == SYNTH_VOICE_FREE);
            }
        }
        // The player lets go of everything: the pedal and every key, on every channel.
        rig.block(t++);
        for (int ch = 0; ch < 16; ++ch) {
            rig.feed({0xB0 | ch, 64, 0}, t);
            for (int n = 0; n < 128; ++n) rig.feed({0x80 | ch, n, 0}, t);
        }
        EXPECT_EQ(rig.held(), std::vector<int>{});
    }
}

}  // namespace
