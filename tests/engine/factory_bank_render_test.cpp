// Every designed patch of the factory bank played through the engine at 48 kHz, as a user
// first hears it:
// - a five-note chord at velocity 100, held two seconds and released: the output stays
//   finite and below full scale, holds no DC offset while the chord is held, and falls
//   silent again within the patch's release and reverb time (patches that the bank marks as
//   drones are let ring);
// - a single note: its level over the first second lies within 6 dB of the bank's median,
//   except patches that the bank marks as meant to be quiet or loud, with the reason.
// The marks are comments of the bank's text files (resources/factory_bank/README.md):
//   # level: quiet because <reason>      # level: loud because <reason>      # drone: <reason>
// each belonging to the nearest patch statement above it.
#include "engine/synth_poly.h"
#include "patch/dsp_random_testing.h"
#include "patch/metapatch.h"
#include "patch/metapatch_format.h"
#include "patch/patch_bank.h"
#include "patch/patch_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr unsigned kRate = 48000;
// The seed of the repeatable random sequence that the test programs start with.
constexpr uint64_t kTestMainSeed = 12345;
constexpr uint64_t kRenderSeed = 0x5EED2026;
static_assert(kRate / 1000 == SYNTH_BLOCK_SIZE, "one block is one millisecond");

// ---- The bank's marks -------------------------------------------------------------------

struct BankMarks {
    std::map<std::string, std::string> level;  // patch name -> "quiet" or "loud"
    std::map<std::string, std::string> drone;  // patch name -> reason
    std::vector<std::string> errors;           // marks that do not parse, with file and line
};

