// ZornaProcessor: the audio-processor object that the VST3 host and the standalone program
// drive. It owns the persistent state with its undo ring, the voice engine, the sample-rate
// adapter and the on-screen keyboard state.
//
// How the threads share it
// ------------------------
// The message side (the editor, the host's state and program calls, the processor's own
// timer) owns `state` and `undoHistory`: only the message thread reads or writes them. The
// audio thread never touches them; it renders from its own copies, and the two sides meet
// only through three lock-free hand-offs:
//
//  * Message side -> audio thread: after every change of the state the message side builds an
//    audio view (the current patch, the bank, the eight tuning tables, the MIDI mapping and
//    the voice-mode, level, polyphony and clock settings) and publishes it through a triple
//    buffer (`audioViews`). The audio thread takes the newest view before each engine block
//    (48 samples at 48 kHz) and copies the patch, tunings and mapping into its own members,
//    which the engine reads in place. A view also carries a reset serial: the message side
//    bumps it when the voices must fade and be rebuilt (another bank patch selected, the bank
//    replaced or moved), and the audio thread calls the engine's needs_reset() when it sees it
//    change. Writes that bypass the processor's operations (the editor edits the current
//    patch and the mapping in place) are noticed by the timer, which compares the state with
//    the last view it published and publishes again; publishState() makes it immediate.
//
//  * Audio thread -> message side: requests that MIDI carries (program changes; the mono and
//    poly, MPE and tuning messages are to go the same way) take effect on the audio thread's
//    copies at once, so that the sound follows the MIDI stream exactly, and are queued as
//    records in a single-producer ring (`audioRequests`). The message side drains the ring on
//    its timer (every 10 ms) and before each of its own operations, applies each request to
//    `state` with its undo step and change message, and publishes a view that says how many
//    requests it has applied. Until a view has caught up with every request the audio thread
//    has queued, the audio thread keeps its own patch and tunings and takes only the other
//    settings of the view, so a view built before a request cannot undo it. A request that
//    does not fit in the ring is dropped whole (neither side applies it).
//
//  * Audio thread -> editor: the engine publishes the live state of one voice after every
//    block without a lock; the timer reads it into `liveView` and `liveSnapshot`, which the
//    editor reads on the message thread. Clock source, tempo and host-position flag are
//    atomics. Change notifications that arise on the audio thread are set as bits in
//    `pendingNotifications` and sent by the timer on the message thread.
//
// So processBlock takes no lock of its own, allocates nothing and posts no message; the only
// locks on the audio path are the framework's (the on-screen keyboard state).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/synth_poly.h"
#include "engine/zorna_external_tuner.h"
#include "patch/zorna_state.h"
#include "processor/rendering_adapter.h"
#include "processor/zorna_block_loop.h"
#include "processor/zorna_handoff.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

inline constexpr size_t ZORNA_UNDO_SLOTS = 128;

// The undo ring: ring slot k is slots[(k + base) % 128]; slots below `position` hold the
// states that undo steps back to, those from position + 1 to `newest` the redo steps.
struct ZornaUndoHistory {
    ZornaState_t slots[ZORNA_UNDO_SLOTS];
    uint64_t position = 0;
    uint64_t newest = 0;
    uint64_t base = 0;
};

// The settings of the state that the audio thread renders with.
struct ZornaAudioSettings {
    uint64_t globalTuningIndex = 0;
    uint16_t internalClockTempo = 120;
    bool polyphonic = false;
    bool mpe = false;
    bool forceInternalClock = false;
    unsigned char polyphony = 16;
    unsigned char masterVolume = 160;

    bool operator==(const ZornaAudioSettings&) const = default;
};

// What the message side publishes for the audio thread.
struct ZornaAudioView {
    patch_t currentPatch;
    tuning_table_t tunings[ZORNA_TUNING_SLOTS];
    synth_mapping_t mapping;
    ZornaAudioSettings settings;
    uint32_t resetSerial;
    uint32_t requestsApplied;
    patch_t bank[ZORNA_BANK_SIZE];
};

class ZornaProcessor : public juce::AudioProcessor, public ZornaExternalTuner {
public:
    ZornaProcessor();
    ~ZornaProcessor() override;

    // --- State operations (message thread) -------------------------------------------------
    void pushUndo();
    void undo();
    void redo();
    const patch_t* bankPatch(uint64_t i) const;
    ZornaTuning_t* tuning(uint64_t i);
    void commitCurrentPatch();
    void resetCurrentPatch(const patch_t& p);
    void resetBank(const patch_t* patches);
    void resetBank();
    void resetBankToFactory();
    void setPatchIndex(uint64_t i);
    bool setPatchName(uint64_t i, const juce::String& name);
    bool bankMovePatch(uint64_t from, uint64_t to);
    void setPolyphony(uint8_t n);
    void setPolyphonic(bool on);
    void setMPE(bool on);
    void forceInternalClock(bool on);
    void setInternalClockTempo(int bpm);
    bool isCurrentClockTempoSetByHost() const;
    void setGlobalTuningIndex(uint64_t slot);

