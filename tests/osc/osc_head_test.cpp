// Factory and common head: which types make a module, how the pitch, the parameters and the
// triggers of a slot record are decoded.
#include "osc_harness.h"

#include "engine/oscillators/synth_dsp_osc_basic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace {

// Types for which the factory must return a module. The factory test expects null for each of the
// 256 type values not listed here, so a type added to the factory has to be added here too, and to
// the level and data sets below where it applies.
const std::set<unsigned> kSounding = {
    METAPATCH_OSC_SINE,         METAPATCH_OSC_TRIANGLE,     METAPATCH_OSC_SQUARE,       METAPATCH_OSC_SAWTOOTH,
    METAPATCH_OSC_VA,           METAPATCH_OSC_MEOW,         METAPATCH_OSC_VEMOR_SUB,    METAPATCH_OSC_VEMOR_CSAW,
    METAPATCH_OSC_VEMOR_MORPH,  METAPATCH_OSC_VEMOR_SAWSQR, METAPATCH_OSC_VEMOR_FOLD,   METAPATCH_OSC_VEMOR_SYNC,
    METAPATCH_OSC_VEMOR_X3,     METAPATCH_OSC_VEMOR_SAWSWARM, METAPATCH_OSC_VEMOR_SAWCOMB, METAPATCH_OSC_VEMOR_BUZZ,
    METAPATCH_OSC_NOISE,        METAPATCH_OSC_VEMOR_NOIS,   METAPATCH_OSC_VEMOR_TWNQ,   METAPATCH_OSC_VEMOR_CLKN,
    METAPATCH_OSC_VEMOR_CLOU,   METAPATCH_OSC_VEMOR_PRTC,   METAPATCH_OSC_VEMOR_QPSK,   METAPATCH_OSC_VEMOR_TOY,
    METAPATCH_OSC_VEMOR_BELL,   METAPATCH_OSC_VEMOR_DRUM,   METAPATCH_OSC_VEMOR_KICK,   METAPATCH_OSC_VEMOR_CYMB,
    METAPATCH_OSC_VEMOR_SNAR, METAPATCH_OSC_BRASS,
    METAPATCH_OSC_BASS_BRASS,   METAPATCH_OSC_FLUTE,        METAPATCH_OSC_POCKETSAX,    METAPATCH_OSC_CYLYSAX,
    METAPATCH_OSC_VEMOR_PLUK,   METAPATCH_OSC_VEMOR_BOWD,   METAPATCH_OSC_VEMOR_BLOW,   METAPATCH_OSC_VEMOR_FLUT,
    METAPATCH_OSC_BOW,          METAPATCH_OSC_WIND,         METAPATCH_OSC_STRIKE,       METAPATCH_OSC_MODAL_RESONATOR,
    METAPATCH_OSC_STRING_RESONATOR,
    METAPATCH_OSC_VEMOR_ZPDF,   METAPATCH_OSC_VEMOR_VOSM,   METAPATCH_OSC_VEMOR_VOWL,   METAPATCH_OSC_VEMOR_VFOF,
    METAPATCH_OSC_VEMOR_HARM,   METAPATCH_OSC_VEMOR_FM,     METAPATCH_OSC_VEMOR_WTBL,   METAPATCH_OSC_VEMOR_WMAP,
    METAPATCH_OSC_VEMOR_WLIN,   METAPATCH_OSC_VEMOR_WTX4,
    METAPATCH_OSC_TONEWHEEL_ORGAN, METAPATCH_OSC_MELODICA, METAPATCH_OSC_ELECTROFUSE, METAPATCH_OSC_BAGPIPE, METAPATCH_OSC_CORROBOREE,
    METAPATCH_OSC_VENTRIK};
// The types among them that scale their own output by the slot level.
const std::set<unsigned> kUsesLevel = {METAPATCH_OSC_VEMOR_BELL, METAPATCH_OSC_VEMOR_DRUM,
                                       METAPATCH_OSC_VEMOR_KICK, METAPATCH_OSC_VEMOR_SNAR,
                                       METAPATCH_OSC_TONEWHEEL_ORGAN, METAPATCH_OSC_MELODICA, METAPATCH_OSC_ELECTROFUSE, METAPATCH_OSC_BAGPIPE, METAPATCH_OSC_CORROBOREE,
    METAPATCH_OSC_VEMOR_PLUK, METAPATCH_OSC_VEMOR_BOWD, METAPATCH_OSC_VEMOR_BLOW, METAPATCH_OSC_VEMOR_FLUT,
    METAPATCH_OSC_WIND, METAPATCH_OSC_STRIKE, METAPATCH_OSC_MODAL_RESONATOR, METAPATCH_OSC_STRING_RESONATOR};
