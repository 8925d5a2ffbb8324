/*
 * Builds 128-note tables from tuning definitions, scales, dump data and presets, and compares them
 * with pitches worked out separately in double precision. A table entry is a semitone plus a
 * fraction in 1/16384 semitone, and the comparisons mostly go through entry(), which joins the two
 * into one integer. The formula tests pass an exact pitch through exact_entry() to get the same
 * clamping and truncation as the table. The scale tests get that pitch from exact_scale_pitch(),
 * which repeats the walk over the notes, and the preset tests reuse it for the scale rows.
 */
#include "editor/shell/tuning_definition.h"
#include "editor/shell/tuning_presets.h"
#include "patch/patch_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

int entry(const tuning_table_t& t, unsigned n) { return t.semitones[n] * 16384 + t.fractions[n]; }

// The entry an exact pitch should give: clamped to lo..127 and truncated.
int exact_entry(double pitch, double lo = 0.0) {
    // The negated comparison is also true for NaN, which therefore goes to lo; pitch < lo would
    // let it through to the cast.
    if (!(pitch >= lo)) pitch = lo;
    if (pitch > 127.0) pitch = 127.0;
    // The clamp above must come first: it keeps the product within 0..2080768 for the default lo,
    // so the cast to int cannot overflow.
    return (int)std::floor(pitch * 16384.0);
}

// The reference is overwritten for every kind, so a test that names none gets 440 Hz at note 69.
// The payload stays as tuning_definition_make() leaves it, and the tests fill it in afterwards.
tuning_definition_t definition(uint8_t kind, uint32_t mhz = 440000, uint8_t note = 69) {
    tuning_definition_t d = tuning_definition_make(kind);
    d.reference = {mhz, note};
    return d;
}

void expect_identity(const tuning_table_t& t, const char* what) {
    for (unsigned n = 0; n < 128; ++n) {
        EXPECT_EQ(t.semitones[n], n) << what << " note " << n;
        EXPECT_EQ(t.fractions[n], 0) << what << " note " << n;
    }
}

TEST(TuningDefinition, KindsWithoutMeaningGiveTheIdentityWhateverThePayload) {
    for (uint8_t kind : {0, 6, 7, 200, 255}) {
        tuning_definition_t d = definition(kind, 123456, 3);
        // The odd reference and the filled payload are bait: a kind that read either of them would
        // move some note away from the identity.
        std::memset(&d.payload, 0xA5, sizeof d.payload);
        expect_identity(d.tuning_table(), ("kind " + std::to_string(kind)).c_str());
    }
    expect_identity(definition(TUNING_KIND_REFERENCE).tuning_table(), "440 Hz at 69");
}

