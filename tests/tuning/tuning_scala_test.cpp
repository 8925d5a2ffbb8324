/*
 * Checks imports of Scala scales (.scl) and keyboard mappings (.kbm) against frequencies worked
 * out independently here. The helpers hold a scale as a list of cents, turn a note number into a
 * frequency and that into a table entry, which the tests compare with the entry the import
 * produced. Other tests feed text straight to the two parsers, to the step that joins a scale with
 * a mapping, and to the whole text import with its messages. Entries worked out through logarithms
 * get a small tolerance, because truncation can turn a tiny rounding difference into a whole unit.
 */
#include "editor/shell/tuning_import.h"
#include "editor/shell/tuning_presets.h"
#include "editor/shell/tuning_scala.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// ZORNA_TEST_DATA_DIR has to expand to a string. The trailing slash lets the tests append a bare
// file name.
const std::string kData = std::string(ZORNA_TEST_DATA_DIR) + "/tuning/";

// Joins both parts of an entry into one integer counted in 1/16384 semitone, so that entries can
// be compared with a plain tolerance. Semitone 69 with fraction 0 gives 1130496.
int entry(const tuning_table_t& t, unsigned n) { return t.semitones[n] * 16384 + t.fractions[n]; }

// The entry a frequency should give: its MIDI pitch clamped to 1..127, truncated.
int exact_entry_hz(double hz) {
    double p = 69.0 + 12.0 * std::log2(hz / 440.0);
    // The negated test also catches NaN, which would slip past p < 1.0 and reach the integer cast.
    // A frequency of 0 gives minus infinity and ends at 1 as well.
    if (!(p >= 1.0)) p = 1.0;
    if (p > 127.0) p = 127.0;
    return (int)std::floor(p * 16384.0);
}

// Note 60 in twelve-tone equal temperament with A4 at 440 Hz: 440 * 2^(-9/12).
constexpr double kMiddleC = 261.62556530059874;

// Needs a positive ratio. 2 gives 1200 cents and 3/2 about 701.955.
double ratio_cents(double r) { return 1200.0 * std::log2(r); }

// Frequency of note n for a scale of `cents` (degrees 1..N, last the period) with degree 0 on
// note 60 at middle C, every key mapped in order.
double linear_hz(const std::vector<double>& cents, int n) {
    // Degree 0 is not in the list, so its length equals the number of keys per period. The list
    // must not be empty, as N divides below and back() is read.
    const int N = (int)cents.size();
    const int d = n - 60;
    // Floor rather than integer division keeps `within` in 0..N-1 below note 60 too. Note 59 in a
    // 12-degree scale has d = -1, periods = -1 and within = 11, so c is cents[10] minus one
    // period, which is -100 cents in equal temperament.
    const int periods = (int)std::floor((double)d / N);
    const int within = d - periods * N;
    const double c = periods * cents.back() + (within == 0 ? 0.0 : cents[within - 1]);
    return kMiddleC * std::pow(2.0, c / 1200.0);
}

// Divides the period into n equal steps and ends on the period itself, as linear_hz expects. With
// n = 13 and a period of 3/1, about 1901.955 cents, each step is about 146.304 cents.
std::vector<double> edo_cents(int n, double period = 1200.0) {
    std::vector<double> c;
    for (int k = 1; k <= n; ++k) c.push_back(period * k / n);
    return c;
}

// Keeps the given order, so the last ratio becomes the period that linear_hz repeats.
std::vector<double> ratios_cents(std::initializer_list<double> ratios) {
    std::vector<double> c;
    for (double r : ratios) c.push_back(ratio_cents(r));
    return c;
}

std::vector<double> meantone_quarter_cents() {
    // Pure fifths narrowed by a quarter of the syntonic comma, Db to F#, reduced to an octave.
    const double fifth = ratio_cents(1.5) - ratio_cents(81.0 / 80.0) / 4.0;
    // Indexed by semitone above the tonic. The twelve values of k each land on a different index,
    // so no slot keeps its initial zero except the tonic, whose value is zero.
    std::vector<double> pc(12, 0.0);
    for (int k = -5; k <= 6; ++k) {
        // Eight octaves are added because fmod keeps the sign of its argument. The lowest case, k
        // = -5, is about -3482.9 cents; it becomes 6117.1 and reduces to 117.1, which rounds to
        // index 1.
        const double c = std::fmod(k * fifth + 1200.0 * 8, 1200.0);
        pc[(int)std::lround(c / 100.0) % 12] = c;
    }
    // Drops the tonic at index 0 and ends with the octave, giving the "degrees 1..N, last the
    // period" form.
    std::vector<double> out(pc.begin() + 1, pc.end());
    out.push_back(1200.0);
    return out;
}

