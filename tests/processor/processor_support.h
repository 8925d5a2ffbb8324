// Helpers for the tests that hold a whole processor: change-message counters, running the
// message loop, and rendering host blocks.
#pragma once

#include <gtest/gtest.h>

#include "processor/zorna_processor.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace zorna_test {

enum Broadcaster : unsigned {
    kCurrentPatch = 1u << 0,
    kBank = 1u << 1,
    kVoiceMode = 1u << 2,
    kTuning = 1u << 3,
    kClock = 1u << 4,
    kHistory = 1u << 5,
};

// Delivers the change messages and timer callbacks that are due.
inline void settle(int ms = 40) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// Which of the six broadcasters sent a change message since the last take().
class Notifications : private juce::ChangeListener {
public:
    explicit Notifications(ZornaProcessor& p) : p_(p) {
        for (auto* b : broadcasters()) b->addChangeListener(this);
    }
    ~Notifications() override {
        for (auto* b : broadcasters()) b->removeChangeListener(this);
    }
    unsigned take() {
        settle();
        const unsigned out = seen_;
        seen_ = 0;
        return out;
    }

private:
    std::array<juce::ChangeBroadcaster*, 6> broadcasters() {
        return {&p_.currentPatchBroadcaster, &p_.bankBroadcaster, &p_.voiceModeBroadcaster,
                &p_.tuningBroadcaster, &p_.clockBroadcaster, &p_.historyBroadcaster};
    }
    void changeListenerCallback(juce::ChangeBroadcaster* source) override {
        const auto all = broadcasters();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == source) seen_ |= 1u << i;
    }
    ZornaProcessor& p_;
    unsigned seen_ = 0;
};

inline bool all_zero_buffer(const juce::AudioBuffer<float>& b) {
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (b.getSample(c, i) != 0.0f) return false;
    return true;
}

inline bool all_finite_buffer(const juce::AudioBuffer<float>& b) {
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (!std::isfinite(b.getSample(c, i))) return false;
    return true;
}

// Renders host blocks of a stereo buffer with the given MIDI.
struct BlockRunner {
    ZornaProcessor& p;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    BlockRunner(ZornaProcessor& processor, double rate, int maxBlock) : p(processor), buffer(2, std::max(maxBlock, 1)) {
        midi.ensureSize(8192);
        p.prepareToPlay(rate, maxBlock);
    }
    void run(int n) {
        buffer.setSize(2, n, false, false, true);
        buffer.clear();
        p.processBlock(buffer, midi);
    }
};

}  // namespace zorna_test
