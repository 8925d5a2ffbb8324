/*
 * Checks that a synth state survives being written as XML and read back, and that the reader
 * handles incomplete, out-of-range or undecodable input in a fixed way. The tests build a default
 * state, edit it, turn it into elements with ZornaXMLCreate and feed those, or hand-written
 * documents, to ZornaXMLRead, which updates an existing object in place and returns whether it
 * accepted the element. Because reading is in place, the target is usually given telltale values
 * first, so that a field left alone can be told from a field set to its default. The helpers at
 * the top compare attribute order, tunings and whole states. The tests share no state and can run
 * in any order.
 */
#include "patch/patch_bank.h"
#include "patch/patch_name.h"
#include "patch/patch_record.h"
#include "patch/zorna_state_xml.h"
#include "patch_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <cstring>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The names come back in document order, so comparing the result with a list checks the order of
// the attributes as well as which ones are there.
std::vector<std::string> attribute_names(const juce::XmlElement& e) {
    std::vector<std::string> names;
    for (int i = 0; i < e.getNumAttributes(); ++i) names.push_back(e.getAttributeName(i).toStdString());
    return names;
}

// The state holds the whole bank and the tunings, so it is put on the heap rather than in a test's
// stack frame.
std::unique_ptr<ZornaState_t> default_state() {
    auto s = std::make_unique<ZornaState_t>();
    ZornaStateDefault(*s);
    return s;
}

std::unique_ptr<juce::XmlElement> parse(const juce::String& text) { return juce::parseXML(text); }

