/*
 * Checks the compressor from two sides: the encoded stream is compared with one that BitWriter
 * builds item by item or with an expected size, and decoding it must give back the input. The
 * helpers encode and decode wrap the one-call functions for tests that work on whole buffers. The
 * tests that call sink, poll and finish themselves depend on their order: input is sunk, polled
 * out until the machine is empty, and finish is asked until it reports done. A literal takes 9
 * bits and a back-reference 13, from which the expected sizes follow.
 */
#include "patch/heatshrink.h"
#include "patch/patch_record.h"
#include "patch_test_util.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes items of the stream format, to state expected streams item by item.
struct BitWriter {
    Bytes out;
    // Counts all bits written, so bits % 8 is the next free position in the last byte and 0 means
    // that a new byte is due.
    unsigned bits = 0;
    // Writes the low count bits of value, highest first, filling bytes from their top bit.
    // literal(5) puts 1 and then 00000101, which gives the bytes 0x82 0x80; the unused low bits
    // stay zero as padding.
    void put(unsigned value, unsigned count) {
        for (int i = int(count) - 1; i >= 0; --i) {
            if (bits % 8 == 0) out.push_back(0);
            if (value & (1u << i)) out.back() |= uint8_t(0x80 >> (bits % 8));
            ++bits;
        }
    }
    void literal(uint8_t b) {
        put(1, 1);
        put(b, 8);
    }
    // Both numbers are stored less one, so 8 bits hold distances 1 to 256 and 4 bits hold lengths
    // 1 to 16.
    void backref(unsigned distance, unsigned length) {
        put(0, 1);
        put(distance - 1, 8);
        put(length - 1, 4);
    }
};

// The buffer starts at cap bytes and is cut to the returned length, so comparing two results also
// compares their sizes.
Bytes encode(const Bytes& in, size_t cap = 1540) {
    heatshrink_encoder e;
    Bytes out(cap);
    out.resize(heatshrink_encode(&e, in.data(), in.size(), out.data(), out.size()));
    return out;
}

Bytes decode(const Bytes& in, size_t cap = 1540) {
    heatshrink_decoder d;
    Bytes out(cap);
    out.resize(heatshrink_decode(&d, in.data(), in.size(), out.data(), out.size()));
    return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Heatshrink, RunOfFivesIsOneLiteralThenBackReferencesOfDistanceOne) {
    const Bytes in(1024, 5);
    // 241 bytes of the first chunk (the search stops 16 before its end), then three chunks
    // of 256, then the last 15 once finishing.
    BitWriter w;
    w.literal(5);
    for (int i = 0; i < 15 + 16 + 16 + 16; ++i) w.backref(1, 16);
    w.backref(1, 15);
    const Bytes out = encode(in);
    // 9 + 64 * 13 = 841 bits, rounded up to 106 bytes.
    EXPECT_EQ(out.size(), 106u);
    EXPECT_EQ(out, w.out);
    EXPECT_EQ(decode(out), in);
}

TEST(Heatshrink, ZerosReachIntoTheZeroWindow) {
    const Bytes in(1024, 0);
    BitWriter w;
    // Even the first byte finds a match at distance 1, in the window before the input, so no
    // literal is needed: 64 * 13 = 832 bits are exactly 104 bytes.
    for (int i = 0; i < 64; ++i) w.backref(1, 16);
    const Bytes out = encode(in);
    EXPECT_EQ(out.size(), 104u);
    EXPECT_EQ(out, w.out);
    EXPECT_EQ(decode(out), in);
}

