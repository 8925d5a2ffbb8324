// The exact output of every factory patch: a deterministic render of each (seeded random
// pool, fixed notes, velocities, mod wheel, bend and release) hashed bit for bit. A change of
// the engine that moves a single bit of any patch fails here, so a speed-up that claims to
// keep the sound has to keep it exactly. When a change of sound is intended (or a patch is
// redesigned), the test prints the new hash to pin.
#include "engine/synth_poly.h"
#include "patch/dsp_random_testing.h"
#include "patch/patch_bank.h"
#include "patch/patch_operations.h"
#include "support/engine_rig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// render_hash hands this seed back to the shared generator when it finishes, so tests that run
// later in the same process do not inherit a sequence that depends on how many patches were
// rendered.
constexpr uint64_t kTestMainSeed = 12345;  // the sequence the test programs start with
// Part of what the pinned hashes stand for: another value changes the render, and so the hash, of
// a patch whose sound draws on the random pool.
constexpr uint64_t kRenderSeed = 0xB175EED;

// Ties a hash to a patch by its name, not by its place in the bank, so reordering the bank leaves
// the table valid while renaming a patch breaks its row.
struct PinnedPatch {
    const char* name;
    uint64_t hash;
};

// FNV-1a over the bits of every output sample, left then right.
struct Fnv {
    // The standard 64-bit FNV offset basis. Two hashes can be compared only because both start
    // from it.
    uint64_t h = 0xcbf29ce484222325ull;
    // Takes the exact bit pattern of the float rather than its value, so 0.0f and -0.0f hash
    // differently although they compare equal, and a NaN counts by its bits as well. Order matters
    // too: the same samples added in another sequence give another hash.
    void add(float f) {
        uint32_t w = std::bit_cast<uint32_t>(f);
        // Feeds the four bytes lowest first by shifting, not by reading memory, so the byte order
        // of the host plays no part. For 1.0f, which is 0x3f800000, the bytes are 00, 00, 80, 3f.
        for (int i = 0; i < 4; ++i) {
            // The exclusive-or comes before the multiplication, which is what makes this FNV-1a
            // rather than FNV-1. Swapping the two lines would invalidate the whole table.
            h ^= (w & 0xffu);
            // Unsigned overflow wraps modulo 2^64 by definition. The multiplier is odd, so the
            // step can be inverted: two states that differ before it still differ after it.
            h *= 0x100000001b3ull;
            w >>= 8;
        }
    }
};