BankMarks read_bank_marks(const std::filesystem::path& dir) {
    BankMarks marks;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    const std::regex patch_line(R"(^\s*patch\s+"([^"]*)\".*)");
    const std::regex level_mark(R"(^\s*#\s*level\s*:\s*(quiet|loud)\s+because\s+\S.*)");
    const std::regex drone_mark(R"(^\s*#\s*drone\s*:\s*\S.*)");
    const std::regex any_mark(R"(^\s*#\s*(level|drone)\s*:.*)");
    for (const auto& file : files) {
        std::ifstream in(file);
        std::string line, current;
        for (unsigned number = 1; std::getline(in, line); ++number) {
            std::smatch m;
            const std::string where = file.filename().string() + ":" + std::to_string(number);
            if (std::regex_match(line, m, patch_line)) {
                current = m[1];
                continue;
            }
            if (!std::regex_match(line, any_mark)) continue;
            if (current.empty()) {
                marks.errors.push_back(where + ": a mark before any patch");
            } else if (std::regex_match(line, m, level_mark)) {
                if (!marks.level.emplace(current, m[1]).second)
                    marks.errors.push_back(where + ": a second level mark for \"" + current + "\"");
            } else if (std::regex_match(line, drone_mark)) {
                marks.drone.emplace(current, line);
            } else {
                marks.errors.push_back(where + ": not a mark of the form '# level: quiet|loud because <reason>' "
                                               "or '# drone: <reason>': " + line);
            }
        }
    }
    return marks;
}

const BankMarks& bank_marks() {
    static const BankMarks marks = read_bank_marks(std::filesystem::path(ZORNA_SOURCE_DIR) / "resources" / "factory_bank");
    return marks;
}

const std::vector<patch_t>& factory_bank() {
    static const std::vector<patch_t> bank = [] {
        std::vector<patch_t> b(PATCH_BANK_SIZE);
        factory_bank_copy(b.data());
        return b;
    }();
    return bank;
}

// ---- Playing a patch --------------------------------------------------------------------

// The engine as the plug-in starts it: master volume 160 of 255, in tune. The random pool
// draws from its own generator, restarted from one seed for every patch: the repeatable
// sequence that the test programs start with is far too regular to stand for the noise of a
// noise oscillator (a noise patch would measure 15 dB quiet), and a seeded generator keeps
// every run's figures the same. The repeatable sequence is back for the tests that follow.
struct Player {
    synth_mapping_t mapping = synth_mapping_default();
    std::unique_ptr<synth_poly> poly = std::make_unique<synth_poly>(mapping);
    tuning_table_t identity{};
    const patch_t& patch;
    float in_left[SYNTH_BLOCK_SIZE] = {}, in_right[SYNTH_BLOCK_SIZE] = {};
    float left[SYNTH_BLOCK_SIZE] = {}, right[SYNTH_BLOCK_SIZE] = {};
    unsigned ms = 0;

    explicit Player(const patch_t& p) : patch(p) {
        dsp_random_test_seeded(kRenderSeed);
        for (unsigned n = 0; n < 128; ++n) identity.semitones[n] = (uint8_t)n;
        poly->tuning_table = &identity;
        poly->level = 160.0f / 255.0f;
        // The patch's polyphony mode (byte 7 of its general module; 2 is one note at a
        // time), as the plug-in applies it.
        poly->polyphonic = p.sections[7] == 2 ? 0 : 1;
    }
    ~Player() { dsp_random_test_deterministic(kTestMainSeed); }
    void notes(std::initializer_list<unsigned char> keys, bool on) {
        for (unsigned char k : keys) {
            const unsigned char msg[] = {(unsigned char)(on ? 0x90 : 0x80), k, (unsigned char)(on ? 100 : 0)};
            poly->process_midi(msg, sizeof msg, ms);
        }
    }
    void block() {
        poly->process(patch.sections, ms, double(ms), nullptr, in_left, in_right, left, right);
        ++ms;
    }
};

// A parameter byte as a value 0..127: a mapped byte (bit 7 set) may reach the top.
unsigned param_value(unsigned char b) { return b >= 0x80 ? 127u : b; }

// The longest release of the patch in seconds: the velocity envelope's and every
// modulator's release times, as the editor shows them.
double longest_release_seconds(const patch_t& p) {
    double longest = 0.0;
    for (unsigned s = 0; s < PATCH_SECTION_COUNT; ++s) {
        const metapatch_section_t& sec = metapatch_section[s];
        for (unsigned j = 0; j < sec.slot_count; ++j) {
            const metapatch_module_t* m = metapatch_module(p.sections, s, j);
            if (m == nullptr) continue;
            const unsigned char* slot = p.sections + patch_section_offset(s) + size_t(sec.stride) * j;
            for (uint64_t k = 0; k < m->param_count; ++k) {
                const metapatch_param_t& param = m->params[k];
                if (std::strstr(param.id, "release") == nullptr) continue;
                const float step = param.type == &metapatch_type_envelope_time        ? 0.001f
                                   : param.type == &metapatch_type_slow_envelope_time ? 0.008f
                                                                                       : 0.0f;
                if (step == 0.0f) continue;
                const float c = float(param_value(slot[param.storage])) * 2.015748f;
                longest = std::max(longest, double(metapatch_format_envelope_seconds(c, step)));
            }
        }
    }
    return longest;
}

// Seconds the patch may ring after the release: its longest release, the time the built-in
// reverb's tank takes to lose 60 dB and two seconds for the effects' own tails (delay lines,
// resonators, the voices' fade to silence). The tank feeds back 0.95 x time once a round
// trip; the round trip is at most its three delays (6361, 2181 and 2689 samples) and its
// damping only shortens the decay, so this bounds the reverb's tail from above.
double allowed_tail_seconds(const patch_t& p) {
    const metapatch_module_t& reverb = metapatch_section_general_module[4];
    auto reverb_byte = [&](const char* id) {
        for (uint64_t k = 0; k < reverb.param_count; ++k)
            if (std::strcmp(reverb.params[k].id, id) == 0)
                return param_value(p.sections[patch_section_offset(PATCH_SECTION_GENERAL) +
                                              size_t(metapatch_section[PATCH_SECTION_GENERAL].stride) * 4 +
                                              reverb.params[k].storage]);
        ADD_FAILURE() << "the reverb has no parameter " << id;
        return 0u;
    };
    const bool reverb_on = reverb_byte("bypass") == 0 && reverb_byte("send") > 0;
    const double feedback = 0.95 * double(reverb_byte("time")) / 127.0;
    const double round_trip_seconds = (6361.0 + 2181.0 + 2689.0) / kRate;
    const double reverb_tail =
        reverb_on && feedback > 0.0 ? round_trip_seconds * 60.0 / (-20.0 * std::log10(feedback)) : 0.0;
    return longest_release_seconds(p) + reverb_tail + 2.0;
}

// Silence: 10 ms without a sample above -60 dBFS.
constexpr float kSilence = 0.001f;
constexpr unsigned kSilentWindowMs = 10;
// DC offset: the mean of either channel over the held chord stays below this.
constexpr double kMaxDc = 0.005;

struct ChordResult {
    bool finite = true;
    float peak = 0.0f;
    double dc_left = 0.0, dc_right = 0.0;
    double tail_seconds = 0.0;  // after the release, until the output fell silent
    bool fell_silent = false;
};

ChordResult play_chord(const patch_t& patch, double allowed_tail) {
    Player player(patch);
    const unsigned on_ms = 10, off_ms = on_ms + 2000;
    const unsigned end_ms = off_ms + unsigned(std::ceil(allowed_tail * 1000.0)) + kSilentWindowMs;
    ChordResult r;
    double sum_left = 0.0, sum_right = 0.0;
    size_t held = 0;
    unsigned quiet_ms = 0, last_loud_ms = off_ms;
    for (unsigned ms = 0; ms < end_ms; ++ms) {
        if (ms == on_ms) player.notes({36, 48, 55, 60, 64}, true);
        if (ms == off_ms) player.notes({36, 48, 55, 60, 64}, false);
        player.block();
        float block_peak = 0.0f;
        for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) {
            const float l = player.left[k], rr = player.right[k];
            if (!std::isfinite(l) || !std::isfinite(rr)) {
                r.finite = false;
                continue;
            }
            block_peak = std::max({block_peak, std::fabs(l), std::fabs(rr)});
            if (ms >= on_ms && ms < off_ms) {
                sum_left += l;
                sum_right += rr;
                ++held;
            }
        }
        r.peak = std::max(r.peak, block_peak);
        if (ms >= off_ms) {
            if (block_peak > kSilence) last_loud_ms = ms + 1, quiet_ms = 0;
            else ++quiet_ms;
        }
    }
    if (!r.finite) return r;
    r.dc_left = sum_left / double(held);
    r.dc_right = sum_right / double(held);
    r.fell_silent = quiet_ms >= kSilentWindowMs;
    r.tail_seconds = double(last_loud_ms - off_ms) / 1000.0;
    return r;
}

// RMS of both channels over the first second of a single held middle C at velocity 100, in
// dB below full scale.
double single_note_level_db(const patch_t& patch) {
    Player player(patch);
    double sum = 0.0;
    // As the chord: the note starts at 10 ms, once the engine has set itself up.
    for (unsigned ms = 0; ms < 10 + 1000; ++ms) {
        if (ms == 10) player.notes({60}, true);
        player.block();
        if (ms < 10) continue;
        for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k)
            sum += double(player.left[k]) * player.left[k] + double(player.right[k]) * player.right[k];
    }
    const double rms = std::sqrt(sum / (2.0 * kRate));
    return 20.0 * std::log10(std::max(rms, 1e-12));
}