TEST(Heatshrink, MatchChoice) {
    struct Case {
        const char* what;
        std::string in;
        BitWriter expected;
    };
    std::vector<Case> cases;
    {
        // "abc" occurs at distances 4 and 8 with the same length: the nearer one wins.
        BitWriter w;
        for (char c : std::string("abcX")) w.literal(uint8_t(c));
        w.backref(4, 3);
        w.literal('Y');
        w.backref(4, 3);
        w.literal('Z');
        cases.push_back({"tie goes to the nearest", "abcXabcYabcZ", w});
    }
    {
        // A match of one byte costs more than a literal.
        BitWriter w;
        // The second 'a' matches at distance 2, but a back-reference costs 13 bits against 9 for
        // the literal. From two bytes on it pays: 13 against 18.
        for (char c : std::string("aXa")) w.literal(uint8_t(c));
        cases.push_back({"length 1 is a literal", "aXa", w});
    }
    {
        // The longer, older match beats the nearer, shorter one.
        BitWriter w;
        for (char c : std::string("abcdQ")) w.literal(uint8_t(c));
        w.backref(5, 2);
        // At the second "ab" distance 2 matches only two bytes, while distance 7 reaches the start
        // of the text and matches all of "abcd".
        w.backref(7, 4);
        cases.push_back({"longest wins", "abcdQababcd", w});
    }
    {
        // Copies may overlap the bytes they produce.
        BitWriter w;
        w.literal('a');
        w.literal('b');
        w.backref(2, 8);
        cases.push_back({"overlapping copy", "ababababab", w});
    }
    for (const Case& c : cases) {
        const Bytes out = encode(text(c.in));
        EXPECT_EQ(out, c.expected.out) << c.what;
        EXPECT_EQ(decode(out), text(c.in)) << c.what;
    }
}

TEST(Heatshrink, PaddingNeverDecodesToAByte) {
    for (size_t n : {0u, 1u, 2u, 3u, 7u, 8u, 9u}) {
        Bytes in(n);
        // The values differ from one another and from zero, so neither earlier input nor the zero
        // window offers a match.
        for (size_t i = 0; i < n; ++i) in[i] = uint8_t(0x40 + i * 37);
        const Bytes out = encode(in);
        // One byte takes 9 bits, hence 2 bytes with 7 bits of padding. Padding is at most 7 bits,
        // too short for a literal or a back-reference.
        EXPECT_EQ(out.size(), (n * 9 + 7) / 8) << n;  // all literals
        EXPECT_EQ(decode(out), in) << n;
    }
}

TEST(Heatshrink, RecordsRoundTripAndStayWithinTheirBound) {
    std::mt19937 rng(11);
    for (int n = 0; n < 100; ++n) {
        Bytes in(PATCH_RECORD_SIZE);
        // Even rounds use random bytes, which hardly compress; odd rounds use a default patch with
        // 40 random settings, closer to real records. The fixed seed makes a failing n repeatable.
        if (n % 2 == 0) {
            for (uint8_t& b : in) b = uint8_t(rng());
        } else {
            patch_t p = patch_default();
            for (int e = 0; e < 40; ++e)
                set(p, uint8_t(rng() % 5), uint8_t(rng() % 16), uint8_t(rng() % 20), uint8_t(rng() % 128));
            patch_write(p, in.data());
        }
        const Bytes out = encode(in);
        // 1152 bytes is what 1024 literals of 9 bits occupy.
        EXPECT_LE(out.size(), 1152u);
        ASSERT_EQ(decode(out), in) << n;
    }
}