// Eight notes of rising velocity, the mod wheel and a bend half-way, the release, a tail.
uint64_t render_hash(const patch_t& patch) {
    // Seeds at the start of each render, and before the rig is built, so a draw made during
    // construction would also come from this sequence. The hash of a patch therefore does not
    // depend on which patches were rendered before it.
    dsp_random_test_seeded(kRenderSeed);
    // A new engine for each render, so that no sounding voice or effect tail of the previous patch
    // leaks into this one.
    engine_rig poly;
    poly->level = 160.0f / 255.0f;
    // The voice mode lives in the engine here, not in the sections passed to process, so it has to
    // be derived from the patch: a value of 2 in section 7 turns polyphony off, any other value
    // turns it on.
    poly->polyphonic = patch.sections[7] == 2 ? 0 : 1;
    // The audio inputs stay zero for the whole render, so a patch that listens to them is pinned
    // with silence at its input.
    float in_left[SYNTH_BLOCK_SIZE] = {}, in_right[SYNTH_BLOCK_SIZE] = {};
    // Not initialised: the hash relies on process writing all SYNTH_BLOCK_SIZE samples of both
    // channels in each block.
    float left[SYNTH_BLOCK_SIZE], right[SYNTH_BLOCK_SIZE];
    // Sends one MIDI message stamped with the block index. The calls below come before process for
    // the same t, so message and block share one clock.
    auto send = [&](std::initializer_list<unsigned char> msg, unsigned time) {
        const std::vector<unsigned char> bytes(msg);
        poly->process_midi(bytes.data(), bytes.size(), time);
    };
    Fnv fnv;
    // The time line in blocks: 0 to 3 run without a note, 4 to 259 hold the notes, with the wheel
    // from 120 and the bend from 180, and 260 to 419 leave 160 blocks for release and tail. Moving
    // any of these points changes the hashes.
    for (unsigned t = 0; t < 420; ++t) {
        // All eight notes start in the same block, five semitones apart: i = 0 gives note 36 at
        // velocity 30, i = 7 gives note 71 at velocity 114. Both stay within MIDI's limit of 127.
        if (t == 4)
            for (unsigned i = 0; i < 8; ++i) send({0x90, (unsigned char)(36 + 5 * i), (unsigned char)(30 + 12 * i)}, t);
        if (t == 120) send({0xB0, 1, 96}, t);
        // The low seven bits come first: 0x50 * 128 + 0 = 10240, which is 2048 above the centre of
        // 8192, a quarter of the upward range. Neither bend nor wheel is reset, so both still
        // apply during the release.
        if (t == 180) send({0xE0, 0x00, 0x50}, t);
        // Uses the same note formula as the note-ons. The two must change together, or some notes
        // would never be released and the tail would not be a tail.
        if (t == 260)
            for (unsigned i = 0; i < 8; ++i) send({0x80, (unsigned char)(36 + 5 * i), 0}, t);
        // Time comes from the loop counter and not from a real clock, so the speed of the machine
        // cannot affect the render.
        poly->process(patch.sections, t, double(t), nullptr, in_left, in_right, left, right);
        for (size_t k = 0; k < SYNTH_BLOCK_SIZE; ++k) {
            fnv.add(left[k]);
            fnv.add(right[k]);
        }
    }
    // Has to run after the last block, since reseeding earlier would change what the remaining
    // blocks draw.
    dsp_random_test_deterministic(kTestMainSeed);
    return fnv.h;
}

