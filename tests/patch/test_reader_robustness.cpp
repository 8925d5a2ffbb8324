// Every reader of outside data against random, truncated and damaged inputs. Under the
// AddressSanitizer build these runs show that no reader reads or writes past its buffers;
// the checks here hold the readers to what they promise about their results.
#include "patch/generated/metapatch_types.h"
#include "patch/heatshrink.h"
#include "patch/patch_bank.h"
#include "patch/patch_record.h"
#include "patch/patch_sysex.h"
#include "patch/zorna_state_xml.h"
#include "patch/zorna_xml_text.h"
#include "patch_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

#ifdef ZORNA_SANITIZED
constexpr int kScale = 1;
#else
constexpr int kScale = 4;
#endif

// Random bytes in a buffer of exactly `n` bytes, so that reading past it is caught.
Bytes random_bytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (unsigned char& c : b) c = (unsigned char)rng();
    return b;
}

// A damaged copy: a few bytes changed, maybe cut short.
Bytes damaged(std::mt19937& rng, const Bytes& good) {
    Bytes b = good;
    const int changes = 1 + int(rng() % 8);
    for (int i = 0; i < changes && !b.empty(); ++i) b[rng() % b.size()] = (unsigned char)rng();
    if (rng() % 3 == 0) b.resize(rng() % (b.size() + 1));
    return b;
}

// What every patch a reader produced must satisfy: a terminated name with zeros after it,
// and valid indexes in every ordinal parameter whose values are stored by stable id.
void expect_sane(const patch_t& p) {
    size_t n = 0;
    while (n < PATCH_NAME_SIZE && p.name[n] != 0) ++n;
    ASSERT_LE(n, PATCH_NAME_MAX_CHARS);
    for (size_t i = n; i < PATCH_NAME_SIZE; ++i) ASSERT_EQ(p.name[i], 0);
    for (unsigned s = 0; s < PATCH_SECTION_COUNT; ++s)
        for (unsigned j = 0; j < patch_section_slot_count(s); ++j) {
            const metapatch_module_t* m = metapatch_module(p.sections, s, j);
            ASSERT_NE(m, nullptr);
            for (uint64_t k = 0; k < m->param_count; ++k) {
                const metapatch_type_t* t = m->params[k].type;
                const unsigned char v = p.sections[patch_section_offset(s) + patch_section_stride(s) * j + k];
                if (t->kind == METAPATCH_KIND_ORDINAL && t->stable_to_index != nullptr) ASSERT_LT(v, t->value_count);
                ASSERT_LT(v, 0x80);
            }
        }
}

Bytes record_of(const patch_t& p) {
    Bytes r(PATCH_RECORD_SIZE);
    patch_write(p, r.data());
    return r;
}

// Whatever a reader produced writes back to itself: its record reads as the same patch, and
// that patch writes the same record.
void expect_writes_back(const patch_t& p) {
    const Bytes r = record_of(p);
    patch_t again;
    std::memset(&again, 0x77, sizeof again);
    ASSERT_TRUE(patch_read(again, r.data(), r.size()));
    ASSERT_TRUE(same_patch(again, p));
    ASSERT_EQ(record_of(again), r);
}

TEST(ReaderRobustness, PatchRecord) {
    std::mt19937 rng(101);
    const Bytes good = record_of(patch_default());
    for (int n = 0; n < 2000 * kScale; ++n) {
        Bytes in;
        if (n % 2 == 0) {
            in = random_bytes(rng, rng() % 1100);
            if (!in.empty() && n % 4 == 0) in[0] = 'P';
            if (in.size() > 1 && n % 8 == 0) in[1] = (unsigned char)(rng() % 2);
        } else {
            in = damaged(rng, good);
        }
        patch_t p;
        std::memset(&p, 0x5A, sizeof p);
        const bool ok = patch_read(p, in.data(), in.size());
        ASSERT_EQ(ok, in.size() >= 979 && in[0] == 'P' && in[1] <= 1);
        if (ok) {
            expect_sane(p);
            expect_writes_back(p);
        } else {
            ASSERT_EQ(p.sections[0], 0x5A);
        }
    }
}

