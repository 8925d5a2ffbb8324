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
//  * Audio thread -> message side: requests that MIDI carries (program changes, tuning bulk
//    dumps and single-note tuning changes) take effect on the audio thread's copies at once,
//    so that the sound follows the MIDI stream exactly, and are queued as records in a
//    single-producer ring (`audioRequests`). The message side drains the ring on
//    its timer (every 10 ms) and before each of its own operations, applies each request to
//    `state` with its undo step and change message, and publishes a view that says how many
//    requests it has applied. Until a view has caught up with every request the audio thread
//    has queued, the audio thread keeps its own patch and tunings and takes only the other
//    settings of the view, so a view built before a request cannot undo it. A request that
//    does not fit in the ring is dropped whole (neither side applies it).
//
//    The mono/poly and MPE messages only set the atomic overrides `midiPolyphonicOverride`
//    and `midiMPEOverride`, which both sides read.
//
//  * Audio thread -> editor: the engine publishes the live state of one voice after every
//    block without a lock; the timer reads it into `liveView` and `liveSnapshot`, which the
//    editor reads on the message thread. Clock source, tempo and host-position flag are
//    atomics. Change notifications that arise on the audio thread are set as bits in
//    `pendingNotifications` and sent by the timer on the message thread.
//
//  * Host parameters: the 34 automated bytes of the current patch live in lock-free cells
//    (`hostValues`, see zorna_host_values.h) that the host may write from any thread. The
//    audio thread puts written bytes into its patch before each engine block; the message
//    side takes them into `state` when it drains the audio thread's requests, and the timer
//    tells the editor through `onHostParameterChange`. A write on the message thread itself is
//    taken and told at once. The other way, every change of the current patch that the host
//    did not make itself (edits, program changes by any route, undo, redo, restores, bank
//    resets) is told to the host on the message thread, with the program when it moved; what
//    the host was last told or wrote is kept per parameter, so a host write is never echoed.
//
//  * External tuning: the message side registers and drops the tuning client; the audio
//    thread takes the client that is published in `mtsPublished` once at the start of every
//    processBlock and lends the processor to the engine as its external tuner while it has
//    one. processBlock counts its entries and exits (`audioBlockSeq`), so the message side
//    knows when the audio thread can no longer hold a dropped client: only then is the client
//    deregistered and freed (at once when no block is running, else by the timer).
//
//  * The host's threads: the host calls the state and program operations on a thread of its
//    own; those take the framework's message-manager lock (never taken on the audio thread)
//    and then act as the message side. getCurrentProgram and getProgramName answer other
//    threads from copies the message side publishes (an atomic and a sequence-locked record).
//
// So processBlock takes no lock of its own, allocates nothing and posts no message; the only
// locks on the audio path are the framework's (the on-screen keyboard state).
//
// Each hand-off is implemented, both of its ends, in one source file: zorna_processor.cpp
// lists them.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/synth_poly.h"
#include "engine/synth_seqlock.h"
#include "engine/zorna_external_tuner.h"
#include "patch/zorna_state.h"
#include "processor/kul_audio_parameter.h"
#include "processor/rendering_adapter.h"
#include "processor/zorna_block_loop.h"
#include "processor/zorna_handoff.h"
#include "processor/zorna_mts_client.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

inline constexpr size_t ZORNA_UNDO_SLOTS = 128;

class ZornaProcessor;
// The editor window of a processor (null for a null processor); defined by the editor, which
// the framework's editor machinery owns and deletes. Programs built without the editor window
// (the processor's own tests) define it to give none.
juce::AudioProcessorEditor* ZornaCreateEditor(ZornaProcessor* processor);

// The undo ring's 128 states (some 24 MB), in a block of their own that starts zeroed. The
// block comes from calloc, which for a block this large maps fresh zero pages and writes
// none of them: an instance uses only the pages of the states it keeps, and a new instance
// none. Only the message side touches the ring, so its page faults never land on the audio
// thread.
class ZornaUndoSlots {
public:
    ZornaUndoSlots();
    ZornaState_t& operator[](size_t i) { return slots_.get()[i]; }
    const ZornaState_t& operator[](size_t i) const { return slots_.get()[i]; }

private:
    struct Free {
        void operator()(ZornaState_t* p) const;
    };
    std::unique_ptr<ZornaState_t, Free> slots_;
};