// The waveguide types keep their delay lines in the data block.
const std::set<unsigned> kWaveguides = {METAPATCH_OSC_BRASS, METAPATCH_OSC_BASS_BRASS, METAPATCH_OSC_FLUTE,
                                        METAPATCH_OSC_POCKETSAX, METAPATCH_OSC_CYLYSAX, METAPATCH_OSC_VENTRIK};
// Types that keep buffers in the data block: the waveguides and the string resonator's lines.
const std::set<unsigned> kDataUsers = {METAPATCH_OSC_BRASS,     METAPATCH_OSC_BASS_BRASS, METAPATCH_OSC_FLUTE,
                                       METAPATCH_OSC_POCKETSAX, METAPATCH_OSC_CYLYSAX,
                                       METAPATCH_OSC_STRING_RESONATOR, METAPATCH_OSC_VENTRIK};

}  // namespace

// Sweeps every value a type byte can hold over one pair of buffers. Both are filled with known
// patterns before each build, so a changed byte shows that the factory, the constructor or the
// destructor wrote to it.
TEST(OscFactory, BuildsTheAvailableTypesInPlaceAndNothingElse) {
    alignas(SYNTH_DSP_OSC_OBJECT_ALIGN) static unsigned char object[SYNTH_DSP_OSC_OBJECT_SIZE];
    static unsigned char data[SYNTH_DSP_OSC_DATA_SIZE];
    for (unsigned type = 0; type < 256; ++type) {
        // The fill is repeated for each type because the module built in the previous round has
        // overwritten the object memory, and would make a later type that builds nothing look as
        // if it had written there.
        std::fill(std::begin(object), std::end(object), 0xA5);
        std::fill(std::begin(data), std::end(data), 0x5A);
        synth_dsp_osc* osc = synth_dsp_make_osc(metapatch_type_osc_type_t(type), object, data);
        if (kSounding.count(type)) {
            // An ASSERT rather than an EXPECT, since the lines below call through the pointer.
            ASSERT_NE(osc, nullptr) << type;
            // The base pointer has to equal the start of the memory, because code that holds only
            // the slot's memory casts it straight to synth_dsp_osc, as the rebuild test below
            // does.
            EXPECT_EQ(static_cast<void*>(osc), static_cast<void*>(object)) << type;
            // The waveguides are absent from kUsesLevel but also scale by the level themselves, so
            // the expected value joins both sets.
            EXPECT_EQ(osc->uses_level_internally(), kUsesLevel.count(type) == 1 || kWaveguides.count(type) == 1) << type;
            // The module lives in the caller's buffer, so it is ended by an explicit destructor
            // call and never by delete.
            osc->~synth_dsp_osc();
        } else {
            EXPECT_EQ(osc, nullptr) << type;
            // Returning null is not enough: a refused type must also leave the slot's object
            // memory as it was.
            EXPECT_TRUE(std::all_of(std::begin(object), std::end(object), [](unsigned char b) { return b == 0xA5; }))
                << type;
        }
        // Only those types keep buffers in the data block.
        if (!kDataUsers.count(type))
            EXPECT_TRUE(std::all_of(std::begin(data), std::end(data), [](unsigned char b) { return b == 0x5A; }))
                << type;
    }
}

// Compares a slot that has played, been destroyed and been rebuilt with a rig that is new. State
// left in the object or data memory that the constructor fails to reset would show up as a
// different sample.
TEST(OscFactory, RebuildingASlotStartsFromTheConstructorState) {
    osc_rig a(METAPATCH_OSC_SAWTOOTH);
    a.render(10);
    // Destroy in place and build another type, then the first again, in the same memory.
    a.osc()->~synth_dsp_osc();
    // The rig is not told of the rebuild and keeps its old pointer. That pointer still fits
    // because the factory builds each module at the start of the object memory.
    ASSERT_NE(synth_dsp_make_osc(METAPATCH_OSC_SINE, a.object(), a.data()), nullptr);
    reinterpret_cast<synth_dsp_osc*>(a.object())->~synth_dsp_osc();
    ASSERT_NE(synth_dsp_make_osc(METAPATCH_OSC_SAWTOOTH, a.object(), a.data()), nullptr);
    const std::vector<float> rebuilt = a.render(3);
    osc_rig fresh(METAPATCH_OSC_SAWTOOTH);
    // Exact comparison, with no tolerance: both rigs run the same code from the same state.
    EXPECT_EQ(rebuilt, fresh.render(3));
}

