// processBlock allocates nothing once prepareToPlay has run: every allocation on the thread
// that is being watched is counted. Sanitizer builds bring their own allocator, so the count
// is taken in the plain build only.
#include "processor/processor_support.h"

#ifndef ZORNA_SANITIZED

#include "support/allocation_counter.h"

#include <cstdlib>
#include <sys/resource.h>
#include <vector>

namespace {

struct PlayingHead : juce::AudioPlayHead {
    juce::Optional<PositionInfo> getPosition() const override {
        PositionInfo info;
        info.setBpm(128.0);
        info.setIsPlaying(true);
        info.setPpqPosition(2.5);
        return info;
    }
};

void* volatile kept = nullptr;

TEST(Allocations, TheCounterSeesAllocations) {
    allocation_counter::reset();
    allocation_counter::watch(true);
    kept = std::malloc(100);
    auto* q = new int[10];
    kept = std::realloc(kept, 5000);
    allocation_counter::watch(false);
    delete[] q;
    std::free(kept);
    EXPECT_EQ(allocation_counter::count(), 3u);
}

// A single-note tuning change of two notes and a tuning bulk dump that retunes note 60.
const std::vector<unsigned char> noteChange = {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x01, 0x02, 60, 61, 0x10, 0x00,
                                               62, 61, 0x00, 0x00, 0xF7};
std::vector<unsigned char> bulk_dump() {
    std::vector<unsigned char> m = {0xF0, 0x7E, 0x7F, 0x08, 0x01, 0x02};
    for (int i = 0; i < 16; ++i) m.push_back(i < 4 ? (unsigned char)"Dump"[i] : 0);
    for (int n = 0; n < 128; ++n) {
        if (n == 60) m.insert(m.end(), {59, 0x20, 0x00});
        else m.insert(m.end(), {127, 127, 127});
    }
    m.insert(m.end(), {0x00, 0xF7});
    return m;
}
const std::vector<unsigned char> bulkDump = bulk_dump();

TEST(Allocations, NoneInProcessBlockAfterPrepareToPlay) {
    struct Case {
        double rate;
        int block;
    };
    const Case cases[] = {{44100.0, 512}, {48000.0, 480}, {96000.0, 64}, {8000.0, 1024}, {22050.0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block);
        auto p = std::make_unique<ZornaProcessor>();
        p->useMTSRuntime(zorna_mts_runtime::load(ZORNA_FAKE_MTS_LIBRARY));
        PlayingHead head;
        p->setPlayHead(&head);
        juce::AudioBuffer<float> buffer(2, c.block * 3);
        juce::MidiBuffer midi;
        midi.ensureSize(16384);
        p->prepareToPlay(c.rate, c.block);

        const int sizes[] = {c.block, 0, c.block / 2, c.block * 3, 1, c.block};
        allocation_counter::reset();
        for (int k = 0; k < 400; ++k) {
            const int n = sizes[k % 6];
            buffer.setSize(2, n, false, false, true);
            if (n > 0) {
                midi.addEvent(juce::MidiMessage::noteOn(1, 60 + k % 12, (juce::uint8)100), 0);
                midi.addEvent(juce::MidiMessage::noteOff(1, 60 + (k + 6) % 12), n - 1);
            }
            if (k % 50 == 10) midi.addEvent(juce::MidiMessage::programChange(1, k % 128), 0);
            // The messages that change the state: mono and poly, the MPE configuration, a
            // single-note tuning change and a tuning bulk dump.
            if (k % 50 == 20) midi.addEvent(juce::MidiMessage::controllerEvent(1, k % 100 < 50 ? 126 : 127, 0), 0);
            if (k % 50 == 30) {
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 101, 0), 0);
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 100, 6), 0);
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 6, k % 100 < 50 ? 15 : 0), 0);
            }
            if (k % 50 == 35) midi.addEvent(noteChange.data(), (int)noteChange.size(), 0);
            if (k % 50 == 40) midi.addEvent(bulkDump.data(), (int)bulkDump.size(), 0);
            if (k % 30 == 5) p->keyboardState.noteOn(1, 72, 0.5f);
            if (k % 30 == 20) p->keyboardState.noteOff(1, 72, 0.0f);
            if (k % 40 == 0) {
                p->state.masterVolume = (unsigned char)(k % 256);
                p->publishState();
            }
            if (k % 100 == 50) p->setMTSESPEnabled(k % 200 == 50);
            allocation_counter::watch(true);
            // The host's automation arrives on the audio thread just before the block.
            p->hostParameters[k % ZORNA_HOST_PARAMETER_COUNT]->setValue((float)(k % 11) / 10.0f);
            p->processBlock(buffer, midi);
            allocation_counter::watch(false);
            if (k % 25 == 0) p->serviceAudioThread();
        }
        EXPECT_EQ(allocation_counter::count(), 0u);
        p->setPlayHead(nullptr);
    }
}

// Every page of an instance that the audio thread touches is in memory before its first
// block: from its first processBlock on, blocks with notes of every voice, at 48 kHz and
// through the converters, take no page fault on the thread that runs them. Another instance
// plays first, so that the thread's stack and the program's code and table pages are in.
// (The undo ring's pages stay the operating system's until the message side keeps a state.)
// A busy machine may take back or move a page that is not the instance's own (a shared
// library's code, say) and fault it in again; a page of the instance left untouched faults on
// every fresh instance. So each try plays a fresh instance while the earlier ones stay alive
// (no try reuses another's memory), and one clean try of three is the pass.
TEST(Allocations, NoPageFaultInProcessBlockAfterPrepareToPlay) {
    struct Faults {
        long minor = 0, major = 0;
    };
    auto play = [](ZornaProcessor& p, int blocks) {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize(16384);
        struct rusage before {};
        getrusage(RUSAGE_THREAD, &before);
        for (int k = 0; k < blocks; ++k) {
            if (k % 40 == 5)
                for (int v = 0; v < 16; ++v) midi.addEvent(juce::MidiMessage::noteOn(1, 36 + 3 * v, (juce::uint8)100), 0);
            if (k % 40 == 35)
                for (int v = 0; v < 16; ++v) midi.addEvent(juce::MidiMessage::noteOff(1, 36 + 3 * v), 0);
            buffer.clear();
            if (k % 3 == 0) buffer.setSample(0, k % 256, 0.25f);  // some input too
            p.processBlock(buffer, midi);
        }
        struct rusage after {};
        getrusage(RUSAGE_THREAD, &after);
        return Faults{after.ru_minflt - before.ru_minflt, after.ru_majflt - before.ru_majflt};
    };
    auto fresh = [](double rate) {
        auto p = std::make_unique<ZornaProcessor>();
        p->setPolyphonic(true);
        p->prepareToPlay(rate, 256);
        return p;
    };
    const double rates[] = {48000.0, 44100.0};
    for (double rate : rates) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        auto first = fresh(rate);
        play(*first, 100);
        std::vector<std::unique_ptr<ZornaProcessor>> tries;
        Faults last;
        bool clean = false;
        for (int t = 0; t < 3 && !clean; ++t) {
            tries.push_back(fresh(rate));
            last = play(*tries.back(), 600);
            clean = last.minor == 0 && last.major == 0;
        }
        EXPECT_TRUE(clean) << "the last of three fresh instances took " << last.minor << " minor and "
                           << last.major << " major page faults";
    }
}

}  // namespace

#endif  // ZORNA_SANITIZED