// The undo ring: ring slot k is slots[(k + base) % 128]; slots below `position` hold the
// states that undo steps back to, those from position + 1 to `newest` the redo steps.
struct ZornaUndoHistory {
    ZornaUndoSlots slots;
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

// The names of the 200 programs as the host is shown them: the bank's names, with the current
// patch's name in the current program's place.
struct ZornaProgramNames {
    char names[ZORNA_BANK_SIZE][PATCH_NAME_SIZE];
};

class ZornaProcessor : public juce::AudioProcessor, public ZornaExternalTuner {
public:
    ZornaProcessor();
    ~ZornaProcessor() override;

    // Installed and emptied by the editor; called on the message thread after the host changed
    // one of the host parameters.
    std::function<void(metapatch_param_coords_t)> onHostParameterChange;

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

    // --- Host parameters (message thread) --------------------------------------------------
    // Tells the host which of its parameters an edit of the current patch changed.
    void onCurrentPatchUpdate(const patch_update_t& update);
    // A drag of one parameter, told to the host as one gesture; coordinates that are not a
    // host parameter are ignored.
    void beginContinuousGesture(metapatch_param_coords_t coords);
    void updateContinuousGesture(metapatch_param_coords_t coords, uint8_t value);
    void endContinuousGesture(metapatch_param_coords_t coords);

    // --- External tuning (message thread) ---------------------------------------------------
    void setMTSESPEnabled(bool on);
    bool isMTSESPEnabled() const { return mtsClient != nullptr; }
    bool isMTSESPConnected() const { return mtsClient != nullptr && MTS_HasMaster(mtsClient); }
    // The run-time that later registrations use in place of the installed one (tests).
    void useMTSRuntime(const zorna_mts_runtime& runtime) { mtsRuntime_ = &runtime; }

    // --- Settings file ------------------------------------------------------------------------
    void initSettings();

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
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return ZornaCreateEditor(this); }
    double getTailLengthSeconds() const override { return 0.0; }

    void prepareToPlay(double rate, int blockSize) override;
    void releaseResources() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    // Programs: the 200 bank patches. Any thread.
    int getNumPrograms() override { return (int)ZORNA_BANK_SIZE; }
    int getCurrentProgram() override;
    // Ignored for an index outside the bank, the current index, or within 1000 ms after a
    // restored state (hosts select a program right after restoring, which would replace the
    // restored current patch with its bank slot).
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& name) override;

    // The saved state: the XML state document wrapped by the framework. Any thread but the
    // audio thread.
    void getStateInformation(juce::MemoryBlock& destData) override;
    // A block without a state document, or whose text is not valid UTF-8 of the length it
    // states or nests deeper than ZORNA_XML_MAX_DEPTH, leaves the state as it was.
    void setStateInformation(const void* data, int sizeInBytes) override;

    // --- ZornaExternalTuner ------------------------------------------------------------------
    // Audio thread: the tuning source's retuning of the note in hundredths of a semitone.
    short ZornaExternalTunerDetuned(unsigned char note) const override;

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
    // Message thread: an editor opening and closing. The engine runs its meters and publishes
    // its live view only while at least one editor is open; nobody else looks at them.
    void editorOpened();
    void editorClosed();

private:
    // The MIDI mapping the engine reads while it parses MIDI: the audio thread's copy of the
    // state's mapping (declared before the engine, which keeps a reference to it).
    synth_mapping_t audioMapping{};
    int editorsOpen_ = 0;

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
    // Whether the last block took its tempo from the host's position.
    std::atomic<bool> hostTempoInUse{false};

    // The built-in tuning table: twelve-tone equal temperament.
    static const tuning_table_t identityTuningTable;

    // The host parameters in host order (owned by the juce::AudioProcessor base), the bytes
    // they stand for, and per parameter whether the editor is being told of a host change
    // and whether the editor holds a gesture open.
    ZornaHostValues hostValues;
    KULAudioParameter* hostParameters[ZORNA_HOST_PARAMETER_COUNT]{};
    bool hostIsChanging[ZORNA_HOST_PARAMETER_COUNT]{};
    bool gestureOpen[ZORNA_HOST_PARAMETER_COUNT]{};
    KULAudioParameter::Notifier hostParameterNotifier;

    // Wall clock of the last save (construction until the first save) and the millisecond
    // counter at the last restore.
    int64_t lastSaveTimeMs = 0;
    uint32_t lastStateRestoreMs = 0;

    // The registered tuning client (message side), null while external tuning is off.
    MTSClient* mtsClient = nullptr;