TEST(TuningDefinition, KindsAgreeWithTheirFormulasNoteByNote) {
    struct Case {
        const char* name;
        tuning_definition_t d;
        // A plain function pointer, so the lambdas below cannot capture; each repeats the
        // constants of its definition.
        double (*pitch)(unsigned n);
    };
    std::vector<Case> cases;
    // 442 Hz lies 12 * log2(442/440) = 0.0785 semitones above 440 Hz, and the whole keyboard moves
    // up by that much.
    cases.push_back({"442 Hz", definition(TUNING_KIND_REFERENCE, 442000),
                     [](unsigned n) { return n + 12.0 * std::log2(442.0 / 440.0); }});
    // Note 60 now sounds at pitch 69, so every note rises by 9 semitones, and notes above 118 are
    // held at 127.
    cases.push_back({"440 Hz at note 60", definition(TUNING_KIND_REFERENCE, 440000, 60), [](unsigned n) { return n + 9.0; }});
    cases.push_back({"432 Hz", definition(TUNING_KIND_REFERENCE, 432000),
                     [](unsigned n) { return n + 12.0 * std::log2(432.0 / 440.0); }});
    // With the reference note taken as 127, pitch 69 sits on note 127. The shift is 69 - 127 =
    // -58, and notes below 58 end at 0.
    cases.push_back({"reference note above 127 is 127", definition(TUNING_KIND_REFERENCE, 440000, 200),
                     [](unsigned n) { return n - 58.0; }});
    {
        tuning_definition_t d = definition(TUNING_KIND_CENTS, 440000);
        // The offsets are in hundredths of a semitone and are picked by n % 12, so this one lowers
        // notes 1, 13, 25 and so on by half a semitone.
        d.payload.cents[1] = -50;
        d.payload.cents[7] = 127;
        cases.push_back({"cents per pitch class", d, [](unsigned n) {
                             return n + (n % 12 == 1 ? -0.5 : n % 12 == 7 ? 1.27 : 0.0);
                         }});
    }
    {
        tuning_definition_t d = definition(TUNING_KIND_EDO);
        // Neighbouring notes are 12/19 semitone apart, counted from the reference note, which
        // keeps its pitch: note 70 is at 69.63 and note 88 a full octave up at 81.
        d.payload.divisions = 19;
        cases.push_back({"19 divisions", d, [](unsigned n) { return 69.0 + ((double)n - 69.0) * 12.0 / 19.0; }});
        // The case above holds its own copy of d, so d can be changed for the next one.
        d.payload.divisions = 12;
        cases.push_back({"12 divisions", d, [](unsigned n) { return (double)n; }});
        d.payload.divisions = 53;
        // 415.3 Hz is very nearly one semitone below 440 Hz, so note 69 itself moves to about 68.
        // This checks that the reference pitch and the size of the division are combined.
        d.reference = {415300, 69};
        cases.push_back({"53 divisions from 415.3 Hz", d, [](unsigned n) {
                             return 69.0 + 12.0 * std::log2(415.3 / 440.0) + ((double)n - 69.0) * 12.0 / 53.0;
                         }});
    }
    for (const Case& c : cases) {
        const tuning_table_t t = c.d.tuning_table();
        // One unit of slack is for pitches that fall next to a truncation boundary, where a tiny
        // rounding difference changes the integer.
        for (unsigned n = 0; n < 128; ++n) EXPECT_NEAR(entry(t, n), exact_entry(c.pitch(n)), 1) << c.name << " note " << n;
    }
}

TEST(TuningDefinition, TellingRowsOfTheKinds) {
    const tuning_table_t a442 = definition(TUNING_KIND_REFERENCE, 442000).tuning_table();
    // Note 127 is left out because 127.0785 is above the range; it is clamped to 127 with fraction
    // 0, as checked after the loop.
    for (unsigned n = 0; n < 127; ++n) {
        EXPECT_EQ(a442.semitones[n], n);
        EXPECT_NEAR(a442.fractions[n], 1286, 1);
    }
    EXPECT_EQ(a442.semitones[127], 127);
    EXPECT_EQ(a442.fractions[127], 0);

    const tuning_table_t c60 = definition(TUNING_KIND_REFERENCE, 440000, 60).tuning_table();
    // 118 + 9 = 127 is the first note to reach the upper limit, and the notes after it stay there
    // with no fraction left.
    for (unsigned n = 118; n < 128; ++n) EXPECT_EQ(entry(c60, n), 127 * 16384) << n;

    tuning_definition_t cents = definition(TUNING_KIND_CENTS);
    const tuning_table_t zero_offsets = cents.tuning_table();
    const tuning_table_t kind1 = definition(TUNING_KIND_REFERENCE).tuning_table();
    // Offsets of zero must give the very same bytes as the plain reference kind, with no
    // tolerance.
    EXPECT_EQ(std::memcmp(&zero_offsets, &kind1, sizeof kind1), 0);
    cents.payload.cents[1] = -50;
    const tuning_table_t quarter = cents.tuning_table();
    // Note 13 has pitch class 1, so 13 - 0.5 = 12.5 is stored as semitone 12 and fraction 8192: a
    // negative offset borrows from the semitone and the fraction stays positive.
    EXPECT_EQ(quarter.semitones[13], 12);
    EXPECT_NEAR(quarter.fractions[13], 8192, 1);

    tuning_definition_t edo = definition(TUNING_KIND_EDO);
    edo.payload.divisions = 19;
    const tuning_table_t e19 = edo.tuning_table();
    EXPECT_EQ(entry(e19, 69), 69 * 16384);
    // 12/19 of a semitone is 10347.8 units, which truncates to 10347.
    EXPECT_NEAR(entry(e19, 70), exact_entry(69.0 + 12.0 / 19.0), 1);

    // No divisions: every note at 0, not the identity and not NaN's lower bound by accident
    // of 0 x infinity.
    edo.payload.divisions = 0;
    const tuning_table_t none = edo.tuning_table();
    for (unsigned n = 0; n < 128; ++n) EXPECT_EQ(entry(none, n), 0) << n;

    // A reference of 0 Hz is minus infinity: every note at the lower bound.
    const tuning_table_t silent = definition(TUNING_KIND_REFERENCE, 0).tuning_table();
    for (unsigned n = 0; n < 128; ++n) EXPECT_EQ(entry(silent, n), 0) << n;

    tuning_definition_t table = definition(TUNING_KIND_TABLE);
    for (unsigned n = 0; n < 128; ++n) {
        // The semitones run downwards and the fractions differ from note to note, so an identity
        // table or a shifted copy would not match. The largest fraction is 12700, below the limit
        // of 16384.
        table.payload.table.semitones[n] = (uint8_t)(127 - n);
        table.payload.table.fractions[n] = (uint16_t)(n * 100);
    }
    const tuning_table_t copied = table.tuning_table();
    EXPECT_EQ(std::memcmp(&copied, &table.payload.table, sizeof copied), 0);
}

