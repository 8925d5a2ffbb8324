/*
 * Converts the persistent state to a tree of XML elements and back. The state writer sets the
 * plain settings as attributes and nests the elements built by the writers for mapping, patches
 * and tunings; the state reader hands each child to the matching reader. Patch records and tuning
 * tables travel as Base64 text. Reading works in place on the state passed in: settings without an
 * attribute take defaults, but a part whose element is absent keeps its earlier contents. Numbers
 * are clamped in 64 bits before they are narrowed to their fields.
 */
#include "patch/zorna_state_xml.h"

#include "patch/patch_bank.h"
#include "patch/patch_name.h"
#include "patch/patch_operations.h"
#include "patch/patch_record.h"
#include "patch/zorna_xml_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Defaults of the state's settings, so that restoring a state does not decode the factory
// bank just to learn them.
constexpr uint16_t kDefaultTempo = 120;
constexpr unsigned char kDefaultPolyphony = 16;
constexpr unsigned char kDefaultMasterVolume = 160;

// Three bytes per note: the semitone, then the high and the low 7 bits of the fraction.
constexpr size_t kTuningBytes = 3 * 128;
// Base64 of n bytes never needs more than 4 n characters (a padded quad per byte).
constexpr int kMaxBase64Length = 4 * int(PATCH_RECORD_SIZE);

const juce::String kState = "State", kMapping = "MIDIMapping", kCurrentPatch = "CurrentPatch", kTunings = "Tunings",
                   kTuning = "Tuning", kBank = "Bank", kPatch = "Patch";

// Decimal integer attribute: optional white space and sign, then digits; saturates instead
// of overflowing. A missing attribute gives `fallback`, text without digits 0.
int64_t int_attribute(const juce::XmlElement& e, const char* name, int64_t fallback) {
    if (!e.hasAttribute(name)) return fallback;
    const juce::String& text = e.getStringAttribute(name);
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    int64_t v = 0;
    // Digits are no longer added once v reaches 2^40, so v stays below 10 * 2^40 and cannot
    // overflow, while the loop still consumes the rest. Parsing stops at the first other
    // character: "12abc" gives 12.
    for (juce::juce_wchar c = *p; c >= '0' && c <= '9'; c = *++p)
        if (v < (int64_t(1) << 40)) v = v * 10 + (c - '0');
    return negative ? -v : v;
}

// The internal clock is a double that must come back bit for bit: the framework's text form
// keeps too few digits and its parser rounds, so both directions go through the shortest
// exact form. A whole number keeps its ".0", as older documents wrote it.
juce::String exact_double_text(double v) {
    char text[64];
    // The end of the buffer is held back so that the ".0" added below still fits.
    const auto [end, error] = std::to_chars(text, text + sizeof text - 3, v);
    if (error != std::errc()) return "0.0";
    char* e = end;
    // to_chars writes 120.0 as "120", which becomes "120.0" here; "0.5" and "1e+30" already show
    // that they are doubles and stay as they are.
    if (std::isfinite(v) && std::find_if(text, e, [](char c) { return c == '.' || c == 'e'; }) == e) {
        *e++ = '.';
        *e++ = '0';
    }
    return juce::String(text, (size_t)(e - text));
}

// Text of a double attribute: white space, then the number; anything else reads 0, and so does
// a value that is not finite.
double exact_double_attribute(const juce::XmlElement& e, const char* name) {
    // from_chars accepts neither leading white space nor a plus sign, so both are removed first.
    // The string is a local because begin points into it.
    const std::string text = e.getStringAttribute(name).trim().toStdString();
    const char* begin = text.data();
    if (!text.empty() && *begin == '+') ++begin;
    double v = 0.0;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), v);
    (void)end;
    // from_chars also understands "inf" and "nan", hence the second test. Text after a valid
    // number is ignored.
    return error == std::errc() && std::isfinite(v) ? v : 0.0;
}