TEST(Heatshrink, SmallOutputBuffersGiveTheSameStream) {
    patch_t p = patch_default();
    Bytes record(PATCH_RECORD_SIZE);
    patch_write(p, record.data());
    const Bytes whole = encode(record);

    // Encode polling one byte at a time: the machine resumes in the middle of items.
    heatshrink_encoder e;
    heatshrink_encoder_reset(&e);
    Bytes piecewise;
    size_t sunk = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        if (sunk < record.size()) {
            size_t taken = 0;
            // A sink that is refused because earlier input is still being polled out is simply
            // tried again in a later round.
            if (heatshrink_encoder_sink(&e, record.data() + sunk, record.size() - sunk, &taken) == HEATSHRINK_SINK_OK)
                sunk += taken;
        }
        if (sunk == record.size()) heatshrink_encoder_finish(&e);
        uint8_t byte;
        size_t written = 0;
        const heatshrink_poll_result r = heatshrink_encoder_poll(&e, &byte, 1, &written);
        if (written) piecewise.push_back(byte);
        // An empty poll alone is not the end: it also occurs between chunks. The stream is
        // complete only when all input is sunk and finish reports done.
        if (r == HEATSHRINK_POLL_EMPTY && sunk == record.size() &&
            heatshrink_encoder_finish(&e) == HEATSHRINK_FINISH_DONE)
            break;
    }
    EXPECT_EQ(piecewise, whole);

    // Decode into one byte at a time.
    heatshrink_decoder d;
    heatshrink_decoder_reset(&d);
    Bytes decoded;
    size_t fed = 0;
    for (int guard = 0; guard < 100000 && decoded.size() < 2000; ++guard) {
        size_t taken = 0;
        if (fed < whole.size()) {
            heatshrink_decoder_sink(&d, whole.data() + fed, whole.size() - fed, &taken);
            fed += taken;
        }
        uint8_t byte;
        size_t written = 0;
        heatshrink_decoder_poll(&d, &byte, 1, &written);
        if (written) decoded.push_back(byte);
        // The decoder may still owe bytes of a long copy after its last input byte, so the loop
        // ends only after a poll that wrote nothing.
        if (!written && fed == whole.size() && heatshrink_decoder_finish(&d) == HEATSHRINK_FINISH_DONE) break;
    }
    EXPECT_EQ(decoded, record);
}

TEST(Heatshrink, InterfaceResults) {
    heatshrink_encoder e;
    heatshrink_encoder_reset(&e);
    uint8_t buf[300] = {};
    size_t n = 0;
    EXPECT_EQ(heatshrink_encoder_sink(nullptr, buf, 1, &n), HEATSHRINK_SINK_ERROR_NULL);
    EXPECT_EQ(heatshrink_encoder_poll(&e, buf, 0, &n), HEATSHRINK_POLL_ERROR_MISUSE);
    // One sink takes at most 256 bytes of the 300 offered and reports the count in n.
    EXPECT_EQ(heatshrink_encoder_sink(&e, buf, 300, &n), HEATSHRINK_SINK_OK);
    EXPECT_EQ(n, 256u);
    EXPECT_EQ(heatshrink_encoder_sink(&e, buf, 1, &n), HEATSHRINK_SINK_ERROR_MISUSE);  // not polled yet
    EXPECT_EQ(heatshrink_encoder_finish(&e), HEATSHRINK_FINISH_MORE);
    EXPECT_EQ(heatshrink_encoder_sink(&e, buf, 1, &n), HEATSHRINK_SINK_ERROR_MISUSE);  // finishing
    EXPECT_EQ(heatshrink_encoder_poll(&e, buf, sizeof buf, &n), HEATSHRINK_POLL_EMPTY);
    EXPECT_EQ(n, 26u);  // 256 zeros: 16 back-references of 13 bits
    EXPECT_EQ(heatshrink_encoder_finish(&e), HEATSHRINK_FINISH_DONE);
    EXPECT_EQ(heatshrink_encoder_finish(nullptr), HEATSHRINK_FINISH_ERROR_NULL);

    heatshrink_decoder d;
    heatshrink_decoder_reset(&d);
    // The decoder's input buffer holds 32 bytes; the next sink is refused with nothing taken until
    // a poll makes room.
    EXPECT_EQ(heatshrink_decoder_sink(&d, buf, 40, &n), HEATSHRINK_SINK_OK);
    EXPECT_EQ(n, 32u);
    EXPECT_EQ(heatshrink_decoder_sink(&d, buf, 8, &n), HEATSHRINK_SINK_FULL);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(heatshrink_decoder_finish(&d), HEATSHRINK_FINISH_MORE);  // input left
    EXPECT_EQ(heatshrink_decoder_poll(&d, nullptr, 8, &n), HEATSHRINK_POLL_ERROR_NULL);
    EXPECT_EQ(heatshrink_decoder_finish(nullptr), HEATSHRINK_FINISH_ERROR_NULL);
}

}  // namespace