TEST(TuningTable, StoringAPitchClampsFirstAndSendsNaNToTheLowerBound) {
    struct Case {
        float pitch, lowest;
        int semitone, fraction;
    };
    // Clamping comes before the split, so 127.9 leaves no fraction behind and 0.5 with a lower
    // bound of 1 becomes exactly 1. The last row needs truncation: the nearest float to 126.99999
    // has a fraction of about 16383.9 units, and rounding it would give 16384, one more than a
    // fraction can hold.
    const Case cases[] = {
        {60.5f, 0.0f, 60, 8192},        {-3.0f, 0.0f, 0, 0},         {-INFINITY, 0.0f, 0, 0},
        {NAN, 0.0f, 0, 0},              {NAN, 1.0f, 1, 0},           {0.5f, 1.0f, 1, 0},
        {127.0f, 0.0f, 127, 0},         {127.9f, 0.0f, 127, 0},      {1e30f, 0.0f, 127, 0},
        {INFINITY, 0.0f, 127, 0},       {126.99999f, 0.0f, 126, 16383},
    };
    for (const Case& c : cases) {
        tuning_table_t t{};
        tuning_table_store_pitch(t, 5, c.pitch, c.lowest);
        EXPECT_EQ(t.semitones[5], c.semitone) << c.pitch;
        EXPECT_EQ(t.fractions[5], c.fraction) << c.pitch;
    }
}

// The walk recomputed in double precision: degree k of the scale at S(k) semitones, the
// reference note at its pitch, every other note at its degree's distance from it.
double exact_scale_pitch(const tuning_scale_t& s, tuning_reference_t ref, int base, int note) {
    // The count must not be zero, since S() divides by it; the empty scale is tested separately
    // without this function.
    const int count = s.count;
    // Size of step i in semitones, measured from the start of the period and not from the step
    // before. A ratio of 3/2 gives 7.02, pitch units of -8192 give -0.5, and a ratio with a zero
    // on either side gives 0.
    auto step = [&](int i) {
        const tuning_scale_step_t& st = s.steps[i];
        if (st.is_ratio == 1)
            return st.numerator == 0 || st.denominator == 0 ? 0.0 : 12.0 * std::log2((double)st.numerator / st.denominator);
        return st.pitch / 16384.0;
    };
    // Degree 0 is not stored, so degree k within a period is at steps[k - 1], and the last step is
    // the period itself.
    auto S = [&](int k) {
        // Floor, not integer division, so that degrees below the base work. For the just major
        // scale, k = -1 gives period -1 and degree 6 within it: -12 + 10.88 = -1.12 semitones.
        const int periods = (int)std::floor((double)k / count);
        const int within = k - periods * count;
        return periods * step(count - 1) + (within == 0 ? 0.0 : step(within - 1));
    };
    const double P = 69.0 + 12.0 * std::log2(ref.frequency_mhz / 440000.0);
    // Subtracting the reference note's own distance pins that note to P, wherever the base lies.
    return P + S(note - base) - S(ref.note - base);
}

// Appends the steps in order and counts them; the list must fit into s.steps.
tuning_scale_t scale_of(std::initializer_list<tuning_scale_step_t> steps) {
    tuning_scale_t s{};
    for (const tuning_scale_step_t& st : steps) s.steps[s.count++] = st;
    return s;
}