// Every factory patch, by name, with the hash of its render.
const PinnedPatch kPinned[] = {
    {"Pure Sine", 0x1590be954b8937a0ull},
    {"Sine Organ", 0xdd3601759d21fa42ull},
    {"Sub Sine", 0x9e6147a923fba251ull},
    {"Soft Triangle", 0x247201a8b27e8e15ull},
    {"Hollow Square", 0xe8e66c83e65267c4ull},
    {"Thin Pulse", 0xabf742bf8ab07331ull},
    {"Saw Stack", 0xa84a9ea4f79af58bull},
    {"Wide Saws", 0xbf782c64647ca541ull},
    {"VA Sweep", 0x86f8168c697084b3ull},
    {"VA Duo", 0xda949e80b5339567ull},
    {"Saw FM Bell", 0x89e11ff61755e5b6ull},
    {"Saw FM Growl", 0xefc41b135de65fbeull},
    {"PWM Strings", 0xfcfa57a7fecf5d8cull},
    {"Vibrato Lead", 0xe7b7495cc60b1456ull},
    {"Tempo Chop", 0x352c109d156914ddull},
    {"Slow Tide Pad", 0x6b94aeab07a23751ull},
    {"Glass Curve", 0xa41bf9b52e65368cull},
    {"Step Bass", 0xa48eaaf5bff6e72aull},
    {"Euclid Pluck", 0xce60a55a08c0a58full},
    {"Cell Rain", 0x7e80278bddd5d08full},
    {"Ball Ping", 0x757bc8b2b90fc246ull},
    {"Input Bloom", 0x2dd6fa2653ef815eull},
    {"Hit Follower", 0x22a97987409ce13full},
    {"Acid Ladder", 0x2be6e22d17db9d63ull},
    {"SVF Sweep", 0xe097e3c80f55a39cull},
    {"Driven Lead", 0xdec89d6f8533a51cull},
    {"Lo-Fi Crush", 0x2bbfed84389daf81ull},
    {"Squeezed Pluck", 0x27a16edcd103a7baull},
    {"Echo Keys", 0xcc9402dabecc5a4full},
    {"Tempo Echo", 0x66861ef880ab89c0ull},
    {"Pong Pad", 0x6b30687813ba77f2ull},
    {"Rotary Organ", 0xc0590ff939cb55ebull},
    {"Phased Saws", 0x049496c62a143d6full},
    {"Octave Shimmer", 0x88a0470b6b04d96dull},
    {"Tremolo Keys", 0x724c547e90d92f98ull},
    {"Sub Pulse Bass", 0x315642e85852f528ull},
    {"Sub Saw Growl", 0x6fbdaa40979cc788ull},
    {"Notched Saw", 0xa07bbc03b4de4896ull},
    {"Morph Keys", 0x0a8940c2ea50359bull},
    {"Morph Drive", 0xc5704466612d535dull},
    {"SawSquare Pad", 0x8545452cc5242c07ull},
    {"Folded Glass", 0x10debb5c8e691dd3ull},
    {"Sync Lead", 0xd5c60e1bda7eb11full},
    {"Octave Triad", 0xf585de16f57bf15cull},
    {"Ring Sines", 0x8735bb81bd1b6ca5ull},
    {"Swarm Strings", 0xa9e7bcac1573f85dull},
    {"Comb Flanger", 0x55d296ee999f4de4ull},
    {"Buzz Choir", 0x39ee2917e0662b15ull},
    {"Ocean Wash", 0x2f78b6cdf2fa9a3cull},
    {"Noise Sweep", 0x13f729f0ceff6edeull},
    {"Whistling Wind", 0xe2fd144d099c417full},
    {"Random Clocks", 0x8b7c6cfc01168410ull},
    {"Grain Cloud", 0x05a282d66220d36bull},
    {"Rain Particles", 0xa47745d86fc33a6eull},
    {"Modem Chatter", 0x4e24a129d7a41658ull},
    {"Bent Toy", 0xe20dfe693b965a05ull},
    {"Temple Bells", 0xe05f5cf06ff764bfull},
    {"Steel Drum", 0xe0df7c20c5ab03d2ull},
    {"Deep Kick", 0xfa2a04afd09b0e4dull},
    {"Hat Shimmer", 0xe262d4647680c299ull},
    {"Snare Crack", 0xd168c689df3622c3ull},
    {"Noise Kit", 0xec5b5a0a7e992be5ull},
    {"Brass Section", 0x6859caefccbaa6a3ull},
    {"Deep Tuba", 0xd3a2288d0b69b69eull},
    {"Breathy Flute", 0x3b6a5835d9a00322ull},
    {"Pocket Sax Lead", 0x1d53608606d37f81ull},
    {"Soprano Lead", 0x9c512527e6aedbc8ull},
    {"Glass Bells", 0x0f81e6c033712e9eull},
    {"Sitar Drone", 0xe5e1312567e10f19ull},
    {"Comb Lead", 0xc33022212525c1afull},
    {"Vowel Pad", 0xd4f386afb3015b8dull},
    {"Bank Shimmer", 0x4b495c3bb922b093ull},
    {"Talking Pad", 0x7f25ab30070b87e1ull},
    {"Vosim Choir", 0x17a3b302c0f1b182ull},
    {"Formant Saw", 0x0316559f70a74dc1ull},
    {"Phase Filter", 0x6b73da65d3e39091ull},
    {"Resonant Pluck", 0xe0f0fb342e098503ull},
    {"Harmonic Drift", 0x1e546c58e3c9c5b3ull},
    {"FM Bell", 0xc50bd8757bf82c21ull},
    {"Feedback Brass", 0x3d0c6c5aeb400413ull},
    {"Voice Table", 0xd3e4a4b76a368884ull},
    {"Organ Sweep", 0xc8157dcee7736a98ull},
    {"Map Scanner", 0x4ba739b02f273465ull},
    {"Line Morph", 0xee8ee4693a23a9bbull},
    {"Chord Stack", 0x20c9baf1eb9e0d93ull},
    {"Detuned Waves", 0xc809e79523d0440full},
    {"Folded Lead", 0xa96f2d9e5110d4d6ull},
    {"Ring Bell", 0x853aa4f03ef3a33dull},
    {"Analog Ring", 0xf24908ce233b734bull},
    {"XOR Grit", 0x9897f06159ac4444ull},
    {"CMP Buzz", 0x3f69e23d94a17328ull},
    {"Drive Fade", 0x3b32c7db21cee1e4ull},
    {"Concert Harp", 0xbb2cfa1a0c65e1eaull},
    {"Nylon Pluck", 0x02092a6306500493ull},
    {"Bowed Fiddle", 0x82942b1cc02811ecull},
    {"Reed Lead", 0x793e35e69ec9d13aull},
    {"Breathy Reed", 0x5bc5ae761fde8775ull},
    {"Wooden Flute", 0x3fa504f696842748ull},
    {"Struck Bars", 0x23b2dbeea05d2fdfull},
    {"Glass Bowl", 0xafd7035dce92dc60ull},
    {"Dulcimer", 0xf1d639d6692dae44ull},
    {"Rosin Cello", 0x85d1eb40aa11b6a0ull},
    {"Breath Pipe", 0x2fd4849bfb18bae5ull},
    {"Mallet Marimba", 0x9ca9c01f7468fd1eull},
    {"Rain Stick", 0xd4d7e176567fb102ull},
    {"Drawbar Gospel", 0xf04d9719509ad423ull},
    {"Jazz Perc Organ", 0xa205f2e47a835c62ull},
    {"Cathedral Stops", 0x923fb1f80bc3cec2ull},
    {"Street Reed", 0xeec04211a1a7832dull},
    {"Musette Reeds", 0xd9e7549898c2d04dull},
    {"Howling Lead", 0x894878a60288d8b1ull},
    {"Crunch Chords", 0xd65613dcf4b52462ull},
    {"Highland Pipes", 0xb54481b63d8ee4fcull},
    {"Chanter Solo", 0xf28ecb7e042d463bull},
    {"Breath Spirit", 0x619b7bb5df20a8f6ull},
    {"Snare Hit", 0x22357646987c0a82ull},
    {"FM Stack", 0x40e9543365ae6f62ull},
    {"Grain Haze", 0x755c21dccefce43eull},
    {"Init Saw Filter", 0x31c7005999ef7040ull},
    {"Init Two Osc", 0x931a7647542091edull},
    {"Spring Sub Bass", 0x9894a3dec699f2e9ull},
    {"Replica Bass", 0xced67b2451e2d563ull},
    {"Booster Pick", 0x1d1e3d0bbc67a3a5ull},
    {"Xfade Grit Bass", 0x9352196f099ae57full},
    {"Hex Pulse Bass", 0x2903821c93945e12ull},
    {"Round Sub", 0xb99c12039cccc8a2ull},
    {"Glide Mono Bass", 0xaa9dfbb46e672940ull},
    {"Trill Lead", 0xc36364e81bed3158ull},
    {"Replica Fifths", 0xb6f38a8b9b711690ull},
    {"Tent Sync Lead", 0xa918ab9757e12621ull},
    {"Tone Follower", 0x06745c95916ab0b2ull},
    {"PingPong Lead", 0xc83ebcad7d69d91eull},
    {"Chaos Drift Ld", 0x3fdd18ce8c4c8707ull},
    {"Delayed Vib Ld", 0x053b25f887195a48ull},
    {"Plate Glass Pad", 0x4e90344adbb64530ull},
    {"Accum Drift Pad", 0x1510c41b74b1c260ull},
    {"LUT Vowel Pad", 0x1c6097ca65b4d0ceull},
    {"Circle Tide Pad", 0x5f23c950805dc2f8ull},
    {"Gate Stutter", 0x28423752135867a8ull},
    {"Soft Saw Pad", 0x13e615df0b602173ull},
    {"Tent Shimmer", 0xe8610798b77e1e4aull},
    {"Simple EP", 0xebf160954a15459cull},
    {"Replica Organ", 0x51ce346d4825d55cull},
    {"Booster Clav", 0x0f76cb517f176606ull},
    {"Trem Suitcase", 0xa8d85fcdcabfe1d7ull},
    {"Xfade Keys", 0x6a0efa652094e8e6ull},
    {"Bright Drawbars", 0x4879cb4a40998e7eull},
    {"Bouncing Mallet", 0x7e2fd79ffdf611a5ull},
    {"Hex Pluck", 0xd436314770dbce4cull},
    {"Flam Pluck", 0x01b7ade3fa4cc387ull},
    {"Soft Kalimba", 0xf1ca2db3a19a42b4ull},
    {"Humane Harp", 0x6bdc51612fa5b9aeull},
    {"Wood Marimba", 0x39a1d689a872f059ull},
    {"Ball Bell Tree", 0xa05fd37b76311c92ull},
    {"Plate Bells", 0x9826f2830f3b4105ull},
    {"Ping Bells", 0x92d8eb0e8191cff0ull},
    {"Chaos Chimes", 0xbea224ffdba540acull},
    {"Accent Snare", 0x31c2a318970e9f6eull},
    {"Flam Clap", 0x4054516663e4e28bull},
    {"Laser Tom", 0xcb8d074e44993025ull},
    {"Round Robin Hat", 0xce47fa91959cbba5ull},
    {"Punch Kick", 0x01057b6f55bd758aull},
    {"Conga Run", 0x52d394998a3bc432ull},
    {"Sync Shaker", 0x196a7f5085b5a742ull},
    {"Saw Ladder Base", 0xbd331ebd3456d93cull},
    {"Two Osc Base", 0xd2d97bdf8080adadull},
    {"Soft Sine Base", 0x62d3ce71b0b4362eull},
    {"Bowed Ensemble", 0xae1d297a00fe1990ull},
    {"Vibrato Flute", 0xcca7349fbe8396b1ull},
    {"Glass Harmonica", 0x232cd4aff7540c31ull},
    {"Cello Section", 0xe6fa656fcfebd17full},
    {"Pan Pipes", 0xb9364ad3113e9996ull},
    {"Erhu Slide", 0x175a76b453b38609ull},
    {"Horn Swell", 0x3fa9cf1171ddeaf3ull},
    {"Muted Trumpet", 0xa47c78a938454c53ull},
    {"Tuba Oompah", 0x26aa20ef1a3ab2beull},
    {"Synth Brass", 0xefdd869ac1e2787cull},
    {"Bari Reed", 0xe8932ec8a3625bc7ull},
    {"Arp Up Pluck", 0x44517c6fba6ca57bull},
    {"Arp Down Bells", 0xb4572e06886cf0c7ull},
    {"Arp Bounce Saw", 0xaf06a8e83ae8756dull},
    {"Arp DownUp S&H", 0x3d7a6c5e2fbb7b50ull},
    {"Arp Up&Dn Keys", 0x3f93a86c5d4415cdull},
    {"Arp Dn&Up Glass", 0x7f7fad81c9ac3657ull},
    {"Arp Converge", 0x63e71ce8f0273dedull},
    {"Arp Diverge", 0x1e72fbd5b4098a48ull},
    {"Arp Conv Div", 0xbb51363ac5a82fddull},
    {"Thumb Arp Bass", 0x2c05394318495a53ull},
    {"Thumb Bounce", 0x4cddd2f894fc921aull},
    {"Pinky Arp Keys", 0x70eedcfc968334eeull},
    {"Pinky Bounce", 0x22db5f97237ae7cbull},
    {"Order Arp Lead", 0xe0753e3d5cf79615ull},
    {"Riser Sweep", 0x34000d9ee5bfed0full},
    {"Tape Warble Pad", 0xe0ff62860c86ad22ull},
    {"Folded Drone", 0x74db93bb5cdb5090ull},
    {"Echo Droplets", 0xab9828800c230f45ull},
    {"Clarion Reed", 0x45fc12f842162966ull},
    {"Silver Flute", 0x0ac9a12792791515ull},
    {"Duduk Lament", 0xa0ec3c0e62d7603bull},
    {"Tessarine Lead", 0x016929b939db1821ull},
};

