/*
 * Feeds the tuning importers with bytes, file lists and real files, and checks that they give
 * either a usable table or the right message. Dumps built by a helper are hidden among other MIDI
 * messages or damaged in one way at a time. The file tests cover which files may be chosen
 * together and which are refused before reading. The last test sends thousands of randomly edited
 * scale, mapping and dump files through the same readers and checks only that each result is well
 * formed.
 */
#include "editor/shell/tuning_import.h"
#include "editor/shell/tuning_scala.h"
#include "support/temp_dir.h"
#include "support/tuning_dump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zorna_test::TempDir;

using zorna_test::dump;

// The pattern expected from dump(): each note is tuned one semitone up with fraction 8193, and
// note 127 wraps to 0. Neither an identity table nor swapped fraction bytes would match. A failed
// ASSERT leaves only this helper, not the calling test.
void expect_dump_table(const tuning_table_t& t) {
    for (unsigned n = 0; n < 128; ++n) {
        ASSERT_EQ(t.semitones[n], (n + 1) & 0x7F) << n;
        ASSERT_EQ(t.fractions[n], 0x2001) << n;
    }
}

// The message must be longer than 200 bytes. All four positions are worked out before the first
// insertion, and the byte follows from the position: 30 % 8 = 6 gives 0xFE.
std::string with_real_time_bytes(std::string m) {
    // Clock, start, active sensing and reset inside the message.
    for (size_t at : {size_t(3), size_t(30), size_t(200), m.size() - 1}) m.insert(at, 1, (char)(0xF8 + at % 8));
    return m;
}

TEST(TuningSyx, FindsTheDumpAfterOtherMessagesAndThroughRealTimeBytes) {
    const std::string note_on = "\x90\x3C\x64";
    const std::string patch_dump = std::string("\xF0\x00\x21\x7F\x70\x10\x01") + std::string(200, '\x11') + "\xF7";
    // It opens with F0 7E as a tuning dump does, so the reader has to look at the bytes after the
    // device number to tell them apart.
    const std::string other_sysex = "\xF0\x7E\x10\x06\x01\xF7";
    const std::string program_change = "\xC0\x05";
    const std::string running_data = "\x10\x20";  // no message has started: dropped
    const std::string bytes = note_on + patch_dump + program_change + running_data + other_sysex +
                              with_real_time_bytes(dump("Sruti 22")) + dump("second");
    const tuning_import_result_t r = tuning_import_syx_bytes(bytes);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.name, "Sruti 22");  // the first dump is used
    expect_dump_table(r.table);
    const tuning_definition_t d = r.definition();
    EXPECT_EQ(d.kind, TUNING_KIND_TABLE);
    EXPECT_EQ(std::memcmp(&d.payload.table, &r.table, sizeof r.table), 0);

    // A name of all sixteen bytes, and a dump of no-change entries only.
    std::string full = dump("ABCDEFGHIJKLMNOP");
    EXPECT_EQ(tuning_import_syx_bytes(full).name, "ABCDEFGHIJKLMNOP");
    // The 384 data bytes start after 6 header bytes and the 16 of the name. Only they are
    // overwritten.
    for (size_t i = 22; i < 22 + 384; ++i) full[i] = '\x7F';
    const tuning_table_t id = tuning_import_syx_bytes(full).table;
    for (unsigned n = 0; n < 128; ++n) EXPECT_EQ(id.semitones[n] * 16384 + id.fractions[n], (int)n * 16384);
}

TEST(TuningSyx, RefusesWhatIsNotABulkDump) {
    std::string interrupted = dump("x");
    interrupted.insert(100, "\x90\x3C\x64");  // a status byte abandons the dump
    std::string long_message = dump("x");
    long_message.insert(100, std::string(200, '\x01'));  // cut at 512 bytes and too long
    std::string no_end = dump("x");
    no_end.pop_back();
    // Each row misses in one respect. The data must be exactly 384 bytes, so one less and one more
    // both fail, and the patch dump has the 408 bytes of a real tuning dump, so length alone
    // cannot decide.
    const std::string cases[] = {
        "",
        dump("x", 0x01, 383),
        dump("x", 0x01, 385),
        dump("x", 0x02),
        dump("x", 0x00),
        std::string("\xF0\x7D") + dump("x").substr(2),  // not universal non-real-time
        std::string("\xF0\x00\x21\x7F\x70\x10\x01") + std::string(400, '\x11') + "\xF7",  // a patch dump of 408 bytes
        interrupted,
        long_message,
        no_end,
        std::string(4096, '\xF8'),
    };
    for (const std::string& c : cases) {
        const tuning_import_result_t r = tuning_import_syx_bytes(c);
        EXPECT_FALSE(r.ok) << c.size();
        EXPECT_EQ(r.message, TUNING_MSG_NOT_TUNING);
    }
}

