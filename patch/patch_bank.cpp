/*
 * Packs patches into a bank image and reads them back. Writing turns each patch into a record,
 * compresses it and stores it after a two-byte length, low byte first. Reading also takes an
 * uncompressed form and returns how many patches were read before the first bad or missing entry.
 */
#include "patch/patch_bank.h"

#include "patch/heatshrink.h"
#include "patch/patch_record.h"

namespace {

constexpr unsigned char kCompressed = 0x62, kUncompressed = 0x42;  // "b", "B"
constexpr size_t kBudget = PATCH_BANK_SIZE * (PATCH_RECORD_SIZE + 2);

}  // namespace

size_t patch_bank_write(const patch_t* patches, uint64_t count, unsigned char* out) {
    out[0] = kCompressed;
    out[1] = 1;
    size_t at = 2;
    heatshrink_encoder encoder;
    unsigned char record[PATCH_RECORD_SIZE];
    for (uint64_t i = 0; i < count; ++i) {
        patch_write(patches[i], record);
        // The stream is written two bytes ahead, leaving room for the length, which is known only
        // afterwards. out must be large enough for every entry.
        const size_t n = heatshrink_encode(&encoder, record, sizeof record, out + at + 2, PATCH_BANK_STREAM_MAX);
        out[at] = (unsigned char)(n & 0xFF);
        out[at + 1] = (unsigned char)(n >> 8);
        at += 2 + n;
    }
    return at;
}

size_t patch_bank_read(patch_t* patches, const unsigned char* image, size_t length) {
    if (patches == nullptr || image == nullptr || length < 2) return 0;
    if ((image[0] != kCompressed && image[0] != kUncompressed) || image[1] > 1) return 0;

    if (image[0] == kUncompressed) {
        size_t i = 0;
        for (; i < PATCH_BANK_SIZE; ++i) {
            const size_t at = 2 + i * PATCH_RECORD_BODY_SIZE;
            // Testing at first keeps the unsigned subtraction from wrapping.
            if (at > length || length - at < PATCH_RECORD_BODY_SIZE) break;
            patch_read_body(patches[i], image + at);
        }
        return i;
    }

    size_t at = 2, budget = kBudget;
    heatshrink_decoder decoder;
    unsigned char record[PATCH_BANK_STREAM_MAX];
    for (size_t i = 0; i < PATCH_BANK_SIZE; ++i) {
        if (length - at < 2) return i;
        // Read as signed, so a length of 0 or one with the top bit set ends the bank.
        const int16_t stream = int16_t(uint16_t(image[at] | (image[at + 1] << 8)));
        if (stream <= 0) return i;
        const size_t n = size_t(stream);
        if (n > budget || length - at - 2 < n) return i;
        const size_t produced = heatshrink_decode(&decoder, image + at + 2, n, record, sizeof record);
        if (!patch_record_accepted(record, produced)) return i;
        patch_read_body(patches[i], record + PATCH_RECORD_BODY_OFFSET);
        budget -= n + 2;
        at += n + 2;
    }
    return PATCH_BANK_SIZE;
}