namespace {

// One row of the pitch table; the three bytes go into record bytes 1 to 3 in this order.
struct note_case {
    const char* what;
    unsigned char pitch_source, semitone, fine;
    float source_pitch;  // what every pitch source but "Fixed" holds
    float expected;
};

}  // namespace

// The note is the source's pitch, plus semitone - 64, plus (fine - 64) / 64, held to 1..127. Fine
// 96 on 60.25 adds 32 / 64 and gives 60.75; fine 126 adds 62 / 64 = 0.96875, while 127 counts as a
// full semitone. The expected values are exact in a float, so they are compared for equality.
TEST(OscHead, NoteFromPitchSourceSemitoneAndFine) {
    const note_case cases[] = {
        {"centre leaves the source", 1, 64, 64, 69.0f, 69.0f},
        {"octave up", 1, 76, 64, 69.0f, 81.0f},
        {"octave down", 1, 52, 64, 69.0f, 57.0f},
        {"fine 0 is a semitone down", 1, 64, 0, 69.0f, 68.0f},
        {"fine 126", 1, 64, 126, 69.0f, 69.96875f},
        {"fine 127 is exactly a semitone up", 1, 64, 127, 69.0f, 70.0f},
        {"fractional source", 2, 64, 96, 60.25f, 60.75f},
        {"last pitch source", 9, 65, 64, 40.0f, 41.0f},
        {"Fixed plays 64", 0, 64, 64, 10.0f, 64.0f},
        {"source 10 plays Fixed", 10, 64, 64, 10.0f, 64.0f},
        {"mapped source plays Fixed", 0x81, 66, 64, 10.0f, 66.0f},
        {"below 1 plays 1", 1, 0, 64, 1.0f, 1.0f},
        {"above 127 plays 127", 1, 127, 127, 127.0f, 127.0f},
        {"NaN pitch plays 1", 1, 64, 64, std::numeric_limits<float>::quiet_NaN(), 1.0f},
        {"infinite pitch plays 127", 1, 64, 64, std::numeric_limits<float>::infinity(), 127.0f},
    };
    for (const note_case& c : cases) {
        osc_rig r(METAPATCH_OSC_SINE);
        // The Fixed source keeps its 64 here. The rows that expect Fixed put 10 in the other
        // sources, so reading the wrong one would give a clearly different note.
        r.set_note(c.source_pitch);
        r.record[1] = c.pitch_source;
        r.record[2] = c.semitone;
        r.record[3] = c.fine;
        EXPECT_EQ(synth_dsp_osc_note(r.make_param()), c.expected) << c.what;
    }
}

TEST(OscHead, MappedParametersReadTheirModulationHeldToTheByteRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float modulation;
        float expected;
    } cases[] = {{-5.0f, 0.0f}, {300.0f, 127.0f}, {37.5f, 37.5f}, {nan, 0.0f}, {-INFINITY, 0.0f}, {INFINITY, 127.0f}};
    for (const auto& c : cases) {
        osc_rig r(METAPATCH_OSC_SQUARE);
        // Entry 31 is the last of the 32 modulation entries, so this also covers the upper end of
        // the valid marks.
        r.map_param(4, 31, c.modulation);
        EXPECT_EQ(synth_dsp_osc_param(r.make_param(), r.record.data(), 4), c.expected) << c.modulation;
    }
    osc_rig r(METAPATCH_OSC_SQUARE);
    r.record[4] = 93;
    EXPECT_EQ(synth_dsp_osc_param(r.make_param(), r.record.data(), 4), 93.0f);
    // A byte with bit 7 set beyond the 32 entries is no mark: it reads as the top value and
    // never reaches past the modulation values.
    for (unsigned b : {0xA0u, 0xC5u, 0xFFu}) {
        r.record[4] = (unsigned char)b;
        EXPECT_EQ(synth_dsp_osc_param(r.make_param(), r.record.data(), 4), 127.0f) << b;
    }
    // Mapped pitch parameters follow the same rule.
    r.map_param(2, 3, 76.0f);
    r.map_param(3, 4, -20.0f);
    // 76 is 12 semitones above the centre of 64. The -20 is first held to 0, which as a fine value
    // is a full semitone down; without the hold it would take off 84 / 64.
    EXPECT_EQ(synth_dsp_osc_note(r.make_param()), 69.0f + 12.0f - 1.0f);
}