// The names are taken by value so that the folder can be put in front of them in place. Their
// order is passed on as given.
tuning_import_result_t import(std::vector<std::string> names) {
    for (std::string& n : names) n = kData + n;
    return tuning_import_files(names);
}

TEST(TuningScalaFiles, EveryImportMatchesTheScaleNoteByNote) {
    const std::vector<double> just_major = ratios_cents({9.0 / 8, 5.0 / 4, 4.0 / 3, 3.0 / 2, 5.0 / 3, 15.0 / 8, 2.0});
    // The list ends on 3/1, so this scale repeats after about 1901.955 cents and 13 keys, not
    // after an octave.
    const std::vector<double> bp_just = ratios_cents({27.0 / 25, 25.0 / 21, 9.0 / 7, 7.0 / 5, 75.0 / 49, 5.0 / 3, 9.0 / 5,
                                                      49.0 / 25, 15.0 / 7, 7.0 / 3, 63.0 / 25, 25.0 / 9, 3.0});
    const std::vector<double> pythagorean =
        ratios_cents({256.0 / 243, 9.0 / 8, 32.0 / 27, 81.0 / 64, 4.0 / 3, 1024.0 / 729, 3.0 / 2, 128.0 / 81,
                      27.0 / 16, 16.0 / 9, 4096.0 / 2187, 2.0});
    struct Case {
        std::vector<std::string> files;
        const char* name;
        // Gives the expected frequency without using the import. Some of the lambdas hold the
        // scale vectors above by reference, so the cases must not outlive this test.
        std::function<double(int)> hz;
    };
    const std::vector<Case> cases = {
        {{"12tet.scl"}, "12tet", [](int n) { return 440.0 * std::pow(2.0, (n - 69) / 12.0); }},
        {{"19tet.scl"}, "19tet", [](int n) { return linear_hz(edo_cents(19), n); }},
        {{"31tet.scl"}, "31tet", [](int n) { return linear_hz(edo_cents(31), n); }},
        {{"just_major.scl"}, "just_major", [&](int n) { return linear_hz(just_major, n); }},
        {{"pythagorean.scl"}, "pythagorean", [&](int n) { return linear_hz(pythagorean, n); }},
        {{"meantone_quarter.scl"}, "meantone_quarter", [](int n) { return linear_hz(meantone_quarter_cents(), n); }},
        {{"bp_equal.scl"}, "bp_equal", [](int n) { return linear_hz(edo_cents(13, ratio_cents(3.0)), n); }},
        {{"bp_just.scl"}, "bp_just", [&](int n) { return linear_hz(bp_just, n); }},
        {{"negative_cents.scl"}, "negative_cents", [](int n) { return linear_hz({-35.5, 240, 720, 960, 1200}, n); }},
        // A map alone: twelve-tone equal temperament with A4 at 432 Hz.
        {{"a432.kbm"}, "a432", [](int n) { return 432.0 * std::pow(2.0, (n - 69) / 12.0); }},
        {{"a432.kbm", "19tet.scl"}, "19tet", [](int n) {
             // Degree 0 on note 60, note 69 (degree 9) at 432 Hz.
             return 432.0 * std::pow(2.0, (n - 69) / 19.0);
         }},
        {{"just_major.scl", "white_keys.kbm"}, "just_major", [&](int n) {
             // White keys carry the seven degrees, A4 (degree 5, 5/3) at 440 Hz; black keys
             // lie halfway in log frequency between their neighbours.
             static const int degree[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
             // Valid for white keys only: a black key would give k = -1 and index before the start
             // of just_major. Note 69 has oct = 0 and k = 5, so c equals the cents of 5/3 and the
             // result is exactly the 440 Hz reference.
             auto white = [&](int m) {
                 const int oct = (int)std::floor((m - 60) / 12.0);
                 const int k = degree[(m - 60) - oct * 12];
                 const double c = oct * 1200.0 + (k == 0 ? 0.0 : just_major[k - 1]);
                 return 440.0 * std::pow(2.0, (c - ratio_cents(5.0 / 3.0)) / 1200.0);
             };
             const int pc = ((n % 12) + 12) % 12;
             if (degree[pc] >= 0) return white(n);
             // The geometric mean is the midpoint in log frequency. Both neighbours of a black key
             // are white, so both calls are valid.
             return std::sqrt(white(n - 1) * white(n + 1));
         }},
    };
    for (const Case& c : cases) {
        const tuning_import_result_t r = import(c.files);
        ASSERT_TRUE(r.ok) << c.files[0] << ": " << r.message;
        // With both kinds of file the scale's name wins, whichever file comes first; a map alone
        // gives its own name.
        EXPECT_EQ(r.name, c.name);
        for (int n = 0; n < 128; ++n)
            EXPECT_NEAR(entry(r.table, (unsigned)n), exact_entry_hz(c.hz(n)), 1) << c.files[0] << " note " << n;
    }
}

TEST(TuningScalaFiles, TwelveToneScaleAloneIsTheIdentityFromNoteOne) {
    const tuning_import_result_t r = import({"12tet.scl"});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(entry(r.table, 0), 16384);  // raised to the lower bound
    // A pitch that comes out a hair below n truncates to n * 16384 - 1, hence the tolerance of
    // one.
    for (unsigned n = 1; n < 128; ++n) EXPECT_NEAR(entry(r.table, n), (int)n * 16384, 1) << n;
}

TEST(TuningScalaFiles, PythagoreanFileAndMapGiveThePresetsTable) {
    const tuning_import_result_t r = import({"pythagorean.scl", "pythagorean_a440.kbm"});
    ASSERT_TRUE(r.ok) << r.message;
    const tuning_preset_t* preset = nullptr;
    // Iterates by reference so that the pointer kept in `preset` refers to the array element and
    // stays valid after the loop.
    for (const tuning_preset_t& p : tuning_presets)
        if (std::string(p.name) == "Pythagorean") preset = &p;
    ASSERT_NE(preset, nullptr);
    const tuning_table_t t = preset->definition().tuning_table();
    int compared = 0;
    for (unsigned n = 0; n < 128; ++n) {
        if (t.semitones[n] < 1) continue;  // the import's lower bound is 1
        EXPECT_NEAR(entry(r.table, n), entry(t, n), 3) << n;
        ++compared;
    }
    // Guards against a pass by skipping: if the preset's entries were mostly below 1, the loop
    // above would compare next to nothing.
    EXPECT_GT(compared, 100);
}

TEST(TuningScalaReader, ReadsThePublishedFormsAndRefusesWithALineAndAReason) {
    struct Case {
        const char* text;
        bool ok;
        // Lines count from 1. Zero stands for an error found at the end of the text, such as a
        // scale with fewer pitches than its count.
        int line;               // of the error
        std::vector<double> cents;  // when ok
    };
    // A pitch with a decimal point is read as cents, one without as a ratio, so "3" means 3/1,
    // about 1901.955 cents. Negative cents are accepted but a negative ratio is not. The third row
    // splits its literal because the letter d is a hex digit and would otherwise become part of
    // the escape before it.
    const Case cases[] = {
        {"!c\n\n1\n2/1\n", true, 0, {1200.0}},              // empty description
        {"d\n2\n+150.0 rest of line\n3\n", true, 0, {150.0, 1200.0 * std::log2(3.0)}},
        {"\xEF\xBB\xBF" "d\r\n1\r\n\t1200.\t!x\r\n", true, 0, {1200.0}},
        {"d\n 3 notes\n-100.0\n!mid\n5/4\n2\n", true, 0, {-100.0, 1200.0 * std::log2(1.25), 1200.0}},
        {"", false, 0, {}},
        {"!only comments\n!\n", false, 0, {}},
        {"d\n0\n", false, 2, {}},
        {"d\n-3\n", false, 2, {}},
        {"d\nseven\n", false, 2, {}},
        {"d\n1025\n", false, 2, {}},
        {"d\n3\n100.0\n200.0\n", false, 0, {}},
        {"d\n1\n3/0\n", false, 3, {}},
        {"d\n1\n0/3\n", false, 3, {}},
        {"d\n2\n100.0\nabc\n", false, 4, {}},
        {"d\n1\n1e400.0\n", false, 3, {}},
        {"d\n1\n100000000000.0\n", false, 3, {}},
        {"d\n1\nnan.0\n", false, 3, {}},
        {"d\n1\n99999999999999999999999/1\n", false, 3, {}},
        {"d\n1\n-3/2\n", false, 3, {}},
        {"d\n1\n3/2/1\n", false, 3, {}},
    };
    for (const Case& c : cases) {
        scala_scale_t s;
        scala_error_t e;
        const bool ok = scala_parse_scl(c.text, s, e);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok) {
            // Has to stop the test on a mismatch, as the loop below indexes both vectors by the
            // expected size.
            ASSERT_EQ(s.cents.size(), c.cents.size()) << c.text;
            for (size_t i = 0; i < c.cents.size(); ++i) EXPECT_NEAR(s.cents[i], c.cents[i], 1e-9) << c.text;
        } else {
            EXPECT_EQ(e.line, c.line) << c.text;
            EXPECT_FALSE(e.reason.empty());
        }
    }
}