// ---- Tests ------------------------------------------------------------------------------

TEST(FactoryBankRender, TheBankMarksParseAndNameItsPatches) {
    const BankMarks& marks = bank_marks();
    for (const std::string& e : marks.errors) ADD_FAILURE() << e;
    std::vector<std::string> names;
    for (const patch_t& p : factory_bank())
        if (!patch_is_empty(p)) names.emplace_back(p.name);
    auto known = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    for (const auto& [name, kind] : marks.level) EXPECT_TRUE(known(name)) << "level mark for no patch: " << name;
    for (const auto& [name, reason] : marks.drone) EXPECT_TRUE(known(name)) << "drone mark for no patch: " << name;
    ASSERT_FALSE(names.empty());
}

// The bank is played in shards so that CTest can spread the patches over its jobs. The
// sanitizer build plays every fourth patch of each shard: it checks the memory of the
// engine's paths, which the plain build covers for every patch.
constexpr unsigned kShards = 8;
#ifdef ZORNA_SANITIZED
constexpr unsigned kSanitizedStride = 4;
#else
constexpr unsigned kSanitizedStride = 1;
#endif

class FactoryBankChord : public testing::TestWithParam<unsigned> {};

TEST_P(FactoryBankChord, PlaysFiniteBelowFullScaleWithoutDcAndFallsSilent) {
    const std::vector<patch_t>& bank = factory_bank();
    const BankMarks& marks = bank_marks();
    unsigned played = 0;
    for (size_t i = GetParam(); i < bank.size(); i += kShards * kSanitizedStride) {
        const patch_t& patch = bank[i];
        if (patch_is_empty(patch)) continue;
        ++played;
        const std::string name(patch.name);
        const bool drone = marks.drone.count(name) != 0;
        // A drone is played with no more tail than the check of its other rules needs.
        const double allowed = drone ? 0.0 : allowed_tail_seconds(patch);
        const ChordResult r = play_chord(patch, allowed);
        EXPECT_TRUE(r.finite) << name;
        if (!r.finite) continue;
        EXPECT_LT(r.peak, 1.0f) << name << " reaches full scale";
        EXPECT_GT(r.peak, 0.01f) << name << " is silent";
        EXPECT_LT(std::fabs(r.dc_left), kMaxDc) << name << " holds a DC offset on the left";
        EXPECT_LT(std::fabs(r.dc_right), kMaxDc) << name << " holds a DC offset on the right";
        if (!drone)
            EXPECT_TRUE(r.fell_silent) << name << " still sounds " << allowed << " s after the release (release "
                                       << longest_release_seconds(patch) << " s); mark it '# drone: <reason>' if "
                                       << "it means to ring on";
    }
    // An empty shard happens only with an empty bank.
    EXPECT_GT(played, 0u);
}