TEST(ReaderRobustness, HeatshrinkDecoder) {
    std::mt19937 rng(202);
    for (int n = 0; n < 1000 * kScale; ++n) {
        const Bytes in = random_bytes(rng, rng() % 1600);
        const size_t cap = 1 + rng() % 1540;
        Bytes out(cap);
        heatshrink_decoder d;
        const size_t produced = heatshrink_decode(&d, in.data(), in.size(), out.data(), out.size());
        ASSERT_LE(produced, cap);
        // Nine bits per byte at best, sixteen bytes per thirteen bits at most.
        ASSERT_LE(produced, in.size() * 8 / 13 * 16 + 16);
    }
}

TEST(ReaderRobustness, BankImages) {
    std::mt19937 rng(303);
    const Bytes factory(factory_bank_data, factory_bank_data + factory_bank_size);
    Bytes raw = {'B', 1};
    for (int i = 0; i < 200; ++i) {
        const Bytes r = record_of(patch_default());
        raw.insert(raw.end(), r.begin() + 2, r.begin() + 979);
    }
    patch_t sentinel;
    std::memset(&sentinel, 0x3C, sizeof sentinel);
    std::vector<patch_t> bank(PATCH_BANK_SIZE);
    for (int n = 0; n < 100 * kScale; ++n) {
        Bytes in;
        switch (n % 4) {
            case 0: in = damaged(rng, factory); break;
            case 1: in = Bytes(factory.begin(), factory.begin() + long(rng() % factory.size())); break;
            case 2: in = damaged(rng, raw); break;
            default:
                in = random_bytes(rng, rng() % 5000);
                if (in.size() >= 2) in[0] = (rng() % 2) ? 'b' : 'B', in[1] = 1;
                break;
        }
        std::fill(bank.begin(), bank.end(), sentinel);
        const size_t read = patch_bank_read(bank.data(), in.data(), in.size());
        ASSERT_LE(read, PATCH_BANK_SIZE);
        for (size_t i = 0; i < read; ++i) expect_sane(bank[i]);
        for (size_t i = read; i < PATCH_BANK_SIZE; ++i) ASSERT_EQ(0, std::memcmp(&bank[i], &sentinel, sizeof sentinel));
        // The patches read make an image that reads as the same patches.
        Bytes image(patch_bank_image_capacity(read));
        image.resize(patch_bank_write(bank.data(), read, image.data()));
        std::vector<patch_t> again(PATCH_BANK_SIZE, sentinel);
        ASSERT_EQ(patch_bank_read(again.data(), image.data(), image.size()), read);
        for (size_t i = 0; i < read; ++i) ASSERT_TRUE(same_patch(again[i], bank[i])) << i;
    }
}

TEST(ReaderRobustness, SysexReader) {
    std::mt19937 rng(404);
    patch_t p = patch_default();
    set(p, 1, 1, 0, 37);
    const Bytes good = KULDataFromPatch(p);
    patch_sysex_reader reader;  // one reader for the whole run, as across a long MIDI stream
    for (int n = 0; n < 300 * kScale; ++n) {
        const Bytes stream = (n % 3 == 0) ? random_bytes(rng, rng() % 3000) : damaged(rng, good);
        patch_t out;
        std::memset(&out, 0x2B, sizeof out);
        // Split at F7 as a MIDI parser would, and hand over each message from its flags byte.
        size_t start = 0;
        for (size_t i = 0; i <= stream.size(); ++i) {
            if (i < stream.size() && stream[i] != 0xF7) continue;
            if (i > start + 6) {
                const patch_t before = out;
                const bool done = reader.process(stream.data() + start + 6, i - start - 6, out);
                ASSERT_LE(reader.length, sizeof reader.buffer);
                if (done) {
                    expect_sane(out);
                    expect_writes_back(out);
                    // And through its own messages.
                    const Bytes messages = KULDataFromPatch(out);
                    patch_sysex_reader fresh;
                    patch_t again = patch_default();
                    bool complete = false;
                    for (size_t a = 0, b = 0; b < messages.size(); ++b)
                        if (messages[b] == 0xF7) {
                            complete = fresh.process(messages.data() + a + 6, b - a - 6, again);
                            a = b + 1;
                        }
                    ASSERT_TRUE(complete);
                    ASSERT_TRUE(same_patch(again, out));
                } else {
                    ASSERT_EQ(0, std::memcmp(&out, &before, sizeof out));
                }
            }
            start = i + 1;
        }
    }
}