int64_t clamped(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The fallback is clamped as well. Clamping comes before the callers' casts: a masterVolume of
// "300" becomes 255, where a bare cast to unsigned char would give 44.
int64_t int_attribute(const juce::XmlElement& e, const char* name, int64_t fallback, int64_t lo, int64_t hi) {
    return clamped(int_attribute(e, name, fallback), lo, hi);
}

// Base64 text of an element, trimmed, decoded; false when it is not Base64.
bool decode_text(const juce::XmlElement& e, juce::MemoryOutputStream& out) {
    const juce::String text = e.getAllSubText().trim();
    // Bounds the decoding work. It is only an upper limit, so the callers still compare the
    // decoded size with the exact size they need.
    if (text.length() > kMaxBase64Length) return false;
    return juce::Base64::convertFromBase64(out, text);
}


// Looks at the table only; the state writer tests the name separately.
bool identity_tuning(const ZornaTuning_t& t) {
    for (unsigned n = 0; n < 128; ++n)
        if (t.table.semitones[n] != n || t.table.fractions[n] != 0) return false;
    return true;
}

void reset_tuning(ZornaTuning_t& t) {
    t.table = tuning_table_identity();
    std::memset(t.name, 0, sizeof t.name);
}

// Compares all name bytes, including those after the NUL. A patch that differs only there is
// written out in full.
bool equals_default_patch(const patch_t& p) {
    const patch_t d = patch_default();
    return std::memcmp(p.sections, d.sections, PATCH_SECTIONS_SIZE) == 0 &&
           std::memcmp(p.name, d.name, PATCH_NAME_SIZE) == 0;
}

}  // namespace

void ZornaStateDefault(ZornaState_t& s) {
    // Clears the flags, both indices and the internal clock, which are not assigned below. It has
    // to come first, since it would wipe the tunings and the bank.
    std::memset(&s, 0, sizeof s);
    for (ZornaTuning_t& t : s.tunings) reset_tuning(t);
    factory_bank_copy(s.bank);
    // Must follow the bank copy; before it, slot 0 holds only zeros.
    s.currentPatch = s.bank[0];
    s.mapping = synth_mapping_default();
    s.internalClockTempo = kDefaultTempo;
    s.polyphony = kDefaultPolyphony;
    s.masterVolume = kDefaultMasterVolume;
}

ZornaState_t ZornaStateDefault() {
    ZornaState_t s;
    ZornaStateDefault(s);
    return s;
}

std::unique_ptr<juce::XmlElement> ZornaXMLCreate(const patch_t& patch, const juce::String& tag) {
    auto e = std::make_unique<juce::XmlElement>(tag);
    if (equals_default_patch(patch)) {
        // No name or record is needed: the reader answers this mark with patch_default(), which
        // has the same sections and name.
        e->setAttribute("empty", 1);
        return e;
    }
    // The patch reader ignores this attribute and restores the patch from the record alone, so
    // editing it in a document does not rename the patch.
    e->setAttribute("name", ZornaTextOfField(patch.name, sizeof patch.name));
    unsigned char record[PATCH_RECORD_SIZE];
    patch_write(patch, record);
    e->addTextElement(juce::Base64::toBase64(record, sizeof record));
    return e;
}

std::unique_ptr<juce::XmlElement> ZornaXMLCreate(const synth_mapping_t& m) {
    auto e = std::make_unique<juce::XmlElement>(kMapping);
    e->setAttribute("channel", int(m.channel));
    e->setAttribute("volumeCC", int(m.volumeCC));
    e->setAttribute("bendRange", int(m.bendRange));
    e->setAttribute("mpeBendRange", int(m.mpeBendRange));
    e->setAttribute("holdPedalCC", int(m.holdPedalCC));
    e->setAttribute("mpePressure", int(m.mpePressure));
    e->setAttribute("mpeSlide", int(m.mpeSlide));
    // Yields exprCC0 to exprCC2, and the loop below ctrl0CC0 to ctrl3CC1. The mapping reader
    // builds the same names, so both must change together.
    for (int i = 0; i < 3; ++i) e->setAttribute("exprCC" + juce::String(i), int(m.exprCC[i]));
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 2; ++i)
            e->setAttribute("ctrl" + juce::String(c) + "CC" + juce::String(i), int(m.ctrlCC[c][i]));
    return e;
}

std::unique_ptr<juce::XmlElement> ZornaXMLCreate(const ZornaTuning_t& t) {
    auto e = std::make_unique<juce::XmlElement>(kTuning);
    e->setAttribute("name", ZornaTextOfField(t.name, sizeof t.name));
    unsigned char bytes[kTuningBytes];
    for (unsigned n = 0; n < 128; ++n) {
        // Only the low 14 bits of the fraction are stored. For example, 10000 is written as 78 and
        // 16, because 78 * 128 + 16 = 10000.
        const unsigned f = t.table.fractions[n];
        bytes[3 * n] = t.table.semitones[n] & 0x7F;
        bytes[3 * n + 1] = (f >> 7) & 0x7F;
        bytes[3 * n + 2] = f & 0x7F;
    }
    e->addTextElement(juce::Base64::toBase64(bytes, sizeof bytes));
    return e;
}