TEST(TuningScale, TheWalkLaysTheScaleOverTheNotes) {
    using S = tuning_scale_step_t;
    struct Case {
        const char* name;
        tuning_scale_t scale;
        tuning_reference_t ref;
        int base;
    };
    // The rows differ in what they strain: a one-step period, a period that is not an octave,
    // steps that go down, ratios containing zero, and a reference 60 degrees below the base. In
    // the last row note 41 is at 69 - 207 + 210 = 72.
    const Case cases[] = {
        {"octaves", scale_of({S::ratio(2, 1)}), {440000, 69}, 60},
        {"just major from C", scale_of({S::ratio(9, 8), S::ratio(5, 4), S::ratio(4, 3), S::ratio(3, 2), S::ratio(5, 3),
                                        S::ratio(15, 8), S::ratio(2, 1)}),
         {440000, 69}, 60},
        {"tritave of 13 steps", scale_of({S::ratio(27, 25), S::ratio(25, 21), S::ratio(9, 7), S::ratio(7, 5), S::ratio(75, 49),
                                          S::ratio(5, 3), S::ratio(9, 5), S::ratio(49, 25), S::ratio(15, 7), S::ratio(7, 3),
                                          S::ratio(63, 25), S::ratio(25, 9), S::ratio(3, 1)}),
         {440000, 69}, 60},
        {"descending steps and a negative interval", scale_of({S::pitch_units(40000), S::pitch_units(-8192), S::ratio(3, 2)}),
         {261626, 60}, 62},
        {"a zero ratio counts as 0 semitones", scale_of({S::ratio(0, 5), S::ratio(5, 0), S::ratio(5, 4), S::ratio(2, 1)}),
         {440000, 69}, 60},
        {"base above the reference", scale_of({S::pitch_units(3 * 16384), S::pitch_units(7 * 16384)}), {440000, 40}, 100},
    };
    for (const Case& c : cases) {
        const tuning_table_t t = c.scale.tuning_table(c.ref, (tuning_scale_base_t)c.base);
        for (int n = 0; n < 128; ++n)
            EXPECT_NEAR(entry(t, (unsigned)n), exact_entry(exact_scale_pitch(c.scale, c.ref, c.base, n)), 1)
                << c.name << " note " << n;
    }
}

TEST(TuningScale, TellingRows) {
    using S = tuning_scale_step_t;
    tuning_scale_t empty{};
    // Without steps there is no period to walk, and the result is all zeros, not the identity.
    const tuning_table_t zeros = empty.tuning_table({440000, 69}, 60);
    for (unsigned n = 0; n < 128; ++n) EXPECT_EQ(entry(zeros, n), 0);

    // With a single step of 2/1 each key is an octave from the next. Note 75 would be at 69 + 72 =
    // 141 and note 63 at 69 - 72 = -3, so they end at the two limits.
    const tuning_table_t oct = scale_of({S::ratio(2, 1)}).tuning_table({440000, 69}, 60);
    EXPECT_EQ(entry(oct, 69), 69 * 16384);
    EXPECT_EQ(entry(oct, 70), 81 * 16384);
    EXPECT_EQ(entry(oct, 68), 57 * 16384);
    EXPECT_EQ(entry(oct, 75), 127 * 16384);
    EXPECT_EQ(entry(oct, 63), 0);

    // A period of 3/1 in 13 steps repeats every 13 notes at 19.02 semitones.
    const tuning_preset_t* bp = nullptr;
    for (const tuning_preset_t& p : tuning_presets)
        if (std::string(p.name) == "Bohln-Prc.Just") bp = &p;
    ASSERT_NE(bp, nullptr);
    const tuning_table_t t = bp->definition().tuning_table();
    // Notes 30 to 103 stay clear of both limits, where clamping would shorten the distance. Each
    // entry is truncated on its own, hence the tolerance of 2.
    for (unsigned n = 30; n <= 90; ++n)
        EXPECT_NEAR(entry(t, n + 13) - entry(t, n), 12.0 * std::log2(3.0) * 16384.0, 2.0) << n;

    // A count above 47 is taken as 47; a reference note above 127 as 127.
    tuning_scale_t wide{};
    // All slots are filled with rising quarter semitones, so a walk that used a different count
    // would find a different period and give another table.
    for (unsigned i = 0; i < TUNING_SCALE_MAX_STEPS; ++i) wide.steps[i] = S::pitch_units((int32_t)(i + 1) * 4096);
    tuning_scale_t clamped = wide;
    wide.count = 47;
    clamped.count = 250;
    const tuning_table_t a = wide.tuning_table({440000, 127}, 60);
    const tuning_table_t b = clamped.tuning_table({440000, 255}, 60);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(TuningDump, EntriesBecomeTheTableAndNoChangeKeepsTheIdentity) {
    std::vector<unsigned char> data(384);
    for (unsigned n = 0; n < 128; ++n) {
        data[3 * n] = 0x7F;
        data[3 * n + 1] = 0x7F;
        data[3 * n + 2] = 0x7F;
    }
    // Each note has three bytes, and 7F 7F 7F means that the note keeps its own pitch.
    expect_identity(tuning_table_from_mts_dump_data(data.data()), "all no-change");

    // The second and third bytes form a 14-bit fraction, 7 bits each: 40 00 is 0x40 * 128 = 8192.
    // 7F 7F 7E is one below the no-change mark and must be read as a pitch. The last row is the
    // first with the top bits set, which are ignored.
    const unsigned char rows[][3] = {{0x3C, 0x40, 0x00}, {0x00, 0x00, 0x01}, {0x7F, 0x7F, 0x7E}, {0xBC, 0xC0, 0x80}};
    const int expected[][2] = {{60, 8192}, {0, 1}, {127, 16382}, {60, 8192}};
    for (unsigned i = 0; i < 4; ++i) std::memcpy(&data[3 * (10 + i)], rows[i], 3);
    const tuning_table_t t = tuning_table_from_mts_dump_data(data.data());
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(t.semitones[10 + i], expected[i][0]) << i;
        EXPECT_EQ(t.fractions[10 + i], expected[i][1]) << i;
    }
    // Notes 9 and 14 border the four rows written above and still hold the no-change mark, so a
    // row stored at the wrong offset would show here.
    EXPECT_EQ(entry(t, 9), 9 * 16384);
    EXPECT_EQ(entry(t, 14), 14 * 16384);
}