TEST(TuningFiles, FileChoiceRules) {
    struct Case {
        std::vector<std::string> files;
        const char* error;  // empty when good
        const char *scl, *kbm, *syx;
    };
    // Extensions match in any case and other files are ignored. When two files clash, the message
    // is about the later one: a.syx then b.kbm complains about the KBM, a.kbm then b.syx about the
    // SYX.
    const Case cases[] = {
        {{"a.scl", "a.kbm"}, "", "a.scl", "a.kbm", ""},
        {{"B.KBM"}, "", "", "B.KBM", ""},
        {{"x.txt", "d/s.Scl"}, "", "d/s.Scl", "", ""},
        {{"t.SYX"}, "", "", "", "t.SYX"},
        {{"notes.txt"}, "", "", "", ""},
        {{"a.kbm", "b.kbm"}, TUNING_MSG_TWO_KBM, "", "", ""},
        {{"a.syx", "b.kbm"}, TUNING_MSG_KBM_WITH_SYX, "", "", ""},
        {{"a.scl", "b.scl"}, TUNING_MSG_TWO_SCL, "", "", ""},
        {{"a.syx", "b.scl"}, TUNING_MSG_SCL_WITH_SYX, "", "", ""},
        {{"a.syx", "b.syx"}, TUNING_MSG_TWO_SYX, "", "", ""},
        {{"a.scl", "b.syx"}, TUNING_MSG_SYX_WITH_OTHERS, "", "", ""},
        {{"a.kbm", "b.syx"}, TUNING_MSG_SYX_WITH_OTHERS, "", "", ""},
        {{"a.scl", "b.syx", "c.scl"}, TUNING_MSG_SYX_WITH_OTHERS, "", "", ""},  // the first rule broken
    };
    for (const Case& c : cases) {
        const tuning_file_choice_t r = tuning_choose_files(c.files);
        EXPECT_EQ(r.error, c.error) << c.files[0];
        // After an error the chosen paths are not compared; the rows leave them empty.
        if (!r.error.empty()) continue;
        EXPECT_EQ(r.scl, c.scl);
        EXPECT_EQ(r.kbm, c.kbm);
        EXPECT_EQ(r.syx, c.syx);
    }
    // Choosing from files of other types is no error in itself, as the notes.txt row shows; the
    // import turns the empty choice into a message.
    EXPECT_EQ(tuning_import_files({"notes.txt"}).message, TUNING_MSG_NO_FILES);
    EXPECT_EQ(tuning_import_files({}).message, TUNING_MSG_NO_FILES);
    // The directory and only the last extension are removed.
    EXPECT_EQ(tuning_file_stem("/a/b/B.KBM"), "B");
    EXPECT_EQ(tuning_file_stem("my.scale.scl"), "my.scale");
}

