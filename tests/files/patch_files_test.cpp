// Patch and bank files from the outside world: what the exports write reads back, the import
// finds a patch among real-time bytes and foreign messages, and every other file, however
// odd, gives its message and leaves the patch and bank it was given as they were.
#include "editor/shell/patch_files.h"
#include "patch/patch_bank.h"
#include "patch/patch_name.h"
#include "patch/patch_operations.h"
#include "patch/patch_record.h"
#include "patch/patch_sysex.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zorna_test::TempDir;

std::string str(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

patch_t named(const char* name, unsigned seed) {
    patch_t p = patch_default();
    std::mt19937 r(seed);
    for (size_t i = 0; i < 40; ++i) p.sections[128 + r() % 160] = (unsigned char)(r() % 100);
    // A patch as a save and a load give it back, so that comparisons are of bytes.
    unsigned char record[1024];
    patch_write(p, record);
    patch_t q{};
    EXPECT_TRUE(patch_read(q, record, sizeof record));
    patch_name_store(q.name, sizeof q.name, name);
    return q;
}

bool same(const patch_t& a, const patch_t& b) {
    return std::memcmp(a.sections, b.sections, PATCH_SECTIONS_SIZE) == 0 && std::memcmp(a.name, b.name, PATCH_NAME_SIZE) == 0;
}

// A patch no import can produce, to see that a failure leaves its output alone.
patch_t sentinel() {
    patch_t p;
    std::memset(&p, 0xA5, sizeof p);
    return p;
}

// The export's bytes, message by message: each message's start offset.
std::vector<size_t> message_starts(const std::string& bytes) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < bytes.size(); ++i)
        if ((unsigned char)bytes[i] == 0xF0) starts.push_back(i);
    return starts;
}

TEST(PatchFiles, PatchFilesThatImport) {
    TempDir dir;
    const patch_t lead = named("Glass Lead", 1), pad = named("Warm Pad", 2);
    const std::string exported = str(KULDataFromPatch(lead));
    unsigned char record[1024];
    patch_write(lead, record);
    const std::string raw(reinterpret_cast<const char*>(record), sizeof record);

    std::string with_clock;  // a clock byte after every byte of the stream
    for (char c : exported) with_clock += std::string(1, c) + "\xF8";
    std::string foreign = std::string("\x90\x3C\x64\xC0\x05", 5) + std::string("\xF0\x7E\x7F\x06\x01\xF7", 6) + exported;
    std::string model71 = exported, model72 = exported;
    for (size_t s : message_starts(exported)) model71[s + 4] = 0x71, model72[s + 4] = 0x72;
    // The last message without its last-message flag: the whole record has arrived.
    std::string unflagged = exported;
    unflagged[message_starts(exported).back() + 6] &= ~PATCH_SYSEX_LAST;
    // An unfinished message before the patch is abandoned by the patch's F0.
    const std::string interrupted = std::string("\xF0\x00\x5A\x51\x70\x10\x01\x11\x22", 9) + exported;

    const struct {
        const char* file;
        std::string bytes;
        const patch_t& expected;
    } cases[] = {
        {"a.zornakez-patch", exported, lead},
        {"raw.zornakez-patch", raw, lead},
        {"raw.zornakez-patch.syx", raw, lead},
        {"raw.syx", raw, lead},
        {"clock.syx", with_clock, lead},
        {"foreign.syx", foreign, lead},
        {"m71.syx", model71, lead},
        {"m72.syx", model72, lead},
        {"unflagged.syx", unflagged, lead},
        {"interrupted.syx", interrupted, lead},
        {"two.syx", str(KULDataFromPatch(pad)) + exported, pad},  // the first complete patch
    };
    for (const auto& c : cases) {
        patch_t got = sentinel();
        const patch_file_result_t r = patch_file_import(dir.write(c.file, c.bytes), got);
        EXPECT_TRUE(r.ok) << c.file << ": " << r.message;
        EXPECT_TRUE(same(got, c.expected)) << c.file;
    }
}

