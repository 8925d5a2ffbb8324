// External tuning: the client layer with and without a run-time library, switching it on and
// off in the processor, the detune the engine is given, and a source's retuning heard in the
// voice. The run-time is a fake one the tests build (tests/mts_fake).
#include "processor/processor_support.h"

#include "patch/zorna_state_xml.h"
#include "support/fake_mts.h"
#include "support/signal_analysis.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

using zorna_test::Notifications;

const zorna_mts_runtime& fake_runtime() { return zorna_mts_runtime::load(ZORNA_FAKE_MTS_LIBRARY); }

std::unique_ptr<ZornaProcessor> make_processor() {
    auto p = std::make_unique<ZornaProcessor>();
    p->useMTSRuntime(fake_runtime());
    zorna_test::settle(0);
    return p;
}

TEST(MtsClient, RegistersAndReportsNoSourceWithoutARunTime) {
    struct Case {
        const char* what;
        const char* path;
    };
    const Case cases[] = {
        {"no library at the path", "/nonexistent/folder/libMTS.so"},
        {"a library without the entry points", ZORNA_FAKE_MTS_EMPTY_LIBRARY},
        {"a name the loader would look for along the search paths", "libc.so.6"},
        {"no path", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const zorna_mts_runtime& runtime = zorna_mts_runtime::load(c.path);
        EXPECT_EQ(runtime.registerClient, nullptr);
        EXPECT_EQ(runtime.retuning, nullptr);
        MTSClient* client = MTS_RegisterClient(runtime);
        ASSERT_NE(client, nullptr);
        EXPECT_FALSE(MTS_HasMaster(client));
        EXPECT_EQ(MTS_RetuningInSemitones(client, 60, 0), 0.0);
        MTS_DeregisterClient(client);
    }
    EXPECT_TRUE(zorna_mts_runtime::load(ZORNA_FAKE_MTS_EMPTY_LIBRARY).isLoaded());
    EXPECT_FALSE(zorna_mts_runtime::load("libc.so.6").isLoaded()) << "only absolute paths are loaded";
    EXPECT_EQ(&zorna_mts_runtime::load(ZORNA_FAKE_MTS_LIBRARY), &fake_runtime()) << "bound once per path";
    EXPECT_FALSE(MTS_HasMaster(nullptr));
    EXPECT_EQ(MTS_RetuningInSemitones(nullptr, 60, 0), 0.0);
    MTS_DeregisterClient(nullptr);
    // The installed run-time is wherever Linux installs it, or none: a client works either way.
    MTSClient* installed = MTS_RegisterClient();
    ASSERT_NE(installed, nullptr);
    MTS_DeregisterClient(installed);
}

TEST(MtsClient, CallsTheRunTimesEntryPointsWithItsOwnToken) {
    FakeMts fake;
    ASSERT_TRUE(fake.bind());
    MTSClient* a = MTS_RegisterClient(fake_runtime());
    MTSClient* b = MTS_RegisterClient(fake_runtime());
    EXPECT_EQ(fake.liveClients(), 2);
    EXPECT_FALSE(MTS_HasMaster(a));
    fake.setMaster(true);
    fake.setRetuning(61, -0.25);
    EXPECT_TRUE(MTS_HasMaster(a));
    EXPECT_EQ(MTS_RetuningInSemitones(b, 61, 0), -0.25);
    EXPECT_EQ(MTS_RetuningInSemitones(b, 62, 0), 0.0);
    MTS_DeregisterClient(a);
    EXPECT_EQ(fake.liveClients(), 1);
    EXPECT_TRUE(MTS_HasMaster(b));
    MTS_DeregisterClient(b);
    EXPECT_EQ(fake.liveClients(), 0);
    EXPECT_EQ(fake.staleCalls(), 0);
}

TEST(ExternalTuning, SwitchingOnRegistersAFreshClientAndOffDropsIt) {
    FakeMts fake;
    ASSERT_TRUE(fake.bind());
    auto p = make_processor();
    auto listening = std::make_unique<Notifications>(*p);
    Notifications& seen = *listening;

    p->setMTSESPEnabled(false);  // nothing to drop: only the flag is written
    EXPECT_FALSE(p->state.mtsESPClient);
    EXPECT_EQ(seen.take(), 0u);

    p->setMTSESPEnabled(true);
    EXPECT_TRUE(p->isMTSESPEnabled());
    EXPECT_TRUE(p->state.mtsESPClient);
    EXPECT_FALSE(p->isMTSESPConnected());
    EXPECT_EQ(fake.liveClients(), 1);
    EXPECT_EQ(seen.take(), (unsigned)zorna_test::kTuning);
    fake.setMaster(true);
    EXPECT_TRUE(p->isMTSESPConnected());

    p->setMTSESPEnabled(true);
    EXPECT_EQ(fake.registrations(), 2) << "a fresh client";
    EXPECT_EQ(fake.liveClients(), 1) << "in place of the old one";
    EXPECT_EQ(seen.take(), (unsigned)zorna_test::kTuning);

    p->setMTSESPEnabled(false);
    EXPECT_FALSE(p->isMTSESPEnabled());
    EXPECT_FALSE(p->isMTSESPConnected());
    EXPECT_FALSE(p->state.mtsESPClient);
    EXPECT_EQ(fake.liveClients(), 0) << "no block runs: freed at once";
    EXPECT_EQ(seen.take(), (unsigned)zorna_test::kTuning);
    EXPECT_EQ(p->undoHistory.position, 0u);

    // Undo does not touch the registration; destroying the processor drops its client.
    p->setMTSESPEnabled(true);
    p->setInternalClockTempo(90);
    p->undo();
    EXPECT_TRUE(p->isMTSESPEnabled());
    listening.reset();
    p.reset();
    EXPECT_EQ(fake.liveClients(), 0);
    EXPECT_EQ(fake.staleCalls(), 0);
}

TEST(ExternalTuning, ARestoredStateRegistersOrDropsByItsFlag) {
    FakeMts fake;
    ASSERT_TRUE(fake.bind());
    auto p = make_processor();
    auto block_with_flag = [&](bool flag) {
        ZornaState_t s = p->state;
        s.mtsESPClient = flag;
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(*ZornaXMLCreate(s), block);
        return block;
    };
    const auto on = block_with_flag(true), off = block_with_flag(false);
    p->setStateInformation(on.getData(), (int)on.getSize());
    EXPECT_TRUE(p->isMTSESPEnabled());
    p->setStateInformation(on.getData(), (int)on.getSize());
    EXPECT_EQ(fake.registrations(), 2) << "a set flag registers a fresh client";
    EXPECT_EQ(fake.liveClients(), 1);
    p->setStateInformation(off.getData(), (int)off.getSize());
    EXPECT_FALSE(p->isMTSESPEnabled());
    EXPECT_EQ(fake.liveClients(), 0);
}

TEST(ExternalTuning, TheDetuneIsTheSourcesRetuningInHundredthsOfASemitone) {
    FakeMts fake;
    ASSERT_TRUE(fake.bind());
    auto p = make_processor();
    zorna_test::BlockRunner host(*p, 48000.0, 64);
    fake.setMaster(true);
    host.run(64);
    EXPECT_EQ(p->synth.external_tuner, nullptr);
    EXPECT_EQ(p->ZornaExternalTunerDetuned(60), 0) << "no client";

    p->setMTSESPEnabled(true);
    host.run(64);  // the audio thread takes the client with its next block
    EXPECT_EQ(p->synth.external_tuner, static_cast<const ZornaExternalTuner*>(p.get()));
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double semitones;
        short detune;
    };
    const Case cases[] = {{0.126, 12},   {-0.5, -50},      {1.0, 100},         {-0.009, 0},
                          {2.5, 250},    {1e9, 32767},     {-1e9, -32768},     {inf, 32767},
                          {-inf, -32768}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.semitones);
        fake.setRetuning(69, c.semitones);
        EXPECT_EQ(p->ZornaExternalTunerDetuned(69), c.detune);
    }
    fake.setMaster(false);
    EXPECT_EQ(p->ZornaExternalTunerDetuned(69), 0) << "what the client reports without a source";

    p->setMTSESPEnabled(false);
    host.run(64);
    EXPECT_EQ(p->synth.external_tuner, nullptr);
    EXPECT_EQ(p->ZornaExternalTunerDetuned(69), 0);
}