std::unique_ptr<juce::XmlElement> ZornaXMLCreate(const ZornaState_t& s) {
    auto e = std::make_unique<juce::XmlElement>(kState);
    e->setAttribute("internalClockTempo", int(s.internalClockTempo));
    e->setAttribute("forceInternalClock", int(s.forceInternalClock));
    e->setAttribute("polyphonic", int(s.polyphonic));
    e->setAttribute("mpe", int(s.mpe));
    e->setAttribute("polyphony", int(s.polyphony));
    e->setAttribute("internalClock", exact_double_text(s.internalClock));
    e->setAttribute("masterVolume", int(s.masterVolume));
    // Passed as text because setAttribute has no overload for 64-bit integers.
    e->setAttribute("globalTuningIndex", juce::String(juce::uint64(s.globalTuningIndex)));
    e->setAttribute("bankIndex", juce::String(juce::uint64(s.bankIndex)));
    e->setAttribute("inAdvancedView", int(s.inAdvancedView));
    e->setAttribute("simpleMatrixIsAlternate", int(s.simpleMatrixIsAlternate));
    e->setAttribute("mtsESPClient", int(s.mtsESPClient));
    // addChildElement takes ownership of the raw pointer, so the unique_ptr must release it.
    e->addChildElement(ZornaXMLCreate(s.mapping).release());
    e->addChildElement(ZornaXMLCreate(s.currentPatch, kCurrentPatch).release());
    auto* tunings = e->createNewChildElement(kTunings);
    for (size_t i = 0; i < ZORNA_TUNING_SLOTS; ++i) {
        const ZornaTuning_t& t = s.tunings[i];
        // Leaving out a slot is lossless because the reader resets the slots it does not find
        // listed. An identity table with a name is still written, to keep the name.
        if (identity_tuning(t) && t.name[0] == '\0') continue;
        auto tuning = ZornaXMLCreate(t);
        // Omitted slots leave gaps, so the position among the children does not tell the slot.
        tuning->setAttribute("index", int(i));
        tunings->addChildElement(tuning.release());
    }
    auto* bank = e->createNewChildElement(kBank);
    // Unlike tunings, every bank slot is written, default patches in the short empty form: the
    // reader leaves bank slots it does not find unchanged, so omitting one would let an old patch
    // survive.
    for (size_t i = 0; i < ZORNA_BANK_SIZE; ++i) {
        auto p = ZornaXMLCreate(s.bank[i], kPatch);
        p->setAttribute("index", int(i));
        bank->addChildElement(p.release());
    }
    return e;
}

bool ZornaXMLRead(const juce::XmlElement& e, patch_t& patch, const juce::String& tag) {
    if (!e.hasTagName(tag)) return false;
    if (e.getBoolAttribute("empty", false)) {
        patch = patch_default();
        return true;
    }
    juce::MemoryOutputStream bytes;
    // The size must match exactly. Up to this point the patch has not been touched.
    if (!decode_text(e, bytes) || bytes.getDataSize() != PATCH_RECORD_SIZE) return false;
    return patch_read(patch, static_cast<const unsigned char*>(bytes.getData()), bytes.getDataSize());
}

bool ZornaXMLRead(const juce::XmlElement& e, synth_mapping_t& m) {
    if (!e.hasTagName(kMapping)) return false;
    const synth_mapping_t d = synth_mapping_default();
    // Values are collected in a copy of the defaults and assigned at the end, so a missing
    // attribute gives the default and not the value m held before.
    synth_mapping_t r = d;
    r.channel = (unsigned char)int_attribute(e, "channel", d.channel, 0, 16);
    r.volumeCC = (unsigned char)int_attribute(e, "volumeCC", d.volumeCC, 0, 129);
    r.bendRange = (unsigned char)int_attribute(e, "bendRange", d.bendRange, 1, 127);
    r.mpeBendRange = (unsigned char)int_attribute(e, "mpeBendRange", d.mpeBendRange, 1, 127);
    // The lower limit is 1 here, unlike the other controller numbers: 0 becomes 1.
    r.holdPedalCC = (unsigned char)int_attribute(e, "holdPedalCC", d.holdPedalCC, 1, 129);
    r.mpePressure = int32_t(int_attribute(e, "mpePressure", d.mpePressure, 0, 5));
    r.mpeSlide = int32_t(int_attribute(e, "mpeSlide", d.mpeSlide, 0, 5));
    for (int i = 0; i < 3; ++i) {
        // Held in a local because toRawUTF8 returns a pointer into the string, which must outlive
        // the call below.
        const juce::String name = "exprCC" + juce::String(i);
        r.exprCC[i] = (unsigned char)int_attribute(e, name.toRawUTF8(), d.exprCC[i], 0, 129);
    }
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 2; ++i) {
            const juce::String name = "ctrl" + juce::String(c) + "CC" + juce::String(i);
            r.ctrlCC[c][i] = (unsigned char)int_attribute(e, name.toRawUTF8(), d.ctrlCC[c][i], 0, 129);
        }
    m = r;
    return true;
}