TEST(TuningPresets, StoreTheirNamesInMenuOrder) {
    // Menu text first, then the name stored in the slot, which is often a shortened form.
    const char* expected[][2] = {
        {"Pelog", "Pelog"}, {"Raga Bageshri", "Raga Bageshri"}, {"Raga Bhairavi", "Raga Bhairavi"},
        {"Raga Kafi", "Raga Kafi"}, {"Raga Todi", "Raga Todi"}, {"Raga Yaman", "Raga Yaman"},
        {"22 Shruti", "22 Shruti"}, {"Hirajoshi", "Hirajoshi"}, {"Bach-Kellner", "Bach-Kellner"},
        {"Werckmeister III", "WerckmeisterIII"}, {"Kirnberger III", "Kirnberger III"},
        {"Vallotti/Young", "Vallotti/Young"}, {"Neidhardt III", "Neidhardt III"}, {"1/4 comma", "Meantone 1/4c"},
        {"1/3 comma (Salinas)", "Meantone 1/3c"}, {"1/5 comma (Verheijen)", "Meantone 1/5c"},
        {"1/6 comma (tritonic)", "Meantone 1/6c"}, {"2/7 comma (Zarlino)", "Meantone 2/7c"},
        {"Pythagorean", "Pythagorean"}, {"Zarlino", "Zarlino"}, {"Harmonic scale", "Harmonic scale"},
        {"7-limit tritone", "7-limit tritone"}, {"Fokker", "Fokker"}, {"SuperJust", "SuperJust"},
        {"Centaur", "Centaur"}, {"Centaura", "Centaura"}, {"Centaura subh.", "Centaura subh."},
        {"Natural Harm. 16", "NaturalHarm.16"}, {"Alpha scale", "Alpha scale"}, {"Beta scale", "Beta scale"},
        {"Bohlen-Pierce equal", "BohlenPierceEql"}, {"Bohlen-Pierce just", "Bohln-Prc.Just"},
        {"Pentatonic (5edo)", "Pentatonic"}, {"Whole-tone (6edo)", "Whole-tone"}, {"Heptatonic (7edo)", "Heptatonic"},
        {"19edo", "19edo"}, {"31edo", "31edo"}, {"53edo", "53edo"},
    };
    static_assert(std::size(expected) == TUNING_PRESET_COUNT);
    // The groups add up to 38, the preset count, and i runs on across them, so the flat table has
    // to be sorted by header.
    const int per_header[] = {8, 5, 5, 10, 4, 6};
    size_t i = 0;
    for (size_t h = 0; h < std::size(per_header); ++h) {
        for (int k = 0; k < per_header[h]; ++k, ++i) {
            const tuning_preset_t& p = tuning_presets[i];
            EXPECT_STREQ(p.header, TUNING_PRESET_HEADERS[h]) << p.menu_text;
            EXPECT_STREQ(p.menu_text, expected[i][0]);
            EXPECT_STREQ(p.name, expected[i][1]);
            // The name goes into the slot whole.
            EXPECT_EQ(patch_name_filter(p.name), std::string(p.name));
            const tuning_definition_t d = p.definition();
            EXPECT_EQ(d.reference.frequency_mhz, 440000u);
            EXPECT_EQ(d.reference.note, 69);
            EXPECT_EQ(d.base, 60);
            EXPECT_EQ(d.kind, h == 5 ? TUNING_KIND_EDO : TUNING_KIND_SCALE) << p.name;
        }
    }
    const uint32_t divisions[] = {5, 6, 7, 19, 31, 53};
    // The first five groups hold 8 + 5 + 5 + 10 + 4 = 32 presets, so the equal divisions start at
    // index 32.
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(tuning_presets[32 + k].definition().payload.divisions, divisions[k]);
}

