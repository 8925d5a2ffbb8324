// What the processor hands the engine before its blocks (tuning table, voice mode, level,
// polyphony), how the state reaches the audio thread, and MIDI program changes coming back.
#include "processor/processor_support.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using zorna_test::BlockRunner;
using zorna_test::Notifications;

// Index into the patch's sections of the tuning parameter, which the tests write directly: 0
// follows the state's global tuning, 1 to 8 pick slots 0 to 7, and larger values select the
// built-in table.
constexpr size_t kTuningByte = 6;
// Index of the patch's own voice mode. 0 leaves the choice to the MIDI override and the state,
// while 1 and 2 win over both.
constexpr size_t kPolyphonyModeByte = 7;

// Slot k is marked with 100 + k at note 60, so a single table entry tells which slot the engine
// reads. In case {4, 0, 3} parameter 4 means slot 4 - 1 = 3: the entry reads 103 and the name is
// "Slot 3", whatever the global index says.
TEST(EngineSettings, TheTuningTableFollowsThePatchsTuningParameter) {
    struct Case {
        unsigned char parameter;  // 0 global, 1-8 a slot, 9 and above none
        // Counts only when the parameter is 0; case {1, 5, 0} expects slot 0 although the global
        // index is 5.
        uint64_t global;
        int slot;  // expected slot, -1 for the built-in table
    };
    const Case cases[] = {{0, 0, 0}, {0, 5, 5}, {1, 5, 0}, {4, 0, 3}, {8, 2, 7}, {9, 2, -1}, {127, 0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tuning parameter " << (int)c.parameter << ", global " << c.global);
        auto p = std::make_unique<ZornaProcessor>();
        for (size_t k = 0; k < ZORNA_TUNING_SLOTS; ++k) {
            p->tuning(k)->table.semitones[60] = (uint8_t)(100 + k);
            std::snprintf(p->tuning(k)->name, ZORNA_TUNING_NAME_SIZE, "Slot %zu", k);
        }
        p->state.globalTuningIndex = c.global;
        p->state.currentPatch.sections[kTuningByte] = c.parameter;
        // The lines above write the state in place, and the audio side does not see such writes
        // until they are published.
        p->publishState();
        BlockRunner host(*p, 48000.0, 64);
        host.run(0);  // a block without frames still sets the engine up
        ASSERT_NE(p->synth.tuning_table, nullptr);
        if (c.slot >= 0) {
            EXPECT_EQ(p->synth.tuning_table->semitones[60], 100 + c.slot);
            EXPECT_EQ(p->currentTuningIndex, (uint64_t)c.slot);
            ASSERT_NE(p->currentTuningName, nullptr);
            EXPECT_EQ(std::string(p->currentTuningName), "Slot " + std::to_string(c.slot));
        } else {
            EXPECT_EQ(p->synth.tuning_table, &ZornaProcessor::identityTuningTable);
            // 8 is one past the last slot index and stands for no slot. The name is null along
            // with it, so code that shows the name has to check first.
            EXPECT_EQ(p->currentTuningIndex, 8u);
            EXPECT_EQ(p->currentTuningName, nullptr);
        }
    }
}

// The sources are applied in the order of the test's name, and a later one wins. A patch mode of 1
// or 2 decides alone: {1, true, 2, false, ...} is monophonic although override and state both say
// polyphonic. With patch mode 0 an override of 0 or 1 decides, and with override 2 the state does.
// MPE has no patch level, so there the override comes first and then the state.
TEST(EngineSettings, VoiceModeComesFromMidiThenStateThenPatch) {
    struct Case {
        // 0 forces monophonic, 1 forces polyphonic, 2 means no override.
        uint8_t polyOverride;
        bool statePoly;
        unsigned char patchMode;  // 0 global, 1 polyphonic, 2 monophonic
        bool poly;
        // Same coding as polyOverride: 0 off, 1 on, 2 leaves it to the state.
        uint8_t mpeOverride;
        bool stateMpe;
        bool mpe;
    };
    const Case cases[] = {
        {2, true, 0, true, 2, false, false},  {2, false, 0, false, 2, true, true},
        {1, false, 0, true, 0, true, false},  {0, true, 0, false, 1, false, true},
        {0, true, 1, true, 2, false, false},  {1, true, 2, false, 2, false, false},
        {2, false, 1, true, 2, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "override " << (int)c.polyOverride << ", state " << c.statePoly
                                        << ", patch mode " << (int)c.patchMode);
        auto p = std::make_unique<ZornaProcessor>();
        p->state.polyphonic = c.statePoly;
        p->state.mpe = c.stateMpe;
        p->state.currentPatch.sections[kPolyphonyModeByte] = c.patchMode;
        p->publishState();
        // The overrides live in the processor and not in the state, so they take effect without
        // another publishState().
        p->midiPolyphonicOverride = c.polyOverride;
        p->midiMPEOverride = c.mpeOverride;
        BlockRunner host(*p, 48000.0, 64);
        host.run(0);
        EXPECT_EQ(p->synth.polyphonic, c.poly ? 1 : 0);
        EXPECT_EQ(p->synth.mpe, c.mpe ? 1 : 0);
    }
}

TEST(EngineSettings, LevelPolyphonyAndTempoComeFromTheState) {
    auto p = std::make_unique<ZornaProcessor>();
    BlockRunner host(*p, 44100.0, 256);
    p->state.masterVolume = 255;
    // The setters publish the state themselves, and with it the master volume written in place
    // just before. A volume written after the last setter would have to wait for the timer, as the
    // end of this test shows.
    p->setPolyphony(5);
    p->setInternalClockTempo(90);
    host.run(256);
    // The volume byte maps 0 to 255 onto a level of 0 to 1; this test checks both ends.
    EXPECT_FLOAT_EQ(p->synth.level, 1.0f);
    EXPECT_EQ(p->synth.polyphony, 5u);
    EXPECT_EQ(p->effectiveTempo.load(), 90) << "no host position: the internal tempo";
    EXPECT_EQ(p->clockSource.load(), 1);
    host.run(256);
    EXPECT_EQ(p->synth.tempo, 90u) << "the engine gets the tempo of the previous block";
    p->state.masterVolume = 0;
    p->serviceAudioThread();  // state written in place is published by the timer
    host.run(256);
    EXPECT_FLOAT_EQ(p->synth.level, 0.0f);
}

// A play head whose answers the test sets.
struct TestPlayHead : juce::AudioPlayHead {
    bool valid = true;
    juce::AudioPlayHead::PositionInfo info;
    juce::Optional<PositionInfo> getPosition() const override {
        // An empty Optional means the host gives no position at all. That differs from a
        // PositionInfo whose fields are unset, which still counts as a valid position.
        if (!valid) return {};
        return info;
    }
};

// Walks one processor through a series of play head answers, so each step starts from the clock
// left by the step before. The order of the steps matters, above all for the checks on which
// messages are sent.
TEST(HostClock, TempoAndTransportComeFromThePlayHeadUnlessForcedInternal) {
    auto p = std::make_unique<ZornaProcessor>();
    TestPlayHead head;
    p->setPlayHead(&head);
    BlockRunner host(*p, 48000.0, 480);
    Notifications seen(*p);

    head.info.setBpm(133.7);
    head.info.setIsPlaying(false);
    host.run(480);
    // Blocks only record a clock change; the message goes out when the message side services the
    // audio thread. Calling this by hand spares the test from waiting for the timer.
    p->serviceAudioThread();
    // The fraction of the host's tempo is cut off, not rounded: 133.7 becomes 133.
    EXPECT_EQ(p->effectiveTempo.load(), 133);
    EXPECT_EQ(p->clockSource.load(), 1);
    EXPECT_TRUE(p->hostPositionValid.load());
    EXPECT_TRUE(p->isCurrentClockTempoSetByHost());
    EXPECT_NE(seen.take() & zorna_test::kClock, 0u);

    head.info.setIsPlaying(true);
    head.info.setPpqPosition(4.0);
    host.run(480);
    host.run(480);
    p->serviceAudioThread();
    EXPECT_EQ(p->clockSource.load(), 3);
    // take() also clears what was collected, so the next check sees new messages only. Comparing
    // for equality rules out any other kind of message as well.
    EXPECT_EQ(seen.take(), (unsigned)zorna_test::kClock) << "one clock change message";
    host.run(480);
    p->serviceAudioThread();
    EXPECT_EQ(seen.take(), 0u) << "nothing changed";

    head.info.setBpm(0.0);  // no usable tempo: the internal one
    host.run(480);
    EXPECT_EQ(p->effectiveTempo.load(), 120);
    EXPECT_FALSE(p->isCurrentClockTempoSetByHost()) << "a position without a tempo leaves the internal one";

    // A play head that tells only the time, as the standalone program's player does.
    head.info = juce::AudioPlayHead::PositionInfo();
    head.info.setTimeInSamples(4800);
    host.run(480);
    p->serviceAudioThread();
    EXPECT_TRUE(p->hostPositionValid.load());
    EXPECT_EQ(p->effectiveTempo.load(), 120);
    EXPECT_FALSE(p->isCurrentClockTempoSetByHost());

    p->forceInternalClock(true);
    // 140 differs from the internal 120, so the effective tempo shows which of the two clocks was
    // used.
    head.info.setBpm(140.0);
    host.run(480);
    EXPECT_EQ(p->effectiveTempo.load(), 120);
    EXPECT_EQ(p->clockSource.load(), 1);
    EXPECT_FALSE(p->isCurrentClockTempoSetByHost());

    head.valid = false;
    host.run(480);
    EXPECT_FALSE(p->hostPositionValid.load());
    // The play head is a local declared after the processor and is destroyed before it, so it is
    // detached here to leave no dangling pointer behind.
    p->setPlayHead(nullptr);
}

TEST(HostClock, StoppingTheTransportSilencesTheKeyboard) {
    auto p = std::make_unique<ZornaProcessor>();
    TestPlayHead head;
    p->setPlayHead(&head);
    BlockRunner host(*p, 48000.0, 256);
    head.info.setIsPlaying(true);
    // This block makes the transport count as playing. Without it the later block would see no
    // change from playing to stopped, and that change is what releases the keys.
    host.run(256);
    p->keyboardState.noteOn(1, 64, 0.8f);
    // The key has to survive a block while the transport runs; otherwise its release further down
    // would prove nothing.
    host.run(256);
    EXPECT_TRUE(p->keyboardState.isNoteOn(1, 64));
    head.info.setIsPlaying(false);
    host.run(256);
    EXPECT_FALSE(p->keyboardState.isNoteOn(1, 64));
    p->setPlayHead(nullptr);
}

TEST(OnScreenKeyboard, LearnsTheHostsNotesAndPlaysItsOwnBesideLongSystemExclusiveMessages) {
    auto p = std::make_unique<ZornaProcessor>();
    // The default state is monophonic, where the two notes expected below could not sound side by
    // side.
    p->setPolyphonic(true);
    BlockRunner host(*p, 48000.0, 480);
    host.run(480);
    // A block with a host note, a system-exclusive message longer than any short message, and
    // a key pressed on the on-screen keyboard.
    std::vector<unsigned char> sysex = {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 60, 61, 0x00, 0x00, 0xF7};
    host.midi.addEvent(juce::MidiMessage::noteOn(1, 50, (juce::uint8)90), 10);
    host.midi.addEvent(sysex.data(), (int)sysex.size(), 20);
    // This key goes in through the keyboard state and not through the host's MIDI buffer, so the
    // processor has to merge the two sources itself.
    p->keyboardState.noteOn(1, 57, 0.8f);
    host.run(480);
    host.run(480);
    EXPECT_TRUE(p->keyboardState.isNoteOn(1, 50)) << "the host's note";
    std::vector<int> playing;
    for (size_t v = 0; v < SYNTH_POLY_VOICES; ++v)
        if (p->synth.voice_note(v) != SYNTH_VOICE_FREE) playing.push_back(p->synth.voice_note(v));
    // Which voice takes which note does not matter here, so the notes are sorted before they are
    // compared.
    std::sort(playing.begin(), playing.end());
    EXPECT_EQ(playing, (std::vector<int>{50, 57})) << "the engine plays both";
    p->serviceAudioThread();
    // The entry for note 60 starts out as 60, so 61 can only come from the message. The tuning
    // slot belongs to the state, which is why it is read after the message side has been serviced.
    EXPECT_EQ(p->tuning(0)->table.semitones[60], 61) << "the long message reached the engine";
}

TEST(StateToAudio, EditsOfTheStateReachTheEngineThroughTheTimer) {
    auto p = std::make_unique<ZornaProcessor>();
    BlockRunner host(*p, 48000.0, 128);
    host.run(128);
    EXPECT_EQ(p->synth.polyphonic, p->state.polyphonic ? 1 : 0);
    // The editor writes the state in place; the timer notices and publishes it.
    p->state.polyphonic = !p->state.polyphonic;
    // JUCE timers call back on the message thread, which this test occupies, so the edit cannot
    // have been published by the time this block runs.
    host.run(128);
    EXPECT_NE(p->synth.polyphonic, p->state.polyphonic ? 1 : 0) << "not yet published";
    // The timer runs every 10 ms; give it up to a second on a busy machine.
    for (int i = 0; i < 50 && p->synth.polyphonic != (p->state.polyphonic ? 1 : 0); ++i) {
        // Each round gives the timer 20 ms to fire and then runs a block, because the engine takes
        // a published state at a block. The loop ends as soon as the engine has followed.
        zorna_test::settle(20);
        host.run(128);
    }
    EXPECT_EQ(p->synth.polyphonic, p->state.polyphonic ? 1 : 0);
}

TEST(MidiProgramChange, SwitchesThePatchAtOnceAndEntersTheStateWithAnUndoStep) {
    auto p = std::make_unique<ZornaProcessor>();
    // Bank patch 5 plays tuning slot 3; the current patch plays the built-in table.
    p->state.bank[5].sections[kTuningByte] = 4;
    p->tuning(3)->table.semitones[60] = 99;
    // 9 selects the built-in table, so the switch to bank patch 5 shows as a change of table
    // without listening to the sound.
    p->state.currentPatch.sections[kTuningByte] = 9;
    p->publishState();
    BlockRunner host(*p, 48000.0, 480);
    host.run(480);
    EXPECT_EQ(p->synth.tuning_table, &ZornaProcessor::identityTuningTable);
    p->serviceAudioThread();  // the first block's clock change message
    // Messages still on their way must arrive before Notifications is created, or the exact
    // comparison further down would count them.
    zorna_test::settle();

    Notifications seen(*p);
    const uint64_t steps = p->undoHistory.position;
    host.midi.addEvent(juce::MidiMessage::programChange(1, 5), 100);
    host.run(480);
    // The audio thread plays bank patch 5 from the engine block after the message...
    EXPECT_EQ(p->synth.tuning_table->semitones[60], 99);
    // ...and the state follows on the message thread.
    EXPECT_EQ(p->state.bankIndex, 0u);
    // Here the request from the audio thread enters the state: the bank index moves to 5, the bank
    // patch is copied over the current one, and one undo step is recorded. Until then state and
    // sound differ on purpose.
    p->serviceAudioThread();
    EXPECT_EQ(p->state.bankIndex, 5u);
    EXPECT_EQ(std::memcmp(&p->state.currentPatch, &p->state.bank[5], sizeof(patch_t)), 0);
    EXPECT_EQ(p->undoHistory.position, steps + 1);
    EXPECT_EQ(seen.take(), (unsigned)zorna_test::kCurrentPatch);
    host.run(480);
    EXPECT_EQ(p->synth.tuning_table->semitones[60], 99);

    // Undo takes the state back, and the audio thread with it.
    p->undo();
    // No publishState() is needed before this block, since undo() hands the restored state to the
    // audio side itself.
    host.run(480);
    EXPECT_EQ(p->state.bankIndex, 0u);
    EXPECT_EQ(p->synth.tuning_table, &ZornaProcessor::identityTuningTable);
}

// The audio thread switches patches ahead of the state, so a view published in between still
// carries the old patch. Taking that view whole would switch the sound back for a moment. The
// patch must be held until the state has caught up, while the other settings are taken at once.
TEST(MidiProgramChange, AViewBuiltBeforeTheRequestDoesNotTakeItBack) {
    auto p = std::make_unique<ZornaProcessor>();
    // Value 2 means slot 1, the slot marked with 77 on the next line.
    p->state.bank[7].sections[kTuningByte] = 2;
    p->tuning(1)->table.semitones[60] = 77;
    p->state.currentPatch.sections[kTuningByte] = 9;
    p->publishState();
    BlockRunner host(*p, 48000.0, 480);
    host.run(480);
    host.midi.addEvent(juce::MidiMessage::programChange(1, 7), 0);
    host.run(480);
    ASSERT_EQ(p->synth.tuning_table->semitones[60], 77);
    // An edit on the message side publishes a view before the program change was applied
    // there (the editor writes in place, then publishes).
    p->state.masterVolume = 100;
    p->state.mpe = true;
    // The state still has bank index 0 and a current patch with the built-in table, so this view
    // contradicts what the engine is playing.
    p->publishState();
    host.run(480);
    EXPECT_EQ(p->synth.tuning_table->semitones[60], 77) << "still bank patch 7";
    EXPECT_EQ(p->synth.mpe, 1) << "the other settings of the view are taken";
    p->serviceAudioThread();
    // By now the state holds bank patch 7 too, so the engine may follow the view again and the
    // table must stay the same.
    host.run(480);
    EXPECT_EQ(p->state.bankIndex, 7u);
    EXPECT_EQ(p->synth.tuning_table->semitones[60], 77);
}

TEST(ProcessBlock, LeavesTheHostBufferEmptyAndIsSilentBeforePrepare) {
    auto p = std::make_unique<ZornaProcessor>();
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    // The buffer comes in with sound in it, so silence has to be written and not just left alone.
    buffer.setSample(0, 3, 0.5f);
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)90), 5);
    p->processBlock(buffer, midi);  // not prepared
    EXPECT_TRUE(zorna_test::all_zero_buffer(buffer));
    EXPECT_TRUE(midi.isEmpty());

    p->prepareToPlay(48000.0, 64);
    // The call before emptied the MIDI buffer, so the note is added again to check the prepared
    // case.
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)90), 5);
    buffer.setSample(1, 10, 0.7f);
    p->processBlock(buffer, midi);
    EXPECT_TRUE(midi.isEmpty());
    EXPECT_TRUE(zorna_test::all_zero_buffer(buffer)) << "the first 250 ms are silent";
    EXPECT_EQ(p->synth.standalone, 0) << "not the standalone program";

    // A host block longer than announced is rendered in parts.
    juce::AudioBuffer<float> longer(2, 1000);
    p->processBlock(longer, midi);
    EXPECT_TRUE(zorna_test::all_finite_buffer(longer));
    p->releaseResources();
    // After releaseResources() the processor is back to its behaviour before prepareToPlay(): it
    // accepts the block and writes silence.
    p->processBlock(buffer, midi);
    EXPECT_TRUE(zorna_test::all_zero_buffer(buffer));
}

// The output decides: mono or stereo is accepted, a disabled or wider one is refused. The input
// may be disabled, since the instrument can play without one.
TEST(ProcessBlock, BusLayoutsNeedAMonoOrStereoOutput) {
    auto p = std::make_unique<ZornaProcessor>();
    using Set = juce::AudioChannelSet;
    struct Case {
        Set in, out;
        bool supported;
    };
    const Case cases[] = {{Set::stereo(), Set::stereo(), true},     {Set::disabled(), Set::stereo(), true},
                          {Set::mono(), Set::mono(), true},         {Set::stereo(), Set::create5point1(), false},
                          {Set::stereo(), Set::disabled(), false}};
    for (const auto& c : cases) {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p->checkBusesLayoutSupported(layout), c.supported) << c.in.getDescription() << " -> "
                                                                      << c.out.getDescription();
    }
    // A layout with no output bus at all, unlike the disabled bus in the table, must be refused
    // without reading a missing entry.
    juce::AudioProcessor::BusesLayout none;
    none.inputBuses.add(Set::stereo());
    EXPECT_FALSE(p->checkBusesLayoutSupported(none));
}

}  // namespace
