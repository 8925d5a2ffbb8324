#include "patch/heatshrink.h"
#include "patch/patch_bank.h"
#include "patch/patch_record.h"
#include "patch/patch_sysex.h"
#include "patch_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The messages of a byte string, each from F0 to F7.
std::vector<Bytes> split_messages(const Bytes& data) {
    std::vector<Bytes> out;
    for (size_t i = 0; i < data.size();) {
        EXPECT_EQ(data[i], 0xF0);
        size_t end = i;
        while (end < data.size() && data[end] != 0xF7) ++end;
        EXPECT_LT(end, data.size());
        out.emplace_back(data.begin() + long(i), data.begin() + long(end + 1));
        i = end + 1;
    }
    return out;
}

// What the reader is handed: the flags byte up to the byte before F7.
bool feed(patch_sysex_reader& reader, const Bytes& message, patch_t& p) {
    return reader.process(message.data() + 6, message.size() - 7, p);
}

patch_t fancy_patch() {
    patch_t p = patch_default();
    set(p, 1, 1, 0, 37);
    set(p, 1, 1, 2, 0x61);  // bytes that need escapes are likely in the stream
    set(p, 1, 2, 0, 54);
    set(p, 0, 4, 3, 0x62);
    std::memset(p.name, 0, sizeof p.name);
    std::strcpy(p.name, "SysEx test");
    return p;
}

Bytes stream_of(const patch_t& p) {
    patch_sysex_writer w;
    w.reset(p);
    return Bytes(w.data, w.data + w.length);
}

TEST(PatchSysex, FramesTheStreamInChunksOf28) {
    const patch_t p = fancy_patch();
    const Bytes stream = stream_of(p);
    const std::vector<Bytes> messages = split_messages(KULDataFromPatch(p));
    ASSERT_EQ(messages.size(), (stream.size() + 27) / 28);
    Bytes collected;
    for (size_t m = 0; m < messages.size(); ++m) {
        const Bytes& msg = messages[m];
        EXPECT_LE(msg.size(), 64u);
        EXPECT_EQ(msg[1], 0x00);
        EXPECT_EQ(msg[2], PATCH_SYSEX_MANUFACTURER[1]);
        EXPECT_EQ(msg[3], PATCH_SYSEX_MANUFACTURER[2]);
        EXPECT_EQ(msg[4], 0x70);
        EXPECT_EQ(msg[5], 0x10);
        const unsigned char flags = m == 0 ? 1 : (m + 1 == messages.size() ? 2 : 0);
        EXPECT_EQ(msg[6], flags) << m;
        size_t chunk = 0;
        for (size_t i = 7; i + 1 < msg.size(); ++i) {
            EXPECT_LT(msg[i], 0x80);
            if (msg[i] == 0x61) collected.push_back(msg[++i]);
            else if (msg[i] == 0x62) collected.push_back(msg[++i] | 0x80);
            else collected.push_back(msg[i]);
            ++chunk;
        }
        EXPECT_EQ(chunk, m + 1 == messages.size() ? stream.size() - 28 * m : 28u) << m;
    }
    EXPECT_EQ(collected, stream);
}

TEST(PatchSysex, EscapesAndShortStreams) {
    const Bytes stream = {0x61, 0x62, 0xE1, 0x80, 0x7F, 0x00, 0xFF};
    const Bytes expected = {0xF0, 0x00, PATCH_SYSEX_MANUFACTURER[1], PATCH_SYSEX_MANUFACTURER[2], 0x70, 0x10, 0x03,
                            0x61, 0x61, 0x61, 0x62, 0x62, 0x61, 0x62, 0x00, 0x7F, 0x00, 0x62, 0x7F, 0xF7};
    EXPECT_EQ(patch_sysex_messages(stream.data(), stream.size()), expected);
    EXPECT_TRUE(patch_sysex_messages(stream.data(), 0).empty());
    // 28 bytes still fit in one message; 29 need two.
    const Bytes b28(28, 0x10), b29(29, 0x10);
    EXPECT_EQ(split_messages(patch_sysex_messages(b28.data(), b28.size())).size(), 1u);
    const std::vector<Bytes> two = split_messages(patch_sysex_messages(b29.data(), b29.size()));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0][6], 1);
    EXPECT_EQ(two[1][6], 2);
    EXPECT_EQ(two[1].size(), 9u);
}