TEST(TuningPresets, ScalePresetsAgreeWithTheirStepsInDoublePrecision) {
    // The walk adds up to 58 intervals in single precision, each sum rounded to half an ulp
    // near 127 semitones (1/16 of a fraction unit): a few units at the ends of the keyboard,
    // while a wrong step is thousands of units off.
    const int kWalkTolerance = 3;
    for (const tuning_preset_t& p : tuning_presets) {
        if (p.kind != TUNING_KIND_SCALE) continue;
        const tuning_definition_t d = p.definition();
        // Stops the test before exact_scale_pitch() would divide by a count of zero.
        ASSERT_GT(d.payload.scale.count, 0) << p.name;
        ASSERT_EQ(d.payload.scale.count, p.count);
        const tuning_table_t t = d.tuning_table();
        for (int n = 0; n < 128; ++n)
            EXPECT_NEAR(entry(t, (unsigned)n), exact_entry(exact_scale_pitch(d.payload.scale, d.reference, d.base, n)),
                        kWalkTolerance)
                << p.name << " note " << n;
    }
}

TEST(TuningPresets, StepsOfTheTableAreTheRowsAsWritten) {
    // A few steps read back from the presets, as the rows write them.
    struct Row {
        const char* name;
        unsigned index;
        bool ratio;
        // For a ratio, a and b are the numerator and denominator. Otherwise a is the pitch in
        // 1/16384 semitone and b is unused: 19660 is 1.2 semitones, 19660.8 units, truncated.
        int a, b;
    };
    const Row rows[] = {
        {"Pelog", 0, false, 19660, 0},         {"Pelog", 6, false, 199065, 0},
        {"WerckmeisterIII", 1, false, 31490, 0}, {"WerckmeisterIII", 10, true, 2349, 1250},
        {"Meantone 2/7c", 5, true, 1129, 810}, {"Alpha scale", 8, false, 115015, 0},
        {"Hirajoshi", 4, true, 2, 1},          {"Centaura", 0, true, 33, 32},
        {"NaturalHarm.16", 15, true, 2, 1},    {"BohlenPierceEql", 12, true, 3, 1},
    };
    for (const Row& r : rows) {
        const tuning_preset_t* p = nullptr;
        for (const tuning_preset_t& q : tuning_presets)
            if (std::string(q.name) == r.name) p = &q;
        // A name that is not found must end the test here, since p is dereferenced next.
        ASSERT_NE(p, nullptr) << r.name;
        const tuning_scale_step_t& s = p->steps[r.index];
        EXPECT_EQ(s.is_ratio == 1, r.ratio) << r.name;
        if (r.ratio) {
            EXPECT_EQ(s.numerator, r.a) << r.name;
            EXPECT_EQ(s.denominator, r.b) << r.name;
        } else {
            EXPECT_EQ(s.pitch, r.a) << r.name;
        }
    }
}

}  // namespace