TEST(PatchFiles, FilesThatAreNotPatchesOrBanks) {
    TempDir dir;
    const patch_t lead = named("Glass Lead", 1);
    const std::string exported = str(KULDataFromPatch(lead));
    std::string model73 = exported;
    for (size_t s : message_starts(exported)) model73[s + 4] = 0x73;
    const std::string truncated = exported.substr(0, message_starts(exported).back());
    auto bank = std::make_unique<patch_t[]>(PATCH_BANK_SIZE);
    factory_bank_copy(bank.get());
    std::vector<unsigned char> image(patch_bank_image_capacity(PATCH_BANK_SIZE));
    image.resize(patch_bank_write(bank.get(), PATCH_BANK_SIZE, image.data()));

    // A sparse file of 2 GiB, a FIFO and a folder.
    const std::string sparse = dir.file("huge.zornakez-bank");
    {
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(2) << 30), 0);
        ::close(fd);
    }
    const std::string fifo = dir.file("pipe.syx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const struct {
        std::string path;
        const char* patch_message;  // as a patch file
        const char* bank_message;   // as a bank file
    } cases[] = {
        {dir.write("m73.syx", model73), PATCH_FILES_MSG_NOT_PATCH, PATCH_FILES_MSG_NOT_BANK},
        {dir.write("cut.syx", truncated), PATCH_FILES_MSG_NOT_PATCH, PATCH_FILES_MSG_NOT_BANK},
        {dir.write("notes.txt", "Glass Lead: a patch for the bridge\n"), PATCH_FILES_MSG_NOT_PATCH, PATCH_FILES_MSG_NOT_BANK},
        {dir.write("empty.syx", ""), PATCH_FILES_MSG_NOT_PATCH, PATCH_FILES_MSG_NOT_BANK},
        // A bank image cut to 199 bytes is refused before it is read.
        {dir.write("short.zornakez-bank", str(image).substr(0, 199)), PATCH_FILES_MSG_NOT_PATCH, PATCH_FILES_MSG_NOT_BANK},
        {sparse, PATCH_FILES_MSG_TOO_LARGE, PATCH_FILES_MSG_TOO_LARGE},
        {fifo, PATCH_FILES_MSG_UNREADABLE, PATCH_FILES_MSG_UNREADABLE},
        {"/tmp", PATCH_FILES_MSG_UNREADABLE, PATCH_FILES_MSG_UNREADABLE},
        {dir.file("missing.syx"), PATCH_FILES_MSG_UNREADABLE, PATCH_FILES_MSG_UNREADABLE},
    };
    for (const auto& c : cases) {
        patch_t p = sentinel();
        const patch_file_result_t r = patch_file_import(c.path, p);
        EXPECT_FALSE(r.ok) << c.path;
        EXPECT_EQ(r.title, PATCH_FILES_IMPORT_FAILED);
        EXPECT_EQ(r.message, c.patch_message) << c.path;
        const patch_t untouched = sentinel();
        EXPECT_EQ(std::memcmp(&p, &untouched, sizeof p), 0) << c.path;

        auto b = std::make_unique<patch_t[]>(PATCH_BANK_SIZE);
        std::memset(b.get(), 0x5A, PATCH_BANK_SIZE * sizeof(patch_t));
        const patch_file_result_t rb = bank_file_import(c.path, b.get());
        EXPECT_FALSE(rb.ok) << c.path;
        EXPECT_EQ(rb.message, c.bank_message) << c.path;
        for (size_t i = 0; i < PATCH_BANK_SIZE * sizeof(patch_t); ++i)
            ASSERT_EQ(reinterpret_cast<const unsigned char*>(b.get())[i], 0x5A) << c.path;
    }
}

TEST(PatchFiles, BanksReadBackAndShortImagesAreFilledWithTheDefaultPatch) {
    TempDir dir;
    auto bank = std::make_unique<patch_t[]>(PATCH_BANK_SIZE);
    for (size_t i = 0; i < PATCH_BANK_SIZE; ++i) bank[i] = named(("Slot " + std::to_string(i)).c_str(), unsigned(i));
    const std::string path = dir.file("mine.zornakez-bank");
    ASSERT_TRUE(bank_file_export(path, bank.get()).ok);
    auto back = std::make_unique<patch_t[]>(PATCH_BANK_SIZE);
    ASSERT_TRUE(bank_file_import(path, back.get()).ok);
    for (size_t i = 0; i < PATCH_BANK_SIZE; ++i) EXPECT_TRUE(same(back[i], bank[i])) << i;

    // An image of 3 patches: the other 197 slots are the default patch, never left as they were.
    std::vector<unsigned char> image(patch_bank_image_capacity(3));
    image.resize(patch_bank_write(bank.get(), 3, image.data()));
    ASSERT_GE(image.size(), PATCH_BANK_SIZE);
    std::memset(back.get(), 0x5A, PATCH_BANK_SIZE * sizeof(patch_t));
    ASSERT_TRUE(bank_file_import(dir.write("three.zornakez-bank", str(image)), back.get()).ok);
    const patch_t fill = patch_default();
    for (size_t i = 0; i < PATCH_BANK_SIZE; ++i) EXPECT_TRUE(same(back[i], i < 3 ? bank[i] : fill)) << i;
}