// Fundamental of note 69 after the fade-in, at 48 kHz.
double played_pitch(ZornaProcessor& p) {
    p.prepareToPlay(48000.0, 480);
    juce::AudioBuffer<float> buffer(2, 480);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)100), 0);
    std::vector<float> left;
    for (int k = 0; k < 150; ++k) {
        buffer.clear();
        p.processBlock(buffer, midi);
        left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 480);
    }
    const size_t from = 48000 * 6 / 10, n = 48000 / 2;
    EXPECT_GT(zorna_test::rms(left.data() + from, n), 0.01);
    return zorna_test::fundamental(left.data() + from, n, 48000.0);
}

TEST(ExternalTuning, ARetunedNoteSoundsAtTheSourcesPitch) {
    FakeMts fake;
    ASSERT_TRUE(fake.bind());
    auto p = make_processor();
    // The patch plays a tuning slot that moves note 69 a semitone down; the source wins.
    p->tuning(0)->table.semitones[69] = 68;
    p->state.currentPatch.sections[6] = 1;
    p->publishState();
    EXPECT_NEAR(played_pitch(*p), 415.30, 0.5);

    fake.setMaster(true);
    fake.setRetuning(69, 1.0);
    p->setMTSESPEnabled(true);
    EXPECT_NEAR(played_pitch(*p), 466.16, 0.5);
    fake.setRetuning(69, -0.5);
    EXPECT_NEAR(played_pitch(*p), 427.47, 0.5);

    p->setMTSESPEnabled(false);
    EXPECT_NEAR(played_pitch(*p), 415.30, 0.5);
}