TEST(TuningScalaReader, ReadsMappingsAndRefusesFieldsOutOfRange) {
    struct Case {
        const char* text;
        bool ok;
        int line;
    };
    const Case cases[] = {
        {"0\n0\n127\n60\n69\n440.0\n0\n", true, 0},
        {"!c\r\n3\r\n10\r\n100\r\n60\r\n62\r\n440\r\n3\r\n0\r\nx\r\n1\r\n", true, 0},
        {"4\n0\n127\n60\n60\n261.6\n4\n0\n", true, 0},  // keys left out are unmapped
        {"", false, 0},
        {"1025\n0\n127\n60\n69\n440.0\n0\n", false, 1},
        {"-1\n0\n127\n60\n69\n440.0\n0\n", false, 1},
        {"0\n0\n128\n60\n69\n440.0\n0\n", false, 3},
        {"0\n0\n127\n-1\n69\n440.0\n0\n", false, 4},
        {"0\n0\n127\n60\n200\n440.0\n0\n", false, 5},
        {"0\n0\n127\n60\n69\n0.0\n0\n", false, 6},
        {"0\n0\n127\n60\n69\n-440.0\n0\n", false, 6},
        {"0\n0\n127\n60\n69\nnan\n0\n", false, 6},
        {"0\n0\n127\n60\n69\n1e999\n0\n", false, 6},
        {"0\n0\n127\n60\n69\n440.0\n-2\n", false, 7},
        {"0\n0\n127\n60\n69\n440.0\n", false, 0},
        {"2\n0\n127\n60\n69\n440.0\n0\n0\ny\n", false, 9},
        {"2\n0\n127\n60\n69\n440.0\n0\n-1\n", false, 8},
    };
    for (const Case& c : cases) {
        scala_mapping_t m;
        scala_error_t e;
        const bool ok = scala_parse_kbm(c.text, m, e);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (!ok) EXPECT_EQ(e.line, c.line) << c.text;
    }
    scala_mapping_t m;
    scala_error_t e;
    ASSERT_TRUE(scala_parse_kbm("!c\r\n3\r\n10\r\n100\r\n60\r\n62\r\n440\r\n3\r\n0\r\nx\r\n1\r\n", m, e));
    EXPECT_EQ(m.size, 3);
    EXPECT_EQ(m.first_note, 10);
    EXPECT_EQ(m.last_note, 100);
    EXPECT_EQ(m.middle_note, 60);
    EXPECT_EQ(m.reference_note, 62);
    EXPECT_EQ(m.reference_hz, 440.0);
    EXPECT_EQ(m.octave_degree, 3);
    // An "x" is stored as -1, which cannot collide with a real degree because negative keys are
    // refused.
    EXPECT_EQ(m.keys, (std::vector<int>{0, -1, 1}));
}

