// The engine's output pinned bit for bit: renders of the default patch, the heaviest test
// patch and "VA Duo" through synth_poly, and of the plate reverberator on its own, each
// reduced to a 64-bit FNV-1a hash of every output sample's bits.
//
// The expected hashes were recorded from the engine as it stood before its kernels were
// made faster; a speed-up must leave every bit of the sound as it was, so any change of
// these values is a change of the sound and has to be a deliberate one (with new values
// recorded and the reason given in the commit).
//
// Each render covers the states that the fast paths tell apart: the waiting voice with
// silent inputs, a silent reverb tank, notes starting, held and released into their tails,
// the tank going silent again, and an audio input that carries sound for a while.
#include "engine/kernels/dsp_reverb_elements.h"
#include "engine/synth_poly.h"
#include "patch/patch_bank.h"
#include "patch/patch_operations.h"
#include "support/engine_patches.h"
#include "support/engine_rig.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct bit_hash {
    uint64_t h = 14695981039346656037ull;
    void add(const float* x, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            uint32_t b;
            std::memcpy(&b, &x[i], sizeof b);
            for (int k = 0; k < 4; ++k) {
                h ^= (b >> (8 * k)) & 0xFFu;
                h *= 1099511628211ull;
            }
        }
    }
};

struct render_case {
    const char* name;
    int patch;   // 0 the default patch, 1 the heavy test patch, 2 "VA Duo"
    int notes;   // held together from 300 ms to 1100 ms
    bool input;  // a tone on the audio input from 200 ms to 700 ms
    uint64_t expected;
};

// 300 ms of waiting, the notes for 800 ms, then 1.4 s of tail and silence. The default
// patch's voices are silent again by the end, so its reverb tanks fall silent once more.
uint64_t render_hash(const render_case& c) {
    const unsigned int saved_csr = _mm_getcsr();
    _mm_setcsr(saved_csr | 0x8040);  // flush-to-zero and denormals-are-zero, as on the audio thread
    engine_rig poly;
    poly->polyphonic = 1;
    const patch_t patch = c.patch == 1   ? engine_patches::heavy()
                          : c.patch == 2 ? engine_patches::factory_patch("VA Duo")
                                         : patch_default();
    float in_left[SYNTH_BLOCK_SIZE], in_right[SYNTH_BLOCK_SIZE], left[SYNTH_BLOCK_SIZE], right[SYNTH_BLOCK_SIZE];
    bit_hash hash;
    for (unsigned ms = 0; ms < 2500; ++ms) {
        const bool sounding_input = c.input && ms >= 200 && ms < 700;
        for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) {
            const float phase = float((ms * SYNTH_BLOCK_SIZE + k) % 109) / 109.0f;
            in_left[k] = sounding_input ? 0.5f * std::sin(6.2831853f * phase) : 0.0f;
            in_right[k] = sounding_input ? 0.25f - 0.5f * phase : 0.0f;
        }
        for (int i = 0; i < c.notes; ++i) {
            const unsigned char key = (unsigned char)(36 + 3 * i);
            if (ms == 300) {
                const unsigned char on[3] = {0x90, key, (unsigned char)(70 + 3 * i)};
                poly->process_midi(on, 3, ms);
            }
            if (ms == 1100) {
                const unsigned char off[3] = {0x80, key, 0};
                poly->process_midi(off, 3, ms);
            }
        }
        poly->process(patch.sections, ms, double(ms), nullptr, in_left, in_right, left, right);
        hash.add(left, SYNTH_BLOCK_SIZE);
        hash.add(right, SYNTH_BLOCK_SIZE);
    }
    _mm_setcsr(saved_csr);
    return hash.h;
}

}  // namespace

TEST(RenderPin, EngineOutputKeepsEveryBit) {
    const render_case cases[] = {
        {"default patch, no note", 0, 0, false, 0x54738d7161a01b25ull},
        {"default patch, one note", 0, 1, false, 0x69ea292ab6b58dfdull},
        {"default patch, audio input and a chord", 0, 5, true, 0xc68f907a437c5074ull},
        {"heavy patch, 16 notes", 1, 16, true, 0xb29a5a4bbd1ed396ull},
        {"VA Duo, one note", 2, 1, false, 0x0afa39d802325ba7ull},
        {"VA Duo, 16 notes", 2, 16, false, 0xf58772c402493664ull},
    };
    ASSERT_STREQ(engine_patches::factory_patch("VA Duo").name, "VA Duo");
    for (const render_case& c : cases) {
        const uint64_t h = render_hash(c);
        EXPECT_EQ(h, c.expected) << c.name << ": 0x" << std::hex << h;
    }
}

TEST(RenderPin, ReverbKernelKeepsEveryBit) {
    // Blocks of the voice's size and of other sizes, controls that move, bursts of sound
    // between stretches of silence long enough for the tank to empty.
    std::unique_ptr<float[]> memory(new float[DSP_REVERB_BUFFER_FLOATS]);
    dsp_reverb_elements reverb;
    reverb.reset(reinterpret_cast<unsigned char*>(memory.get()));
    const size_t sizes[] = {48, 48, 1, 17, 48, 64, 200, 48, 3};
    bit_hash hash;
    uint32_t noise = 12345u;
    float block[256];
    size_t sample = 0;
    for (int b = 0; b < 4000; ++b) {
        const size_t n = sizes[b % 9];
        const bool burst = (b % 1500) < 300;
        for (size_t i = 0; i < n; ++i) {
            noise = noise * 1664525u + 1013904223u;
            block[i] = burst ? float(int32_t(noise)) * 4.656613e-10f * 0.5f : 0.0f;
        }
        const float time = 0.2f + 0.7f * float((b / 50) % 5) / 4.0f;
        const float diffusion = float((b / 70) % 4) / 3.0f;
        const float damping = b % 1000 < 500 ? 0.3f : 1.0f;
        reverb.process(block, block, n, time, diffusion, damping);
        hash.add(block, n);
        sample += n;
    }
    EXPECT_GT(sample, 100000u);
    EXPECT_EQ(hash.h, 0x31bdc9b36c5b7d7full) << "0x" << std::hex << hash.h;
}