// Compares raw bytes, including whatever follows the terminator in the name. Two tunings with
// equal visible names still differ if one has leftovers of a longer name behind it, so the reader
// has to clear the whole name field.
bool same_tuning(const ZornaTuning_t& a, const ZornaTuning_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Compares member by member, so padding between the state's members does not count. A setting
// added to the state must be added here too, or the save and restore test will not notice when it
// is lost. The clock is compared with ==, which takes -0.0 and 0.0 as equal; the bit-exact check
// has its own test.
bool same_state(const ZornaState_t& a, const ZornaState_t& b) {
    for (size_t i = 0; i < ZORNA_TUNING_SLOTS; ++i)
        if (!same_tuning(a.tunings[i], b.tunings[i])) return false;
    for (size_t i = 0; i < ZORNA_BANK_SIZE; ++i)
        if (!same_patch(a.bank[i], b.bank[i])) return false;
    return same_patch(a.currentPatch, b.currentPatch) && std::memcmp(&a.mapping, &b.mapping, sizeof a.mapping) == 0 &&
           a.bankIndex == b.bankIndex && a.globalTuningIndex == b.globalTuningIndex &&
           a.internalClockTempo == b.internalClockTempo && a.polyphonic == b.polyphonic && a.mpe == b.mpe &&
           a.polyphony == b.polyphony && a.forceInternalClock == b.forceInternalClock &&
           a.masterVolume == b.masterVolume && a.internalClock == b.internalClock &&
           a.inAdvancedView == b.inAdvancedView && a.simpleMatrixIsAlternate == b.simpleMatrixIsAlternate &&
           a.mtsESPClient == b.mtsESPClient;
}

TEST(StateDefault, StartsFromTheFactoryBank) {
    const auto s = default_state();
    for (const ZornaTuning_t& t : s->tunings) {
        for (unsigned n = 0; n < 128; ++n) {
            ASSERT_EQ(t.table.semitones[n], n);
            ASSERT_EQ(t.table.fractions[n], 0);
        }
        // The whole array must be zero, not just its first character, because same_tuning looks at
        // all of it.
        for (char c : t.name) EXPECT_EQ(c, 0);
    }
    // factory_bank_copy gets only a pointer and no size, so the vector must already have room for
    // the 200 patches.
    std::vector<patch_t> bank(200);
    factory_bank_copy(bank.data());
    for (size_t i = 0; i < 200; ++i) EXPECT_TRUE(same_patch(s->bank[i], bank[i])) << i;
    EXPECT_TRUE(same_patch(s->currentPatch, s->bank[0]));
    // The cast gives the returned mapping an address to compare from; if it is a temporary, it
    // lives until the end of the expression, which is long enough for memcmp.
    EXPECT_EQ(0, std::memcmp(&s->mapping, &(const synth_mapping_t&)synth_mapping_default(), sizeof s->mapping));
    EXPECT_EQ(s->bankIndex, 0u);
    EXPECT_EQ(s->globalTuningIndex, 0u);
    EXPECT_EQ(s->internalClockTempo, 120);
    EXPECT_EQ(s->polyphony, 16);
    EXPECT_EQ(s->masterVolume, 160);
    EXPECT_EQ(s->internalClock, 0.0);
    EXPECT_FALSE(s->polyphonic || s->mpe || s->forceInternalClock || s->inAdvancedView ||
                 s->simpleMatrixIsAlternate || s->mtsESPClient);
}

TEST(StateDocument, DefaultDocumentLayout) {
    const auto s = default_state();
    const auto xml = ZornaXMLCreate(*s);
    ASSERT_TRUE(xml->hasTagName("State"));
    const std::vector<std::string> state_attrs = {
        "internalClockTempo", "forceInternalClock", "polyphonic",     "mpe",
        "polyphony",          "internalClock",      "masterVolume",   "globalTuningIndex",
        "bankIndex",          "inAdvancedView",     "simpleMatrixIsAlternate", "mtsESPClient"};
    EXPECT_EQ(attribute_names(*xml), state_attrs);
    // Compared as text and not as numbers, so the form is fixed too: the clock is written "0.0"
    // while the whole numbers and flags have no decimal point.
    const std::vector<std::string> values = {"120", "0", "0", "0", "16", "0.0", "160", "0", "0", "0", "0", "0"};
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(xml->getStringAttribute(state_attrs[i].c_str()).toStdString(), values[i]) << state_attrs[i];

    // The children are looked up by position below, so this count must hold before they are
    // dereferenced.
    ASSERT_EQ(xml->getNumChildElements(), 4);
    EXPECT_TRUE(xml->getChildElement(0)->hasTagName("MIDIMapping"));
    EXPECT_TRUE(xml->getChildElement(1)->hasTagName("CurrentPatch"));
    EXPECT_TRUE(xml->getChildElement(2)->hasTagName("Tunings"));
    EXPECT_TRUE(xml->getChildElement(3)->hasTagName("Bank"));

    const juce::XmlElement* m = xml->getChildElement(0);
    const std::vector<std::string> mapping_attrs = {
        "channel",  "volumeCC", "bendRange", "mpeBendRange", "holdPedalCC", "mpePressure", "mpeSlide",
        "exprCC0",  "exprCC1",  "exprCC2",   "ctrl0CC0",     "ctrl0CC1",    "ctrl1CC0",    "ctrl1CC1",
        "ctrl2CC0", "ctrl2CC1", "ctrl3CC0",  "ctrl3CC1"};
    EXPECT_EQ(attribute_names(*m), mapping_attrs);
    // Listed in the order of mapping_attrs. For example, entry 12 is ctrl1CC0 with 75, the same
    // default that the clamping test expects for ctrlCC[1][0].
    const int mapping_values[] = {16, 7, 2, 48, 64, 1, 3, 2, 11, 129, 1, 129, 75, 74, 76, 128, 12, 84};
    for (size_t i = 0; i < mapping_attrs.size(); ++i)
        EXPECT_EQ(m->getIntAttribute(mapping_attrs[i].c_str()), mapping_values[i]) << mapping_attrs[i];

    // Default tunings have an identity table and no name, and such slots are left out of the
    // document, so the element is present but has no children.
    EXPECT_EQ(xml->getChildElement(2)->getNumChildElements(), 0);

    // The current patch is a designed factory patch: written in full.
    const juce::XmlElement* current = xml->getChildElement(1);
    EXPECT_EQ(attribute_names(*current), std::vector<std::string>{"name"});
    EXPECT_EQ(current->getStringAttribute("name"), juce::String(s->bank[0].name));
    juce::MemoryOutputStream decoded;
    ASSERT_TRUE(juce::Base64::convertFromBase64(decoded, current->getAllSubText()));
    unsigned char record[PATCH_RECORD_SIZE];
    patch_write(s->bank[0], record);
    // The size has to be right before memcmp, which would otherwise read past the end of a shorter
    // decoded block.
    ASSERT_EQ(decoded.getDataSize(), sizeof record);
    EXPECT_EQ(0, std::memcmp(decoded.getData(), record, sizeof record));

    const juce::XmlElement* bank = xml->getChildElement(3);
    ASSERT_EQ(bank->getNumChildElements(), 200);
    for (int i = 0; i < 200; ++i) {
        const juce::XmlElement* p = bank->getChildElement(i);
        EXPECT_TRUE(p->hasTagName("Patch"));
        // The fallback of -1 keeps a missing index from passing as 0 on the first patch.
        EXPECT_EQ(p->getIntAttribute("index", -1), i);
        // An empty patch is written in a short form with a flag and no text, while any other patch
        // carries its name and its encoded record. The index stays in both forms, as the last
        // attribute.
        if (patch_is_empty(s->bank[i])) {
            EXPECT_EQ(attribute_names(*p), (std::vector<std::string>{"empty", "index"})) << i;
            EXPECT_EQ(p->getStringAttribute("empty"), "1");
            EXPECT_TRUE(p->getAllSubText().isEmpty());
        } else {
            EXPECT_EQ(attribute_names(*p), (std::vector<std::string>{"name", "index"})) << i;
        }
    }
}

TEST(StateDocument, ReaderClampsAndDefaults) {
    // int64_t is wide enough for all the settings and flags, so one table can hold rows for
    // members of different types.
    struct Case {
        const char* xml;
        std::function<int64_t(const ZornaState_t&)> field;
        int64_t expected;
    };
    // A present attribute is brought into its range, and only a missing one takes its default. So
    // tempo "3" becomes 5 and "9000" becomes 500, while "fast" ends at the lower bound 5 and not
    // at the default 120. The clock row doubles the value, so that 12.5 is compared as 25 and its
    // half is not lost in the integer type. A clock too large for a double, 1e999, becomes 0.
    const std::vector<Case> cases = {
        {"<State internalClockTempo=\"3\"/>", [](const ZornaState_t& s) { return s.internalClockTempo; }, 5},
        {"<State internalClockTempo=\"9000\"/>", [](const ZornaState_t& s) { return s.internalClockTempo; }, 500},
        {"<State internalClockTempo=\"-99999999999999999999\"/>", [](const ZornaState_t& s) { return s.internalClockTempo; }, 5},
        {"<State internalClockTempo=\"fast\"/>", [](const ZornaState_t& s) { return s.internalClockTempo; }, 5},
        {"<State polyphony=\"0\"/>", [](const ZornaState_t& s) { return s.polyphony; }, 1},
        {"<State polyphony=\"17\"/>", [](const ZornaState_t& s) { return s.polyphony; }, 16},
        {"<State bankIndex=\"250\"/>", [](const ZornaState_t& s) { return int64_t(s.bankIndex); }, 199},
        {"<State bankIndex=\"-1\"/>", [](const ZornaState_t& s) { return int64_t(s.bankIndex); }, 0},
        {"<State globalTuningIndex=\"8\"/>", [](const ZornaState_t& s) { return int64_t(s.globalTuningIndex); }, 7},
        {"<State masterVolume=\"300\"/>", [](const ZornaState_t& s) { return s.masterVolume; }, 255},
        {"<State mpe=\"1\"/>", [](const ZornaState_t& s) { return s.mpe; }, 1},
        {"<State internalClock=\"12.5\"/>", [](const ZornaState_t& s) { return int64_t(s.internalClock * 2); }, 25},
        {"<State internalClock=\"1e999\"/>", [](const ZornaState_t& s) { return int64_t(s.internalClock); }, 0},
        {"<State><MIDIMapping holdPedalCC=\"0\"/></State>", [](const ZornaState_t& s) { return s.mapping.holdPedalCC; }, 1},
        {"<State><MIDIMapping exprCC2=\"300\"/></State>", [](const ZornaState_t& s) { return s.mapping.exprCC[2]; }, 129},
        {"<State><MIDIMapping mpeSlide=\"9\"/></State>", [](const ZornaState_t& s) { return s.mapping.mpeSlide; }, 5},
        {"<State><MIDIMapping channel=\"40\"/></State>", [](const ZornaState_t& s) { return s.mapping.channel; }, 16},
        {"<State><MIDIMapping bendRange=\"0\"/></State>", [](const ZornaState_t& s) { return s.mapping.bendRange; }, 1},
        {"<State><MIDIMapping ctrl3CC1=\"5\"/></State>", [](const ZornaState_t& s) { return s.mapping.ctrlCC[3][1]; }, 5},
        // A mapping element sets every field: the missing ones to their defaults.
        {"<State><MIDIMapping ctrl3CC1=\"5\"/></State>", [](const ZornaState_t& s) { return s.mapping.ctrlCC[1][0]; }, 75},
    };
    for (const Case& c : cases) {
        auto s = default_state();
        // The default here is already 75, which is what the last row expects. Starting from 99
        // shows that the reader really wrote the default and did not just leave the field alone.
        s->mapping.ctrlCC[1][0] = 99;
        auto xml = parse(c.xml);
        ASSERT_NE(xml, nullptr) << c.xml;
        EXPECT_TRUE(ZornaXMLRead(*xml, *s));
        EXPECT_EQ(c.field(*s), c.expected) << c.xml;
    }
}

// Missing attributes and missing children are treated differently: a setting that is not in the
// document returns to its default, but a child element that is absent leaves its part of the state
// untouched.
TEST(StateDocument, BareStateSetsTheSettingsAndKeepsTheRest) {
    auto s = default_state();
    // These values all differ from the defaults, so a setting the reader skipped would show up
    // below.
    s->internalClockTempo = 90;
    s->polyphonic = true;
    s->masterVolume = 3;
    s->bankIndex = 17;
    s->mtsESPClient = true;
    s->mapping.volumeCC = 99;
    s->currentPatch.sections[0] = 5;
    s->bank[4].sections[0] = 6;
    std::strcpy(s->tunings[2].name, "Kept");
    // Taken after the edits, so the patches are compared with their edited form and not with the
    // factory bank.
    const auto before = std::make_unique<ZornaState_t>(*s);
    ASSERT_TRUE(ZornaXMLRead(*parse("<State/>"), *s));
    EXPECT_EQ(s->internalClockTempo, 120);
    EXPECT_FALSE(s->polyphonic);
    EXPECT_EQ(s->masterVolume, 160);
    EXPECT_EQ(s->bankIndex, 0u);
    EXPECT_FALSE(s->mtsESPClient);
    EXPECT_EQ(s->mapping.volumeCC, 99);
    EXPECT_TRUE(same_patch(s->currentPatch, before->currentPatch));
    EXPECT_TRUE(same_patch(s->bank[4], before->bank[4]));
    EXPECT_STREQ(s->tunings[2].name, "Kept");  // no Tunings element: the tunings are not named

    // A wrong tag changes nothing, for every reader.
    const auto copy = std::make_unique<ZornaState_t>(*s);
    // Both the attribute and the child would be valid under the right tag, so a reader that
    // skipped the tag check would change something. The mapping reader also has to refuse it: it
    // looks at the tag of the element it is given and does not search the children.
    auto other = parse("<Stat bankIndex=\"5\"><MIDIMapping channel=\"3\"/></Stat>");
    EXPECT_FALSE(ZornaXMLRead(*other, *s));
    EXPECT_FALSE(ZornaXMLRead(*other, s->mapping));
    EXPECT_FALSE(ZornaXMLRead(*other, s->tunings[0]));
    EXPECT_FALSE(ZornaXMLRead(*other, s->bank[0], "Patch"));
    // The caller says which tag a patch must have, so a CurrentPatch element is refused where a
    // Patch is asked for, even in its short empty form.
    EXPECT_FALSE(ZornaXMLRead(*parse("<CurrentPatch empty=\"1\"/>"), s->bank[0], "Patch"));
    EXPECT_TRUE(same_state(*s, *copy));
}

TEST(StateDocument, PatchElements) {
    patch_t edited = patch_default();
    set(edited, 1, 0, 0, 37);  // still named "(empty)", but not the default patch
    const auto e = ZornaXMLCreate(edited, "Patch");
    // The short form depends on the patch's content, not on its name. Going by the name would drop
    // this edit on saving.
    EXPECT_FALSE(e->hasAttribute("empty"));
    EXPECT_EQ(e->getStringAttribute("name"), "(empty)");
    patch_t back = patch_default();
    ASSERT_TRUE(ZornaXMLRead(*e, back, "Patch"));
    EXPECT_TRUE(same_patch(back, edited));

    // The text is trimmed before decoding.
    const juce::String base64 = e->getAllSubText();
    auto spaced = parse("<Patch name=\"x\">\n   " + base64 + "\n  </Patch>");
    back = patch_default();
    ASSERT_TRUE(ZornaXMLRead(*spaced, back, "Patch"));
    EXPECT_TRUE(same_patch(back, edited));

    // Undecodable texts leave the patch as it was.
    unsigned char record[PATCH_RECORD_SIZE];
    patch_write(edited, record);
    // The decoded length must match exactly: 1023 and 1025 lie on either side of 1024. The last
    // row has the right length but is all zeros, so it gets through the decoding and is refused as
    // a record. An asterisk is outside the Base64 alphabet.
    const struct {
        const char* what;
        juce::String text;
    } bad[] = {
        {"1023 bytes", juce::Base64::toBase64(record, 1023)},
        {"1025 bytes", juce::Base64::toBase64(juce::MemoryBlock(1025, true).getData(), 1025)},
        {"not Base64", base64.replaceCharacter('A', '*')},
        {"no text", ""},
        {"a rejected record", juce::Base64::toBase64(juce::MemoryBlock(1024, true).getData(), 1024)},
    };
    for (const auto& b : bad) {
        auto x = parse("<Patch>" + b.text + "</Patch>");
        patch_t p = patch_default();
        // Makes the patch differ from the default, so a failed read that reset it to the default
        // would be caught as well.
        p.sections[0] = 1;
        const patch_t before = p;
        EXPECT_FALSE(ZornaXMLRead(*x, p, "Patch")) << b.what;
        EXPECT_TRUE(same_patch(p, before)) << b.what;
    }
    // empty="1" gives the default patch whatever else the element holds.
    patch_t p = edited;
    // The flag is looked at before the text, so text that could not be decoded does not make the
    // read fail.
    ASSERT_TRUE(ZornaXMLRead(*parse("<Patch empty=\"1\">garbage</Patch>"), p, "Patch"));
    EXPECT_TRUE(same_patch(p, patch_default()));
}

TEST(StateDocument, TuningElements) {
    ZornaTuning_t t{};
    t.table = tuning_table_identity();
    // The edits cover the first, a middle and the last note. Note 0 with the largest fraction is
    // stored as 00 7F 7F, which stays distinct from the 7F 7F 7F that means "leave this note".
    t.table.semitones[60] = 61;
    t.table.fractions[60] = 0x2ABC;
    t.table.semitones[127] = 126;
    t.table.fractions[0] = 0x3FFF;
    std::strcpy(t.name, "Bright");
    const auto e = ZornaXMLCreate(t);
    EXPECT_EQ(attribute_names(*e), std::vector<std::string>{"name"});
    juce::MemoryOutputStream bytes;
    ASSERT_TRUE(juce::Base64::convertFromBase64(bytes, e->getAllSubText()));
    // Three bytes for each of the 128 notes: the semitone, then the upper and lower seven bits of
    // the fraction.
    ASSERT_EQ(bytes.getDataSize(), 384u);
    const unsigned char* b = static_cast<const unsigned char*>(bytes.getData());
    // Note 60 starts at byte 60 * 3 = 180. Its fraction 0x2ABC splits into 0x55 and 0x3C, and 0x55
    // * 128 + 0x3C gives 0x2ABC again.
    EXPECT_EQ(b[180], 61);
    EXPECT_EQ(b[181], (0x2ABC >> 7) & 0x7F);
    EXPECT_EQ(b[182], 0x2ABC & 0x7F);

    ZornaTuning_t back{};
    back.table = tuning_table_identity();
    ASSERT_TRUE(ZornaXMLRead(*e, back));
    EXPECT_TRUE(same_tuning(back, t));

    // 7F 7F 7F leaves a note as it was; other lengths leave the whole table; the name is
    // filtered, trimmed and cut.
    unsigned char raw[384];
    std::memcpy(raw, b, sizeof raw);
    raw[180] = raw[181] = raw[182] = 0x7F;
    // Byte 3 is the semitone of note 1, a real change beside the skipped note, which shows that
    // skipping works per note.
    raw[3] = 5;
    // The leading space and the non-ASCII character go, and the rest is cut to 15 characters,
    // ending at "o". The literal is split after \xA7 because the letters c to f that follow are
    // hex digits and would be taken into the escape.
    auto x = parse("<Tuning name=\" Ab\xC3\xA7" "cdefghijklmnopqrstuvwxyz\"> " + juce::Base64::toBase64(raw, 384) + " </Tuning>");
    // Starts from the edited tuning, so the skipped note 60 must keep 61 and not fall back to the
    // identity value 60.
    ZornaTuning_t keep = t;
    ASSERT_TRUE(ZornaXMLRead(*x, keep));
    EXPECT_EQ(keep.table.semitones[60], 61);
    EXPECT_EQ(keep.table.fractions[60], 0x2ABC);
    EXPECT_EQ(keep.table.semitones[1], 5);
    EXPECT_STREQ(keep.name, "Abcdefghijklmno");
    auto y = parse("<Tuning>" + juce::Base64::toBase64(raw, 383) + "</Tuning>");
    ZornaTuning_t same = t;
    // Unlike a patch with a bad record, a tuning with a table of the wrong length is still
    // accepted; only the table is left alone.
    ASSERT_TRUE(ZornaXMLRead(*y, same));
    EXPECT_EQ(0, std::memcmp(&same.table, &t.table, sizeof t.table));
    EXPECT_EQ(same.name[0], 0);  // the name was set (to nothing) before the table was refused
}

// The clock adds up the time between saves, so it is rarely a short decimal: it must come back
// bit for bit, whatever its value (the framework's own text form loses the last digits).
TEST(StateDocument, TheInternalClockComesBackBitForBit) {
    // Sums and products such as 0.1 + 0.2 and 13 * 0.001 carry rounding in their last bits, which
    // a shortened decimal would lose. The list also has very small and very large values and
    // negative zero.
    std::vector<double> clocks = {0.0, 0.144, 13 * 0.001, 0.1 + 0.2, 1.0 / 3.0, 1e-7, 86400.000001,
                                  123456789.123456789, 1e300, -0.0};
    // A fixed seed gives the same clocks on each run, so a failure can be repeated. The factors
    // run from 10^-3 to 10^8.
    juce::Random random(7);
    for (int i = 0; i < 2000; ++i) clocks.push_back(random.nextDouble() * std::pow(10.0, random.nextInt(12) - 3));
    auto s = default_state();
    auto back = default_state();
    for (double clock : clocks) {
        s->internalClock = clock;
        // Goes through the finished text and the parser, not just the element in memory, since the
        // text is what has to hold the digits.
        const auto xml = parse(ZornaXMLCreate(*s)->toString());
        ASSERT_NE(xml, nullptr);
        // No clock in the list is negative apart from -0.0, so a reader that left the value alone
        // could not pass by accident.
        back->internalClock = -1.0;
        ASSERT_TRUE(ZornaXMLRead(*xml, *back));
        // Compares bits because == would accept 0.0 in place of -0.0.
        ASSERT_EQ(std::memcmp(&back->internalClock, &clock, sizeof clock), 0)
            << clock << " written as " << xml->getStringAttribute("internalClock");
    }
    // Older documents and hand-written values still read.
    for (const auto& [text, value] : std::vector<std::pair<const char*, double>>{
             {"0.013", 0.013}, {" 12.5 ", 12.5}, {"+3", 3.0}, {"7e2", 700.0}, {"nan", 0.0}, {"-inf", 0.0}, {"x", 0.0}}) {
        const auto xml = parse(juce::String("<State internalClock=\"") + text + "\"/>");
        ASSERT_TRUE(ZornaXMLRead(*xml, *back));
        // The state is reused from row to row. The value before "nan" is 700, so the 0 expected
        // there must have been written by the reader.
        EXPECT_EQ(back->internalClock, value) << text;
    }
}

TEST(StateDocument, SavesAndRestoresAnEditedState) {
    // Each setting is moved off its default but kept within the range the reader allows, for
    // example polyphony 5 within 1 to 16, so clamping cannot change it on the way back.
    auto saved = default_state();
    saved->internalClockTempo = 97;
    saved->forceInternalClock = true;
    saved->polyphonic = true;
    saved->mpe = true;
    saved->polyphony = 5;
    saved->internalClock = 1234.5678;
    saved->masterVolume = 201;
    saved->globalTuningIndex = 6;
    saved->bankIndex = 42;
    saved->inAdvancedView = true;
    saved->simpleMatrixIsAlternate = true;
    saved->mtsESPClient = true;
    saved->mapping.channel = 3;
    saved->mapping.ctrlCC[2][1] = 33;
    saved->mapping.mpePressure = 4;
    // Edited patches: one still named "(empty)", one named with a degree sign, one set to
    // the default patch.
    set(saved->bank[12], 1, 1, 0, 36);
    set(saved->bank[12], 1, 1, 4, 20);
    saved->bank[13] = patch_default();
    set(saved->bank[13], 4, 5, 0, 7);
    patch_name_store(saved->bank[13].name, sizeof saved->bank[13].name, "Warm 20\xC2\xB0");
    // Slot 0 held a designed factory patch and now takes the short empty form. The current patch
    // is edited separately below, so the two must be saved independently.
    saved->bank[0] = patch_default();
    set(saved->currentPatch, 0, 2, 6, 10);
    // Tunings: an identity table with a name, an unnamed edited table, a named edited table.
    std::strcpy(saved->tunings[3].name, "Bright");
    saved->tunings[5].table.semitones[10] = 12;
    // The last note's semitone is 127, so the largest fraction would give 7F 7F 7F, the bytes that
    // leave a note unchanged. 0x3FFE is one below it and is stored as 7F 7F 7E.
    saved->tunings[7].table.fractions[127] = 0x3FFE;
    std::strcpy(saved->tunings[7].name, "A4=432Hz");

    const auto xml = ZornaXMLCreate(*saved);
    // Slots 3, 5 and 7: a name alone or a changed table alone is enough for a tuning to be
    // written.
    EXPECT_EQ(xml->getChildByName("Tunings")->getNumChildElements(), 3);
    const juce::String text = xml->toString();

    // Restore into a state that differs everywhere.
    auto restored = default_state();
    // Only three slots are in the document, so the others must be put back to an identity table
    // and a zeroed name. When a Tunings element is present, slots it does not list are reset and
    // do not keep their old content.
    for (ZornaTuning_t& t : restored->tunings) {
        t.table.semitones[1] = 90;
        std::strcpy(t.name, "Stale");
    }
    // Marks the empty slots too, so reading the short form has to write the default patch over
    // them.
    for (patch_t& p : restored->bank) set(p, 0, 0, 0, 1);
    auto parsed = juce::parseXML(text);
    ASSERT_NE(parsed, nullptr);
    ASSERT_TRUE(ZornaXMLRead(*parsed, *restored));
    EXPECT_TRUE(same_state(*restored, *saved));
    EXPECT_STREQ(restored->bank[13].name, "Warm 20\xC2\xB0");
}

}  // namespace