TEST(ReaderRobustness, StateDocument) {
    std::mt19937 rng(505);
    auto base = std::make_unique<ZornaState_t>();
    ZornaStateDefault(*base);
    std::strcpy(base->tunings[1].name, "T1");
    base->tunings[1].table.semitones[3] = 9;
    // A small document: a few bank patches are enough to reach every reader.
    auto xml = ZornaXMLCreate(*base);
    juce::XmlElement* bank = xml->getChildByName("Bank");
    while (bank->getNumChildElements() > 3) bank->removeChildElement(bank->getChildElement(3), true);
    const std::string text = xml->toString().toStdString();
    const Bytes good(text.begin(), text.end());

    auto state = std::make_unique<ZornaState_t>();
    for (int n = 0; n < 150 * kScale; ++n) {
        const Bytes b = damaged(rng, good);
        auto doc = ZornaParseXmlText(b.data(), b.size());
        if (doc == nullptr) continue;
        *state = *base;
        ZornaXMLRead(*doc, *state);
        ASSERT_GE(state->internalClockTempo, 5);
        ASSERT_LE(state->internalClockTempo, 500);
        ASSERT_GE(state->polyphony, 1);
        ASSERT_LE(state->polyphony, 16);
        ASSERT_LE(state->bankIndex, 199u);
        ASSERT_LE(state->globalTuningIndex, 7u);
        ASSERT_TRUE(std::isfinite(state->internalClock));
        ASSERT_LE(state->mapping.channel, 16);
        ASSERT_GE(state->mapping.holdPedalCC, 1);
        ASSERT_LE(state->mapping.mpeSlide, 5);
        for (const ZornaTuning_t& t : state->tunings) ASSERT_EQ(t.name[15], 0);
        expect_sane(state->currentPatch);
        for (int i = 0; i < 3; ++i) expect_sane(state->bank[i]);
        // The state read writes a document that reads as the same state.
        const auto written = ZornaXMLCreate(*state);
        const auto reparsed = juce::parseXML(written->toString());
        ASSERT_NE(reparsed, nullptr);
        auto again = std::make_unique<ZornaState_t>();
        ZornaStateDefault(*again);
        ASSERT_TRUE(ZornaXMLRead(*reparsed, *again));
        ASSERT_TRUE(same_patch(again->currentPatch, state->currentPatch));
        for (size_t i = 0; i < PATCH_BANK_SIZE; ++i) ASSERT_TRUE(same_patch(again->bank[i], state->bank[i])) << i;
        ASSERT_EQ(ZornaXMLCreate(*again)->toString(), written->toString());
    }

    // Attributes with random texts.
    const char* names[] = {"internalClockTempo", "polyphony", "bankIndex", "masterVolume", "internalClock",
                           "globalTuningIndex", "mpe"};
    for (int n = 0; n < 300 * kScale; ++n) {
        juce::XmlElement e("State");
        juce::String value;
        const int len = int(rng() % 24);
        for (int i = 0; i < len; ++i) value += juce::String::charToString(juce::juce_wchar("0123456789-+.e x"[rng() % 16]));
        e.setAttribute(names[rng() % 7], value);
        *state = *base;
        ASSERT_TRUE(ZornaXMLRead(e, *state));
        ASSERT_GE(state->internalClockTempo, 5);
        ASSERT_LE(state->bankIndex, 199u);
        ASSERT_TRUE(std::isfinite(state->internalClock));
    }
}

}  // namespace