TEST(TuningScalaLayout, MappingsRetuneTheirRangeAndRunPastTheScale) {
    // A 3-key map over a 12-tone scale: keys 0, 4 and 7 (a major triad a period), the formal
    // octave at degree 12; notes outside 10..100 keep their identity entry.
    scala_scale_t s = scala_scale_equal_12();
    scala_mapping_t m;
    scala_error_t e;
    ASSERT_TRUE(scala_parse_kbm("3\n10\n100\n60\n60\n261.6255653\n12\n0\n4\n7\n", m, e));
    tuning_table_t t;
    ASSERT_TRUE(scala_tuning_table(s, m, t));
    for (int n = 0; n < 128; ++n) {
        if (n < 10 || n > 100) {
            // These notes keep the plain identity, so note 0 stays at 0; the lower bound of 1
            // shows only on retuned notes.
            EXPECT_EQ(entry(t, (unsigned)n), n * 16384) << n;
            continue;
        }
        const int d = n - 60;
        // Note 59 has d = -1, so oct = -1 and the key index is 2: -12 + 7 puts it 5 semitones
        // below middle C. Three keys span an octave here, so pitch runs off quickly and both ends
        // of the range reach the clamp; note 100 would be at 220 and is held at 127.
        const int oct = (int)std::floor(d / 3.0);
        const int key[3] = {0, 4, 7};
        EXPECT_NEAR(entry(t, (unsigned)n), exact_entry_hz(kMiddleC * std::pow(2.0, (oct * 12 + key[d - oct * 3]) / 12.0)), 1)
            << n;
    }

    // Keys past the scale's size run into the next period: degree 14 of a 12-tone scale is a
    // major ninth.
    ASSERT_TRUE(scala_parse_kbm("2\n0\n127\n60\n60\n261.6255653\n12\n0\n14\n", m, e));
    double hz[128];
    bool retuned[128];
    ASSERT_TRUE(scala_frequencies(s, m, hz, retuned));
    // Dividing by hz[60] cancels the reference frequency, so only the intervals are tested. Note
    // 61 is 14 semitones up and note 62, the first key of the next period, only 12, so frequencies
    // need not rise with the note number.
    EXPECT_NEAR(hz[61] / hz[60], std::pow(2.0, 14.0 / 12.0), 1e-9);
    EXPECT_NEAR(hz[62] / hz[60], 2.0, 1e-9);
}