// Normalising divides by 128, so 64 gives 0.5 and 126 gives 0.984375, except that 127 gives
// exactly 1 so that the top of the range can be reached.
TEST(OscHead, NormalisedValueAndBlockSmoothing) {
    EXPECT_EQ(synth_dsp_osc_normalised(127.0f), 1.0f);
    EXPECT_EQ(synth_dsp_osc_normalised(126.0f), 0.984375f);
    EXPECT_EQ(synth_dsp_osc_normalised(64.0f), 0.5f);
    EXPECT_EQ(synth_dsp_osc_normalised(0.0f), 0.0f);
    float state = 0.0f;
    // Each call keeps 0.8709245 of the distance to the target and stores the result in the state,
    // so one step from 0 towards 1 lands near 0.129.
    EXPECT_FLOAT_EQ(synth_dsp_osc_smooth(state, 1.0f), 1.0f - 0.8709245f);
    for (int i = 0; i < 200; ++i) synth_dsp_osc_smooth(state, 1.0f);
    EXPECT_NEAR(state, 1.0f, 1e-6f);
}

// Frequencies are in cycles per sample: 440 / 48000 = 0.009166667 for note 69. One step of 1/256
// semitone is a ratio of about 1.000226, so the tolerance of 3e-4 in the loop allows little more
// than one step of error.
TEST(OscHead, FrequencyOfANote) {
    EXPECT_FLOAT_EQ(synth_dsp_osc_frequency(69.0f), 0.009166667f);
    EXPECT_FLOAT_EQ(synth_dsp_osc_frequency(127.0f), lut_note_frequency[127]);
    // The fraction is resolved in 256 steps of a semitone.
    for (float note : {1.0f, 33.3f, 60.5f, 100.99f, 126.75f})
        EXPECT_NEAR(synth_dsp_osc_frequency(note) * 48000.0, osc_note_hz(note), osc_note_hz(note) * 3e-4) << note;
    EXPECT_EQ(synth_dsp_osc_pitch_128(69.0f), 69 * 128);
    EXPECT_EQ(synth_dsp_osc_pitch_128(127.0f), 16256);
}

TEST(OscHead, ReplicantPlaysItsOwnPitchWithTheRepeatedTimbre) {
    osc_rig r(METAPATCH_OSC_SQUARE);
    r.record[2] = 64;
    r.record[4] = 10;  // the repeated slot's pulse width
    r.use_own_record = true;
    r.own_record[1] = 0;   // Fixed
    r.own_record[2] = 76;  // an octave up
    r.own_record[4] = 120;  // the replicant's own timbre byte is not played
    const synth_dsp_osc_process_param_t p = r.make_param();
    // Fixed supplies 64 and the own record's semitone byte adds 12. The repeated slot's centred
    // semitone byte would give another note.
    EXPECT_EQ(synth_dsp_osc_note(p), 76.0f);

    // Rendered: same as a plain square at 76 with the repeated slot's width.
    const std::vector<float> replicated = r.render(200);
    osc_rig plain(METAPATCH_OSC_SQUARE);
    plain.record[1] = 0;
    plain.record[2] = 76;
    plain.record[4] = 10;
    // Equality shows that width 10 was played: had the own record's 120 been read, the two squares
    // would differ.
    EXPECT_EQ(replicated, plain.render(200));
}

// A rising gate fires whatever the byte holds. Otherwise the byte must name a source whose flag is
// set: 26 is not pulled back to the flagged 25, and 0x83 does not have its top bit dropped to
// become 3.
TEST(OscHead, TriggerFiresOnTheGateEdgeOrItsSource) {
    const struct {
        unsigned char byte;
        int flagged;  // trigger source whose flag is set, or -1
        bool gate_rising;
        bool fires;
    } cases[] = {
        {3, 3, false, true},    {3, 4, false, false},  {3, -1, true, true},   {25, 25, false, true},
        {0, 0, false, true},    {26, 25, false, false}, {26, -1, true, true},  {0x83, 3, false, false},
        {0xFF, -1, false, false}, {0x83, -1, true, true},
    };
    for (const auto& c : cases) {
        osc_rig r(METAPATCH_OSC_SINE);
        r.record[5] = c.byte;
        // The rows with -1 set no flag, and the check keeps that value from being used as an
        // index.
        if (c.flagged >= 0) r.trigger_flags[c.flagged] = 1;
        r.gate_rising = c.gate_rising;
        EXPECT_EQ(synth_dsp_osc_trigger(r.make_param(), 5), c.fires) << int(c.byte) << " " << c.flagged;
    }
}
