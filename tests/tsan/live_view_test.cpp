// The live view crosses from the audio thread to the editor's: no lock, no race, no torn
// record.
#include "engine/synth_poly.h"
#include "engine/synth_seqlock.h"
#include "patch/patch_operations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// Waits until `ready()` holds, for at most a minute.
template <typename F>
void wait_for(F ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ready() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

// Every word of a record holds the number of its publication, so a torn copy shows as a
// mix of numbers.
struct stamped_t {
    uint32_t words[169];
};

TEST(LiveView, ReadersNeverSeeATornRecord) {
    synth_seqlock<stamped_t> lock;
    constexpr uint32_t publications = 50000;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> reads{0}, torn{0}, backwards{0};
    auto reader = [&] {
        uint32_t last = 0;
        stamped_t r;
        while (!done.load()) {
            if (!lock.read(r, 1)) continue;
            bool same = true;
            for (uint32_t w : r.words) same = same && w == r.words[0];
            torn += same ? 0 : 1;
            backwards += r.words[0] < last ? 1 : 0;
            last = r.words[0];
            ++reads;
        }
    };
    std::thread a(reader), b(reader);
    stamped_t w;
    for (uint32_t i = 1; i <= publications; ++i) {
        for (uint32_t& x : w.words) x = i;
        lock.publish(w);
    }
    // On a loaded machine the readers may not have run yet; the deadline only matters when
    // one stalls.
    wait_for([&] { return reads.load() > 0; });
    done = true;
    a.join();
    b.join();
    EXPECT_EQ(torn.load(), 0u);
    EXPECT_EQ(backwards.load(), 0u);
    EXPECT_GT(reads.load(), 0u);
    stamped_t last;
    ASSERT_TRUE(lock.read(last));
    EXPECT_EQ(last.words[0], publications);
    EXPECT_EQ(last.words[168], publications);
    EXPECT_EQ(lock.publications(), publications);
}

// The editor's view of the engine, and the processor's look at the clock, while it plays.
TEST(LiveView, TheEditorReadsTheEngineWhileItPlays) {
    synth_mapping_t mapping = synth_mapping_default();
    auto poly = std::make_unique<synth_poly>(mapping);
    const patch_t patch = patch_default();
    float in[SYNTH_BLOCK_SIZE] = {}, left[SYNTH_BLOCK_SIZE], right[SYNTH_BLOCK_SIZE];
    std::atomic<bool> done{false};
    std::atomic<int> good{0}, bad{0}, external{0};
    std::thread editor([&] {
        synth_live_view_t view;
        uint32_t last_time = 0;
        for (int i = 0; !done.load(); ++i) {
            poly->set_monitor_point(synth_dsp_monitor_point_t(i % 3 == 0 ? SYNTH_DSP_MONITOR_MAIN : SYNTH_DSP_MONITOR_NONE));
            external += poly->is_using_external_clock() ? 1 : 0;
            if (!poly->read_live_view(view)) continue;
            bool ok = view.snapshot.block_time >= last_time;
            last_time = view.snapshot.block_time;
            if (view.snapshot.meter_values != nullptr) {
                ok = ok && view.snapshot.meter_values == view.meter_values;
                for (float m : view.meter_values) ok = ok && m >= 0.0f && m <= 1.0f;
            }
            for (float v : view.snapshot.value_sources) ok = ok && std::isfinite(v);
            (ok ? good : bad)++;
        }
    });
    for (unsigned t = 1; t < 2000; ++t) {
        if (t % 50 == 0) {
            const unsigned char on[3] = {0x90, (unsigned char)(48 + t / 50 % 24), 100};
            poly->process_midi(on, 3, t);
        }
        if (t % 50 == 25) {
            const unsigned char off[3] = {0x80, (unsigned char)(48 + t / 50 % 24), 0};
            poly->process_midi(off, 3, t);
        }
        if (t % 20 == 0 && t < 1000) {  // MIDI clock for the first second, then none
            const unsigned char tick = 0xF8;
            poly->process_midi(&tick, 1, t);
        }
        poly->process(patch.sections, t, double(t), nullptr, in, in, left, right);
    }
    wait_for([&] { return good.load() + bad.load() > 0; });
    done = true;
    editor.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(good.load(), 0);
    EXPECT_FALSE(poly->is_using_external_clock());
}

}  // namespace