// The loop is driven by kPinned, so a new factory patch takes part only once it has a row there.
TEST(FactoryPatchBits, EveryPatchRendersExactlyAsPinned) {
    std::vector<patch_t> bank(PATCH_BANK_SIZE);
    factory_bank_copy(bank.data());
    for (const PinnedPatch& p : kPinned) {
        const patch_t* found = nullptr;
        // A name may fill its whole array without a terminator, hence strnlen bounded by the array
        // size. The loop does not stop at a match, so the last of several patches with equal names
        // would be used.
        for (const patch_t& b : bank)
            if (std::string(b.name, strnlen(b.name, sizeof b.name)) == p.name) found = &b;
        // Reports the missing name and goes on, so one renamed patch does not hide the results of
        // the rows after it.
        if (found == nullptr) {
            ADD_FAILURE() << "no factory patch named " << p.name;
            continue;
        }
        const uint64_t h = render_hash(*found);
        char shown[32];
        // Pads to 16 digits so the text can be pasted into the table as it stands, leading zeros
        // included. It needs 19 characters with the prefix and terminator, which fits in 32.
        std::snprintf(shown, sizeof shown, "0x%016" PRIx64, h);
        // EXPECT rather than ASSERT, so a single run lists the new hash of each patch that moved.
        EXPECT_EQ(h, p.hash) << p.name << " renders differently: its hash is now " << shown;
    }
}