private:
    class ServiceTimer : public juce::Timer {
    public:
        explicit ServiceTimer(ZornaProcessor& owner) : owner_(owner) {}
        void timerCallback() override { owner_.serviceAudioThread(); }

    private:
        ZornaProcessor& owner_;
    };

    enum : uint16_t { kRequestProgramChange = 1, kRequestTuningDump = 2, kRequestTuningNotes = 3 };
    enum : uint32_t { kNotifyClock = 1u << 0, kNotifyVoiceMode = 1u << 1 };

    // Message side.
    void drainAudioRequests();
    void applyAudioRequest(uint16_t kind, const unsigned char* payload, size_t size);
    void publishIfChanged();
    void selectTuning();
    void requestVoiceReset() { ++resetSerial_; }
    // Takes the host's writes into the state and brings the host's view to the state.
    void absorbHostWrites();
    // Tells the editor of the host's changes taken so far.
    void deliverHostParameterChanges();
    // Message thread only (elsewhere it waits for the timer): tells the host of every
    // parameter whose byte differs from what the host last saw, and of the current program
    // when it differs from the one the host last saw.
    void syncHostView();
    void tellHost(size_t index);
    void publishProgramNames();
    // External tuning: takes the client away from the audio thread and frees it once the
    // audio thread can no longer hold it.
    void dropMTSClient();
    void retireMTSClients();
    const zorna_mts_runtime& mtsRuntime() const {
        return mtsRuntime_ != nullptr ? *mtsRuntime_ : zorna_mts_runtime::installed();
    }
    // True on the message thread and on a thread that holds the message-manager lock.
    static bool onMessageSide();

public:
    // Number of times the message side has asked for the voices to fade and be rebuilt.
    uint32_t voiceResetRequests() const { return resetSerial_; }

private:
    uint64_t bankIndexClamped() const { return state.bankIndex < ZORNA_BANK_SIZE ? state.bankIndex : 0; }

    // Audio thread.
    bool acceptAudioView();
    void applyEngineSettings();
    void applyHostWrites();
    void overlayHostValues();
    void midiProgramChange(unsigned long long program);
    void midiTuningDump(unsigned long long program, const char* name, const unsigned char* data);
    void midiTuningNoteChange(unsigned long long program, const unsigned char* bytes, unsigned long long length);
    void midiVoiceMode(std::atomic<uint8_t>& override, bool on);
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
    // Host parameters the host changed that the editor has not been told of.
    uint64_t hostChangedForEditor_ = 0;
    // Per host parameter the byte the host last saw (told by us or written by itself), and
    // the program it last saw.
    uint8_t hostSeen_[ZORNA_HOST_PARAMETER_COUNT]{};
    int hostSeenProgram_ = 0;
    // The program names and the current program for the host's other threads.
    synth_seqlock<ZornaProgramNames> programNames_;
    ZornaProgramNames publishedNames_{};
    std::atomic<int> currentProgram_{0};
    bool stateRestored_ = false;

    // External tuning: the run-time that registrations use (null: the installed one), the
    // client the audio thread may take, and dropped clients with the block count at which
    // they were dropped.
    const zorna_mts_runtime* mtsRuntime_ = nullptr;
    std::atomic<MTSClient*> mtsPublished{nullptr};
    std::atomic<uint64_t> audioBlockSeq{0};
    struct RetiringClient {
        MTSClient* client;
        uint64_t seq;
    };
    std::vector<RetiringClient> retiringClients_;

    // Audio-thread state.
    patch_t audioPatch{};
    tuning_table_t audioTunings[ZORNA_TUNING_SLOTS]{};
    ZornaAudioSettings audioSettings{};
    uint32_t audioResetSerial_ = 0;
    uint32_t audioRequestsSent_ = 0;
    bool audioSettingsChanged_ = true;
    MTSClient* audioMtsClient_ = nullptr;  // the client of the block being rendered

    juce::AudioBuffer<float> scratchBuffer;
    juce::MidiBuffer partMidi;  // one part of a host block longer than the prepared size
    juce::MidiBuffer keyboardMidi;  // the on-screen keyboard's notes of one block
    int preparedBlockSize = 0;
    float sampleRate = 1.0f;
    bool prevHostPlaying = false;

    ServiceTimer serviceTimer{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZornaProcessor)
};