    // Publishes the state to the audio thread now (after the state was written in place).
    void publishState();
    // What the processor's timer does every 10 ms: applies the audio thread's requests,
    // publishes state written in place, refreshes liveSnapshot and sends the notifications
    // raised on the audio thread.
    void serviceAudioThread();

    // --- juce::AudioProcessor ----------------------------------------------------------------
    const juce::String getName() const override { return "Zorna Q"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool supportsMPE() const override { return true; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    double getTailLengthSeconds() const override { return 0.0; }

    void prepareToPlay(double rate, int blockSize) override;
    void releaseResources() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    // Programs and the saved state come with the host interface; until then the processor
    // offers the framework's single unnamed program and saves nothing.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    // --- ZornaExternalTuner ------------------------------------------------------------------
    // No external tuning source is connected yet.
    short ZornaExternalTunerDetuned(unsigned char) const override { return 0; }

    // --- Members -----------------------------------------------------------------------------
    juce::ChangeBroadcaster currentPatchBroadcaster;
    juce::ChangeBroadcaster bankBroadcaster;
    juce::ChangeBroadcaster voiceModeBroadcaster;
    juce::ChangeBroadcaster tuningBroadcaster;
    juce::ChangeBroadcaster clockBroadcaster;
    juce::ChangeBroadcaster historyBroadcaster;

    ZornaUndoHistory undoHistory;
    ZornaState_t state;

    juce::ApplicationProperties appProperties;
    // The engine's live view of one voice as of the last block, refreshed by the timer on the
    // message thread; its mapping and meter pointers point into liveView.
    patch_snapshot_t liveSnapshot{};
    synth_live_view_t liveView;

private:
    // The MIDI mapping the engine reads while it parses MIDI: the audio thread's copy of the
    // state's mapping (declared before the engine, which keeps a reference to it).
    synth_mapping_t audioMapping{};

public:
    synth_poly synth;
    std::unique_ptr<rendering_adapter> renderingAdapter;
    // Carried MIDI, run time and start-up fade of the playing period.
    zorna_block_loop blockLoop;
    juce::MidiKeyboardState keyboardState;

    // Name of the tuning slot in use (null while the built-in table is in use) and its index
    // (0-7, 8 for the built-in table); message thread.
    const char* currentTuningName = nullptr;
    uint64_t currentTuningIndex = 8;

    // MPE and mono/poly chosen over MIDI: 0 off, 1 on, 2 none (the state's setting applies).
    std::atomic<uint8_t> midiMPEOverride{2};
    std::atomic<uint8_t> midiPolyphonicOverride{2};

    // Written by the audio thread, read by the editor.
    std::atomic<uint16_t> effectiveTempo{120};
    std::atomic<uint8_t> clockSource{0};  // 1 internal, 2 MIDI clock, 3 host transport
    std::atomic<bool> hostPositionValid{false};

    // The built-in tuning table: twelve-tone equal temperament.
    static const tuning_table_t identityTuningTable;

private:
    class ServiceTimer : public juce::Timer {
    public:
        explicit ServiceTimer(ZornaProcessor& owner) : owner_(owner) {}
        void timerCallback() override { owner_.serviceAudioThread(); }

    private:
        ZornaProcessor& owner_;
    };

    enum : uint16_t { kRequestProgramChange = 1 };
    enum : uint32_t { kNotifyClock = 1u << 0 };

    // Message side.
    void drainAudioRequests();
    void applyAudioRequest(uint16_t kind, const unsigned char* payload, size_t size);
    void publishIfChanged();
    void selectTuning();
    void requestVoiceReset() { ++resetSerial_; }

public:
    // Number of times the message side has asked for the voices to fade and be rebuilt.
    uint32_t voiceResetRequests() const { return resetSerial_; }

private:
    uint64_t bankIndexClamped() const { return state.bankIndex < ZORNA_BANK_SIZE ? state.bankIndex : 0; }

    // Audio thread.
    bool acceptAudioView();
    void applyEngineSettings();
    void midiProgramChange(unsigned long long program);
    void renderHostBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, double offsetMs);

    // Message-side hand-off state.
    zorna_triple_buffer<ZornaAudioView> audioViews;
    uint32_t resetSerial_ = 0;
    uint32_t requestsApplied_ = 0;
    // What the last published view held, to notice state written in place.
    patch_t publishedPatch_{};
    tuning_table_t publishedTunings_[ZORNA_TUNING_SLOTS]{};
    synth_mapping_t publishedMapping_{};
    ZornaAudioSettings publishedSettings_{};

    zorna_record_ring<65536> audioRequests;
    std::atomic<uint32_t> pendingNotifications{0};

    // Audio-thread state.
    patch_t audioPatch{};
    tuning_table_t audioTunings[ZORNA_TUNING_SLOTS]{};
    ZornaAudioSettings audioSettings{};
    uint32_t audioResetSerial_ = 0;
    uint32_t audioRequestsSent_ = 0;
    bool audioSettingsChanged_ = true;

    juce::AudioBuffer<float> scratchBuffer;
    juce::MidiBuffer partMidi;  // one part of a host block longer than the prepared size
    int preparedBlockSize = 0;
    float sampleRate = 1.0f;
    bool prevHostPlaying = false;

    ServiceTimer serviceTimer{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZornaProcessor)
};