// The hash sees every bit: a render agrees with itself, and the lowest bit of one sample
// flipped moves the hash.
TEST(FactoryPatchBits, HashSeesEveryBit) {
    std::vector<patch_t> bank(PATCH_BANK_SIZE);
    factory_bank_copy(bank.data());
    const patch_t* harp = nullptr;
    for (const patch_t& b : bank)
        if (std::string(b.name, strnlen(b.name, sizeof b.name)) == "Concert Harp") harp = &b;
    // Stops the test here, because the pointer is dereferenced in the next statement.
    ASSERT_NE(harp, nullptr);
    // The second render follows a complete first one, so equality also shows that the reseeding
    // and the new rig leave nothing behind that affects the sound.
    EXPECT_EQ(render_hash(*harp), render_hash(*harp));
    // Covers the lowest mantissa bit, a higher mantissa bit and the sign, which fall into the
    // first, third and fourth byte that add consumes.
    for (unsigned bit : {0u, 17u, 31u}) {
        Fnv a, b;
        // Only sample 40, about 0.29, differs between the two hashes. Bit 0 moves it by roughly
        // 3e-8 and bit 31 negates it. The 23 equal samples after it check that the difference
        // survives further mixing.
        for (unsigned k = 0; k < 64; ++k) {
            const float x = 0.25f + float(k) * 0.001f;
            a.add(x);
            b.add(k == 40 ? std::bit_cast<float>(std::bit_cast<uint32_t>(x) ^ (1u << bit)) : x);
        }
        // Holds by construction, not just by luck: a single flipped bit alters one byte, the
        // states part there, and equal bytes afterwards cannot bring them together again.
        EXPECT_NE(a.h, b.h) << "bit " << bit;
    }
}

}  // namespace
