// The threads a host brings, all at once: the audio thread renders blocks full of MIDI that
// changes the state (tuning dumps and note changes, mono/poly, MPE, program changes) and
// writes host parameters between blocks, as the VST3 wrapper does; a host thread writes
// parameters and reads programs; the message thread switches external tuning on and off,
// saves and restores the state, undoes and edits. Under ThreadSanitizer this shows that no
// two threads meet without a hand-off; the fake tuning run-time counts any use of a client
// after it was freed.
#include <gtest/gtest.h>

#include "processor/zorna_processor.h"
#include "support/fake_mts.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

std::vector<unsigned char> bulk_dump(unsigned char program, int k) {
    std::vector<unsigned char> m = {0xF0, 0x7E, 0x7F, 0x08, 0x01, program};
    for (int i = 0; i < 16; ++i) m.push_back(i < 5 ? (unsigned char)('A' + (k + i) % 26) : 0);
    for (int n = 0; n < 128; ++n) m.insert(m.end(), {(unsigned char)((n + k) % 128), (unsigned char)(k % 128), 0});
    m.insert(m.end(), {0x00, 0xF7});
    return m;
}

TEST(HostThreads, AudioHostAndMessageThreadsShareTheProcessorWithoutARace) {
    FakeMts fake;
    ASSERT_TRUE(fake.bind());
    fake.setMaster(true);
    for (int n = 0; n < 128; ++n) fake.setRetuning(n, 0.02 * (n % 7));

    auto p = std::make_unique<ZornaProcessor>();
    p->useMTSRuntime(zorna_mts_runtime::load(ZORNA_FAKE_MTS_LIBRARY));
    p->prepareToPlay(44100.0, 256);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, hostCalls{0};

    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize(16384);
        for (int k = 0; !stop.load(); ++k) {
            const int n = k % 9 == 0 ? 0 : 256 - (k % 4) * 50;
            buffer.setSize(2, n, false, false, true);
            if (n > 0) {
                midi.addEvent(juce::MidiMessage::noteOn(1, 48 + k % 24, (juce::uint8)100), 0);
                midi.addEvent(juce::MidiMessage::noteOff(1, 48 + (k + 12) % 24), n - 1);
                if (k % 11 == 0) {
                    const auto dump = bulk_dump((unsigned char)(k % 10), k);
                    midi.addEvent(dump.data(), (int)dump.size(), k % n);
                }
                if (k % 7 == 0) {
                    const unsigned char change[] = {0xF0, 0x7F, 0x7F, 0x08, 0x02, (unsigned char)(k % 8), 0x01,
                                                    (unsigned char)(k % 128), 60, 0x10, 0x00, 0xF7};
                    midi.addEvent(change, (int)sizeof change, 0);
                }
                if (k % 13 == 0) midi.addEvent(juce::MidiMessage::controllerEvent(1, k % 26 == 0 ? 126 : 127, 0), 1);
                if (k % 17 == 0) {
                    midi.addEvent(juce::MidiMessage::controllerEvent(1, 101, 0), 2);
                    midi.addEvent(juce::MidiMessage::controllerEvent(1, 100, 6), 2);
                    midi.addEvent(juce::MidiMessage::controllerEvent(1, 6, k % 34 == 0 ? 0 : 15), 2);
                }
                if (k % 23 == 0) midi.addEvent(juce::MidiMessage::programChange(1, k % 128), 3);
            }
            // Host automation, written on the audio thread between blocks.
            p->hostParameters[k % ZORNA_HOST_PARAMETER_COUNT]->setValue((float)(k % 13) / 12.0f);
            p->processBlock(buffer, midi);
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(400));
        }
    });

    std::thread host([&] {
        for (int k = 0; !stop.load(); ++k) {
            p->hostParameters[(k * 5) % ZORNA_HOST_PARAMETER_COUNT]->setValue((float)(k % 7) / 6.0f);
            (void)p->hostParameters[k % ZORNA_HOST_PARAMETER_COUNT]->getValue();
            (void)p->hostParameters[k % ZORNA_HOST_PARAMETER_COUNT]->getText(0.5f, 128);
            (void)p->getProgramName(k % 200);
            (void)p->getCurrentProgram();
            hostCalls.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    // At least 1.5 s, and on a loaded machine until the audio and host threads have done
    // enough; the deadline is only reached when a thread stalls.
    const auto start = std::chrono::steady_clock::now();
    const auto busy = [&] {
        const auto t = std::chrono::steady_clock::now() - start;
        return t < std::chrono::milliseconds(1500) ||
               ((blocks.load() <= 200 || hostCalls.load() <= 200) && t < std::chrono::seconds(60));
    };
    juce::MemoryBlock saved;
    for (int i = 0; busy(); ++i) {
        switch (i % 10) {
            case 0: p->setMTSESPEnabled(i % 30 != 20); break;
            case 1: p->undo(); break;
            case 2: p->serviceAudioThread(); break;
            case 3: p->getStateInformation(saved); break;
            case 4:
                if (saved.getSize() > 0 && i % 40 == 4) p->setStateInformation(saved.getData(), (int)saved.getSize());
                break;
            case 5: p->setPatchIndex((uint64_t)(i % 200)); break;
            case 6: {
                patch_update_t update;
                patch_update_clear(update);
                p->state.currentPatch.sections[6 * 16 + 3] = (unsigned char)(i % 128);
                update.modules[patch_module_index(0, 6)] = 3;
                p->onCurrentPatchUpdate(update);
                break;
            }
            case 7: p->setPolyphonic(i % 20 == 7); break;
            case 8: p->serviceAudioThread(); break;
            case 9: (void)p->isMTSESPConnected(); break;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    stop.store(true);
    audio.join();
    host.join();
    EXPECT_GT(blocks.load(), 200);
    EXPECT_GT(hostCalls.load(), 200);

    // Once everything is taken in, the host's view, the state and the audio thread agree.
    p->serviceAudioThread();
    for (size_t i = 0; i < ZORNA_HOST_PARAMETER_COUNT; ++i)
        EXPECT_EQ(p->hostParameters[i]->byte(), p->state.currentPatch.sections[ZornaHostParameterOffset(i)]) << i;
    p->setMTSESPEnabled(false);
    p.reset();
    EXPECT_EQ(fake.liveClients(), 0);
    EXPECT_EQ(fake.staleCalls(), 0);
}

}  // namespace