bool ZornaXMLRead(const juce::XmlElement& e, ZornaTuning_t& t) {
    if (!e.hasTagName(kTuning)) return false;
    patch_name_store(t.name, sizeof t.name, e.getStringAttribute("name").toStdString());
    juce::MemoryOutputStream bytes;
    // The name is already stored by now, so a table that cannot be decoded still counts as read
    // and the old table stays.
    if (!decode_text(e, bytes) || bytes.getDataSize() != kTuningBytes) return true;
    const unsigned char* b = static_cast<const unsigned char*>(bytes.getData());
    for (unsigned n = 0; n < 128; ++n) {
        const unsigned semitone = b[3 * n] & 0x7F;
        // The masks keep the result within 0..16383 even when a byte has its top bit set. Bytes 78
        // and 16 give back 10000.
        const unsigned fraction = ((unsigned(b[3 * n + 1]) << 7) & 0x3FFF) | (b[3 * n + 2] & 0x7F);
        // The note keeps the pitch that t already had, so t must hold a valid table before the
        // call.
        if (semitone == 127 && fraction == 0x3FFF) continue;  // "no change" for this note
        t.table.semitones[n] = (uint8_t)semitone;
        t.table.fractions[n] = (uint16_t)fraction;
    }
    return true;
}

bool ZornaXMLRead(const juce::XmlElement& e, ZornaState_t& s) {
    if (!e.hasTagName(kState)) return false;
    s.internalClockTempo = (uint16_t)int_attribute(e, "internalClockTempo", kDefaultTempo, 5, 500);
    s.forceInternalClock = e.getBoolAttribute("forceInternalClock", false);
    s.polyphonic = e.getBoolAttribute("polyphonic", false);
    s.mpe = e.getBoolAttribute("mpe", false);
    s.polyphony = (unsigned char)int_attribute(e, "polyphony", kDefaultPolyphony, 1, 16);
    s.internalClock = exact_double_attribute(e, "internalClock");
    s.masterVolume = (unsigned char)int_attribute(e, "masterVolume", kDefaultMasterVolume, 0, 255);
    // The upper limits here and on the next line are ZORNA_TUNING_SLOTS - 1 and ZORNA_BANK_SIZE -
    // 1 written as numbers; they must follow any change of those sizes.
    s.globalTuningIndex = (uint64_t)int_attribute(e, "globalTuningIndex", 0, 0, 7);
    s.bankIndex = (uint64_t)int_attribute(e, "bankIndex", 0, 0, 199);
    s.inAdvancedView = e.getBoolAttribute("inAdvancedView", false);
    s.simpleMatrixIsAlternate = e.getBoolAttribute("simpleMatrixIsAlternate", false);
    s.mtsESPClient = e.getBoolAttribute("mtsESPClient", false);

    // The results of the part readers are ignored, so one unreadable part does not stop the others
    // from being restored.
    if (const juce::XmlElement* m = e.getChildByName(kMapping)) ZornaXMLRead(*m, s.mapping);
    if (const juce::XmlElement* p = e.getChildByName(kCurrentPatch)) ZornaXMLRead(*p, s.currentPatch, kCurrentPatch);
    if (const juce::XmlElement* tunings = e.getChildByName(kTunings)) {
        // The document lists every slot that differs from an unnamed identity table.
        bool listed[ZORNA_TUNING_SLOTS] = {};
        for (const juce::XmlElement* t : tunings->getChildIterator()) {
            if (!t->hasTagName(kTuning)) continue;
            // The fallback of -1 makes an element without an index fail the range test below.
            const int64_t index = int_attribute(*t, "index", -1);
            if (index < 0 || index >= int64_t(ZORNA_TUNING_SLOTS)) continue;
            // Set before reading and whatever the outcome, so a slot whose table text is damaged
            // keeps its previous table instead of being reset.
            listed[index] = true;
            ZornaXMLRead(*t, s.tunings[index]);
        }
        // Runs only when the Tunings element exists; an empty one resets all eight slots.
        for (size_t i = 0; i < ZORNA_TUNING_SLOTS; ++i)
            if (!listed[i]) reset_tuning(s.tunings[i]);
    }
    if (const juce::XmlElement* bank = e.getChildByName(kBank)) {
        for (const juce::XmlElement* p : bank->getChildIterator()) {
            // Patches may come in any order, and slots not mentioned keep their contents. The tag
            // is checked by the patch reader.
            const int64_t index = int_attribute(*p, "index", -1);
            if (index >= 0 && index < int64_t(ZORNA_BANK_SIZE)) ZornaXMLRead(*p, s.bank[index], kPatch);
        }
    }
    return true;
}