TEST(PatchSysex, FactoryPatchesNeedSevenToNineteenMessages) {
    std::vector<patch_t> bank(PATCH_BANK_SIZE);
    factory_bank_copy(bank.data());
    for (const patch_t& p : bank) {
        const size_t n = split_messages(KULDataFromPatch(p)).size();
        EXPECT_GE(n, 7u) << p.name;
        EXPECT_LE(n, 19u) << p.name;
    }
}

TEST(PatchSysex, ReaderReassemblesThePatch) {
    const patch_t p = fancy_patch();
    const std::vector<Bytes> messages = split_messages(KULDataFromPatch(p));
    patch_sysex_reader reader;
    patch_t out = patch_default();
    for (size_t m = 0; m + 1 < messages.size(); ++m) {
        EXPECT_FALSE(feed(reader, messages[m], out));
        EXPECT_TRUE(same_patch(out, patch_default()));
    }
    EXPECT_TRUE(feed(reader, messages.back(), out));
    EXPECT_TRUE(same_patch(out, p));
    EXPECT_EQ(reader.length, 0u);

    // The same reader takes the next patch, also when the file lacks the last flag and the
    // importer closes with a flags-only message.
    patch_t second = p;
    set(second, 0, 0, 0, 3);
    std::vector<Bytes> m2 = split_messages(KULDataFromPatch(second));
    m2.back()[6] &= ~PATCH_SYSEX_LAST;
    patch_t out2 = patch_default();
    for (const Bytes& m : m2) EXPECT_FALSE(feed(reader, m, out2));
    const unsigned char closing = PATCH_SYSEX_LAST;
    EXPECT_TRUE(reader.process(&closing, 1, out2));
    EXPECT_TRUE(same_patch(out2, second));
    EXPECT_FALSE(reader.process(&closing, 0, out2));
}

TEST(PatchSysex, BrokenStreamsGiveNoPatchAndTheNextOneStillDecodes) {
    const patch_t p = fancy_patch();
    const std::vector<Bytes> good = split_messages(KULDataFromPatch(p));
    ASSERT_GE(good.size(), 3u);

    // A stream cut short: the middle message is lost.
    {
        patch_sysex_reader reader;
        patch_t out = patch_default();
        for (size_t m = 0; m < good.size(); ++m)
            if (m != 1) EXPECT_FALSE(feed(reader, good[m], out));
        EXPECT_EQ(reader.length, 0u);
        EXPECT_TRUE(same_patch(out, patch_default()));
        for (const Bytes& m : good) feed(reader, m, out);
        EXPECT_TRUE(same_patch(out, p));
    }
    // A stream longer than the reassembly buffer: messages without the last flag go on and on.
    {
        patch_sysex_reader reader;
        patch_t out = patch_default();
        Bytes message = good[0];
        for (int m = 0; m < 80; ++m) {
            EXPECT_FALSE(feed(reader, message, out));
            EXPECT_LE(reader.length, sizeof reader.buffer);
            message[6] = 0;  // the following ones are middle messages
        }
        message[6] = PATCH_SYSEX_LAST;
        EXPECT_FALSE(feed(reader, message, out));
        EXPECT_TRUE(same_patch(out, patch_default()));
        // After a valid start of the stream that overflowed, the tail of a good patch alone
        // must not decode either: a first message starts afresh.
        for (const Bytes& m : good) feed(reader, m, out);
        EXPECT_TRUE(same_patch(out, p));
    }
    // A stream that decodes to 1023 bytes.
    {
        Bytes record(PATCH_RECORD_SIZE);
        patch_write(p, record.data());
        heatshrink_encoder e;
        Bytes stream(1540);
        stream.resize(heatshrink_encode(&e, record.data(), 1023, stream.data(), stream.size()));
        patch_sysex_reader reader;
        patch_t out = patch_default();
        bool done = false;
        for (const Bytes& m : split_messages(patch_sysex_messages(stream.data(), stream.size())))
            done = feed(reader, m, out);
        EXPECT_FALSE(done);
        EXPECT_EQ(reader.length, 0u);
        EXPECT_TRUE(same_patch(out, patch_default()));
    }
    // An escape byte at the end of a message is dropped, not carried into the next one.
    {
        patch_sysex_reader reader;
        patch_t out = patch_default();
        const unsigned char a[] = {PATCH_SYSEX_FIRST, 0x10, 0x62};
        const unsigned char b[] = {0, 0x20};
        EXPECT_FALSE(reader.process(a, sizeof a, out));
        EXPECT_FALSE(reader.process(b, sizeof b, out));
        ASSERT_EQ(reader.length, 2u);
        EXPECT_EQ(reader.buffer[0], 0x10);
        EXPECT_EQ(reader.buffer[1], 0x20);
    }
}

}  // namespace