TEST(TuningScalaLayout, UnmappedKeysTakeTheirNeighboursAndAnUnmappedReferenceFails) {
    scala_scale_t s = scala_scale_equal_12();
    scala_mapping_t m;
    scala_error_t e;
    // Only key 60 mapped (size 128 map with one key): every other note takes its frequency.
    std::string text = "128\n0\n127\n0\n60\n300.0\n0\n";
    // The map starts at note 0 and covers 128 keys, so key k is note k and the pattern never
    // repeats within the MIDI range.
    for (int k = 0; k < 128; ++k) text += k == 60 ? "60\n" : "x\n";
    ASSERT_TRUE(scala_parse_kbm(text, m, e));
    double hz[128];
    bool retuned[128];
    ASSERT_TRUE(scala_frequencies(s, m, hz, retuned));
    for (int n = 0; n < 128; ++n) EXPECT_NEAR(hz[n], 300.0, 1e-9) << n;

    // Note 61 is key 1 of the two-key pattern that starts at 60, and that key is "x". The text
    // parses, and the failure comes only when scale and map are combined, as there is no degree to
    // tie 440 Hz to.
    ASSERT_TRUE(scala_parse_kbm("2\n0\n127\n60\n61\n440.0\n0\n0\nx\n", m, e));
    EXPECT_FALSE(scala_frequencies(s, m, hz, retuned));
    const tuning_import_result_t r =
        tuning_import_scala_texts("d\n1\n2/1\n", "s", "2\n0\n127\n60\n61\n440.0\n0\n0\nx\n", "m");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, TUNING_MSG_CANNOT_COMBINE);

    // A result beyond single precision is no result either.
    const tuning_import_result_t huge = tuning_import_scala_texts("d\n1\n99000.0\n", "s", "", "");
    EXPECT_FALSE(huge.ok);
    EXPECT_EQ(huge.message, TUNING_MSG_CANNOT_COMBINE);
}

TEST(TuningScalaImport, NamesAndMessages) {
    struct Case {
        const char* scl;
        const char* kbm;
        bool ok;
        // Holds the expected name when ok is true and the expected message otherwise. A parse
        // message is a headline, a line break, then the place and the reason.
        const char* name_or_message;
    };
    const Case cases[] = {
        {"d\n1\n2/1\n", "0\n0\n127\n60\n69\n440\n0\n", true, "s"},
        {"", "0\n0\n127\n60\n69\n440\n0\n", true, "m"},
        {"d\n1\n2/1\n", "", true, "s"},
        {"", "", false, TUNING_MSG_NO_SCALA},
        {"d\n0\n", "", false, "Unable to parse the SCL file.\nLine 2: the note count is below 1."},
        {"d\n2\n100.0\n", "", false, "Unable to parse the SCL file.\nAt the end of the file: the file has fewer pitches than its note count."},
        {"d\n1\n2/1\n", "0\n0\n127\n60\n69\n0\n0\n", false,
         "Unable to parse the KBM file.\nLine 6: the reference frequency is not a finite positive number."},
    };
    for (const Case& c : cases) {
        const tuning_import_result_t r = tuning_import_scala_texts(c.scl, "s", c.kbm, "m");
        EXPECT_EQ(r.ok, c.ok) << c.scl << "|" << c.kbm;
        EXPECT_EQ(c.ok ? r.name : r.message, c.name_or_message);
    }
}

}  // namespace
