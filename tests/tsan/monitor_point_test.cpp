// The editor sets the listening point while the audio thread runs blocks.
#include "engine/synth_poly.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

TEST(MonitorPoint, IsHandedToTheAudioThreadWithoutARace) {
    synth_mapping_t mapping = synth_mapping_default();
    auto poly = std::make_unique<synth_poly>(mapping);
    unsigned char patch[960] = {};
    patch[64] = 1;  // the built-in reverb bypassed: the voices stay cheap under the sanitizer
    float in[SYNTH_BLOCK_SIZE] = {}, left[SYNTH_BLOCK_SIZE], right[SYNTH_BLOCK_SIZE];
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int i = 0; !done.load(); ++i) poly->set_monitor_point(synth_dsp_monitor_point_t(i % 12));
    });
    for (unsigned t = 0; t < 20000; ++t) {
        const unsigned char note_on[3] = {0x90, (unsigned char)(60 + t % 12), 100};
        poly->process_midi(note_on, 3, t);
        poly->process(patch, t, double(t), nullptr, in, in, left, right);
        const int point = poly->renderer.monitor_point();
        EXPECT_GE(point, 0);
        EXPECT_LE(point, 11);
    }
    done = true;
    editor.join();
    poly->set_monitor_point(SYNTH_DSP_MONITOR_MAIN);
    EXPECT_EQ(poly->renderer.monitor_point(), SYNTH_DSP_MONITOR_MAIN);
}