// Switching external tuning on and off while another thread renders: the audio thread never
// uses a client after it was deregistered (the fake run-time counts such calls, and the
// sanitizers see a freed client), and every client is gone at the end.
TEST(ExternalTuning, OnAndOffWhileARenderThreadRuns) {
    FakeMts fake;
    ASSERT_TRUE(fake.bind());
    fake.setMaster(true);
    for (int n = 0; n < 128; ++n) fake.setRetuning(n, 0.01 * n);
    auto p = make_processor();
    p->prepareToPlay(48000.0, 128);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 128);
        juce::MidiBuffer midi;
        midi.ensureSize(4096);
        for (int k = 0; !stop.load(); ++k) {
            if (k % 8 == 0) midi.addEvent(juce::MidiMessage::noteOn(1, 40 + k % 40, (juce::uint8)100), 0);
            if (k % 8 == 4) midi.addEvent(juce::MidiMessage::noteOff(1, 40 + (k - 4) % 40), 3);
            buffer.clear();
            p->processBlock(buffer, midi);
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 400; ++i) {
        p->setMTSESPEnabled(i % 3 != 2);
        if (i % 5 == 0) p->serviceAudioThread();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    p->setMTSESPEnabled(false);
    // Every dropped client goes once the audio thread has moved past the block that could
    // hold it. On a loaded machine the render thread may lag; the deadline only matters when
    // it stalls.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fake.liveClients() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        p->serviceAudioThread();
    }
    EXPECT_EQ(fake.liveClients(), 0);
    while (blocks.load() <= 100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.store(true);
    audio.join();
    EXPECT_GT(blocks.load(), 100);
    EXPECT_GT(fake.retuningCalls(), 0) << "the voices asked the source";
    EXPECT_EQ(fake.staleCalls(), 0);
    p.reset();
    EXPECT_EQ(fake.liveClients(), 0);
}

}  // namespace
