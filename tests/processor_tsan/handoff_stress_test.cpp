// The message thread undoes, redoes and edits while the audio thread renders blocks full of
// MIDI program changes and notes; under ThreadSanitizer this shows that the two never touch
// the same memory without a hand-off.
#include <gtest/gtest.h>

#include "processor/zorna_processor.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(AudioThreadHandOff, MessageThreadUndoesAndRedoesWhileTheAudioThreadTakesProgramChanges) {
    auto p = std::make_unique<ZornaProcessor>();
    p->prepareToPlay(44100.0, 256);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};

    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize(8192);
        for (int k = 0; !stop.load(); ++k) {
            const int n = k % 7 == 0 ? 0 : 256 - (k % 5) * 40;
            buffer.setSize(2, n, false, false, true);
            if (n > 0) {
                if (k % 4 == 0) midi.addEvent(juce::MidiMessage::programChange(1, (k * 7) % 128), k % n);
                midi.addEvent(juce::MidiMessage::noteOn(1, 48 + k % 24, (juce::uint8)100), 0);
                midi.addEvent(juce::MidiMessage::noteOff(1, 48 + (k + 12) % 24), n - 1);
            }
            p->processBlock(buffer, midi);
            blocks.fetch_add(1);
            // About the pace of a real device, so that the message thread can keep up with
            // the program changes (each one is an undo step, a copy of the whole state).
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    // At least 1.5 s, and on a loaded machine until both sides have done enough to meet; the
    // deadline is only reached when a thread stalls.
    long operations = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto busy = [&] {
        const auto t = std::chrono::steady_clock::now() - start;
        return t < std::chrono::milliseconds(1500) ||
               ((blocks.load() <= 50 || operations <= 50) && t < std::chrono::seconds(60));
    };
    for (int i = 0; busy(); ++i) {
        switch (i % 8) {
            case 0: p->undo(); break;
            case 1: p->redo(); break;
            case 2: p->undo(); break;
            case 3: p->setPatchIndex((uint64_t)(i % 200)); break;
            case 4: p->setPatchName((uint64_t)(i % 200), "Stress " + juce::String(i % 100)); break;
            case 5:
                // The editor writes the current patch in place and publishes it.
                p->state.currentPatch.sections[300 + i % 20] = (unsigned char)(i % 128);
                p->state.masterVolume = (unsigned char)(i % 256);
                p->publishState();
                break;
            case 6: p->bankMovePatch((uint64_t)(i % 200), (uint64_t)((i * 13) % 200)); break;
            case 7: p->serviceAudioThread(); break;
        }
        (void)p->liveSnapshot.block_time;
        (void)p->clockSource.load();
        (void)p->effectiveTempo.load();
        ++operations;
    }
    stop = true;
    audio.join();
    p->serviceAudioThread();

    EXPECT_GT(blocks.load(), 50);
    EXPECT_GT(operations, 50);
    EXPECT_LT(p->state.bankIndex, ZORNA_BANK_SIZE);
    EXPECT_LE(p->undoHistory.position, p->undoHistory.newest);
    EXPECT_LT(p->undoHistory.newest, ZORNA_UNDO_SLOTS);
}

}  // namespace