INSTANTIATE_TEST_SUITE_P(Shards, FactoryBankChord, testing::Range(0u, kShards));

TEST(FactoryBankRender, SingleNoteLevelsLieWithinSixDecibelsOfTheMedian) {
#ifdef ZORNA_SANITIZED
    GTEST_SKIP() << "a level measure of the whole bank; the sanitizer build plays the chords of a part of it";
#endif
    const std::vector<patch_t>& bank = factory_bank();
    const BankMarks& marks = bank_marks();
    std::vector<std::pair<double, std::string>> levels;
    for (const patch_t& p : bank)
        if (!patch_is_empty(p)) levels.emplace_back(single_note_level_db(p), p.name);
    ASSERT_FALSE(levels.empty());
    std::vector<double> sorted;
    for (const auto& [db, name] : levels) sorted.push_back(db);
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);

    bool failed = false;
    for (const auto& [db, name] : levels) {
        const auto mark = marks.level.find(name);
        const std::string kind = mark == marks.level.end() ? "" : mark->second;
        if (kind != "quiet") {
            EXPECT_GE(db, median - 6.0) << name << " is quiet: " << db << " dB against the median " << median << " dB";
            failed = failed || db < median - 6.0;
        }
        if (kind != "loud") {
            EXPECT_LE(db, median + 6.0) << name << " is loud: " << db << " dB against the median " << median << " dB";
            failed = failed || db > median + 6.0;
        }
        // A mark stays true to the patch.
        if (kind == "quiet") EXPECT_LT(db, median) << name << " is marked quiet but is not";
        if (kind == "loud") EXPECT_GT(db, median) << name << " is marked loud but is not";
    }
    if (failed) {
        std::sort(levels.begin(), levels.end());
        std::ostringstream table;
        for (const auto& [db, name] : levels) table << "  " << db << " dB  " << name << "\n";
        ADD_FAILURE() << "single-note levels (median " << median << " dB):\n" << table.str();
    }
}

}  // namespace