TEST(PatchFiles, ExportsReportWhereTheyFail) {
    TempDir dir;
    const patch_t lead = named("Glass Lead", 1);
    auto bank = std::make_unique<patch_t[]>(PATCH_BANK_SIZE);
    factory_bank_copy(bank.get());
    std::vector<unsigned char> image(patch_bank_image_capacity(PATCH_BANK_SIZE));
    const size_t image_size = patch_bank_write(bank.get(), PATCH_BANK_SIZE, image.data());

    // A written file is exactly the transport's bytes, over whatever the file held before.
    const std::string path = dir.write("over.zornakez-patch", std::string(5000, 'x'));
    ASSERT_TRUE(patch_file_export(path, lead).ok);
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, str(KULDataFromPatch(lead)));

    const std::string missing = dir.file("no-such-folder") + "/x.zornakez-patch";
    const struct {
        std::string path;
        const char* patch_message;
        std::string bank_message;
    } cases[] = {
        {missing, PATCH_FILES_MSG_CANNOT_OPEN, PATCH_FILES_MSG_CANNOT_OPEN},
        {"/dev/full", PATCH_FILES_MSG_CANNOT_WRITE,
         "Unable to write the file contents (" + std::to_string(image_size) + " bytes)."},
    };
    for (const auto& c : cases) {
        const patch_file_result_t p = patch_file_export(c.path, lead);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.title, PATCH_FILES_EXPORT_FAILED);
        EXPECT_EQ(p.message, c.patch_message) << c.path;
        const patch_file_result_t b = bank_file_export(c.path, bank.get());
        EXPECT_FALSE(b.ok);
        EXPECT_EQ(b.message, c.bank_message) << c.path;
    }
}

TEST(PatchFiles, ExportNamesAndDropRules) {
    std::tm when{};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 7;
    when.tm_hour = 14;
    when.tm_min = 5;
    const auto name = [&](const char* n, int index) {
        char field[PATCH_NAME_SIZE] = {};
        std::strncpy(field, n, sizeof field - 1);
        return patch_file_export_name(field, sizeof field, index, when);
    };
    EXPECT_EQ(name("Lead: A/B", 0), "Lead AB.zornakez-patch");
    EXPECT_EQ(name("()", 11), "ZornaQPatch12-2024-03-07-14h05.zornakez-patch");
    EXPECT_EQ(name("", 199), "ZornaQPatch200-2024-03-07-14h05.zornakez-patch");
    EXPECT_EQ(name("20\xC2\xB0 Bell&Co", 0), "20 BellCo.zornakez-patch");
    // Bytes a stored name may carry from a foreign file never reach the file name.
    EXPECT_EQ(name("Bad\x01\x1b[2J", 0), "Bad[2J.zornakez-patch");

    EXPECT_TRUE(bank_file_drop_accepted({"/home/u/BANK.ZORNAKEZ-BANK"}));
    EXPECT_TRUE(bank_file_drop_accepted({"mine.zornakez-bank"}));
    EXPECT_FALSE(bank_file_drop_accepted({"a.zornakez-bank", "b.zornakez-bank"}));
    EXPECT_FALSE(bank_file_drop_accepted({"lead.zornakez-patch"}));
    EXPECT_FALSE(bank_file_drop_accepted({}));
    EXPECT_FALSE(bank_file_drop_accepted({"zornakez-bank"}));
}

// Random and damaged streams through both decoders: no fault under the sanitizers, and a
// decoded patch is always one the record reader would store.
TEST(PatchFiles, DamagedStreamsDecodeSafely) {
    std::mt19937 r(7);
    const std::string exported = str(KULDataFromPatch(named("Glass Lead", 1)));
    auto bank = std::make_unique<patch_t[]>(PATCH_BANK_SIZE);
    factory_bank_copy(bank.get());
    std::vector<unsigned char> image(patch_bank_image_capacity(PATCH_BANK_SIZE));
    image.resize(patch_bank_write(bank.get(), PATCH_BANK_SIZE, image.data()));
    auto out = std::make_unique<patch_t[]>(PATCH_BANK_SIZE);
    int decoded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string s = round % 3 == 0 ? exported : round % 3 == 1 ? str(image) : std::string(r() % 3000, '\0');
        if (round % 3 == 2)
            for (char& c : s) c = char(r());
        for (int k = 0, n = int(r() % 12); k < n && !s.empty(); ++k) s[r() % s.size()] = char(r());
        if (r() % 4 == 0 && !s.empty()) s.resize(r() % s.size());
        patch_t p{};
        if (patch_file_decode(reinterpret_cast<const unsigned char*>(s.data()), s.size(), p)) {
            ++decoded;
            EXPECT_EQ(p.name[PATCH_NAME_SIZE - 1], '\0');
        }
        bank_file_decode(reinterpret_cast<const unsigned char*>(s.data()), s.size(), out.get());
    }
    // Light damage often leaves a patch readable: the decoders were exercised on both sides.
    EXPECT_GT(decoded, 0);
}

}  // namespace