TEST(TuningFiles, ReadsOnlyRegularFilesUpToTheLimit) {
    TempDir dir;
    std::string bytes;
    const std::string small = dir.write("s.scl", "d\n1\n2/1\n");
    EXPECT_EQ(tuning_file_read(small, bytes), tuning_file_status::ok);
    EXPECT_EQ(bytes, "d\n1\n2/1\n");
    // The limit is inclusive: a file of exactly this size is read whole, one byte more is refused.
    EXPECT_EQ(tuning_file_read(dir.write("limit.syx", std::string(TUNING_FILE_MAX_BYTES, '\xF8')), bytes),
              tuning_file_status::ok);
    EXPECT_EQ(bytes.size(), TUNING_FILE_MAX_BYTES);
    EXPECT_EQ(tuning_file_read(dir.write("over.syx", std::string(TUNING_FILE_MAX_BYTES + 1, '\xF8')), bytes),
              tuning_file_status::too_large);
    // The buffer still held the full file from the read before, so this shows that a refusal
    // clears it.
    EXPECT_TRUE(bytes.empty());

    // A sparse file of 2 GiB is refused by its size, before anything is read.
    const std::string sparse = dir.file("sparse.scl");
    const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // The cast comes before the shift because 2 << 30 does not fit in a 32-bit int.
    ASSERT_EQ(::ftruncate(fd, (off_t)2 << 30), 0);
    ::close(fd);
    EXPECT_EQ(tuning_file_read(sparse, bytes), tuning_file_status::too_large);

    // A FIFO without a writer would block a plain open or read: it is not a regular file.
    const std::string fifo = dir.file("pipe.syx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(tuning_file_read(fifo, bytes), tuning_file_status::unreadable);
    EXPECT_EQ(tuning_file_read("/tmp", bytes), tuning_file_status::unreadable);
    EXPECT_EQ(tuning_file_read(dir.file("missing.scl"), bytes), tuning_file_status::unreadable);
    // A device like this reports no size and never reaches an end, so a size check alone would not
    // stop the read.
    EXPECT_EQ(tuning_file_read("/dev/zero", bytes), tuning_file_status::unreadable);
}

// Random edits of good files; every reader must come back, with a result that is a table or
// a message, never a crash, a hang or undefined behaviour (the sanitizer build runs it too).
TEST(TuningFuzz, ReadersSurviveMutatedFiles) {
    // The seeds cover comments, both line endings, negative cents and a byte order mark. The last
    // literal is split because the d would otherwise be taken as part of the hex escape.
    const std::string seeds_scl[] = {"! c\nd\n3\n100.0\n5/4\n2/1\n", "d\r\n2\r\n-35.5\r\n3/1\r\n", "\xEF\xBB\xBF" "d\n1\n1200.\n"};
    const std::string seeds_kbm[] = {"12\n0\n127\n60\n69\n440.0\n12\n0\n1\nx\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
                                     "0\n0\n127\n60\n69\n432\n0\n", "3\n10\n100\n60\n62\n440\n3\n0\nx\n1\n"};
    const std::string seed_syx = std::string("\x90\x3C\x64\xF8") + dump("fuzz");
    const char alphabet[] = "0123456789./-+x!\n\r\t eE\xEF\xBB\xBF\xF0\xF7\xF8\x7E\x08\x01\x00\x7F\x80nai";
    // A fixed seed, so that a failure comes back when the same build runs again.
    std::mt19937 rng(20261226);
    auto mutate = [&](std::string s) {
        const int edits = 1 + (int)(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            // The position may be one past the end, which suits the insertions; overwriting and
            // erasing check for it first.
            const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
            // Subtracting 1 drops only the terminator, so the zero byte inside the alphabet can
            // still be drawn.
            const char c = alphabet[rng() % (sizeof alphabet - 1)];
            switch (rng() % 4) {
            case 0:
                if (at < s.size()) s[at] = c;
                break;
            case 1:
                s.insert(at, 1, c);
                break;
            case 2:
                if (at < s.size()) s.erase(at, 1 + rng() % 4);
                break;
            default:
                // Repeats up to 15 bytes of the string elsewhere, which can double a line or part
                // of a message. substr() makes a copy, so inserting into the same string is fine.
                s.insert(at, s.substr(rng() % (s.size() + 1), rng() % 16));
                break;
            }
        }
        return s;
    };
    auto check = [](const tuning_import_result_t& r) {
        if (!r.ok) {
            ASSERT_FALSE(r.message.empty());
            return;
        }
        for (unsigned n = 0; n < 128; ++n) {
            ASSERT_LE(r.table.semitones[n], 127);
            ASSERT_LE(r.table.fractions[n], 16383);
        }
    };
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string scl = mutate(seeds_scl[i % 3]);
        const std::string kbm = mutate(seeds_kbm[i % 3]);
        const tuning_import_result_t a = tuning_import_scala_texts(scl, "s", "", "");
        const tuning_import_result_t b = tuning_import_scala_texts("", "", kbm, "m");
        // The same edited pair is read a third time together, so a text accepted alone also meets
        // the other one.
        const tuning_import_result_t c = tuning_import_scala_texts(scl, "s", kbm, "m");
        const tuning_import_result_t d = tuning_import_syx_bytes(mutate(seed_syx));
        check(a);
        check(b);
        check(c);
        check(d);
        accepted += a.ok + b.ok + c.ok + d.ok;
    }
    // The mutations are small, so the readers accept some of the files: the loop reaches the
    // layout and the dump decoder, not only the first refusal.
    EXPECT_GT(accepted, 0);
}

}  // namespace
