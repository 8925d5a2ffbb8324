#include "processor/zorna_processor.h"

#include "patch/patch_bank.h"
#include "patch/patch_name.h"
#include "patch/patch_operations.h"
#include "patch/zorna_state_xml.h"

#include <algorithm>
#include <cstring>

namespace {

// Byte 6 of the patch is the `tuning` parameter (0 "Global", 1-8 "Tuning 1"-"Tuning 8", 9 and
// above "None"); byte 7 is `polyphony_mode` (0 "Global", 1 "Polyphonic", 2 "Monophonic").
constexpr size_t kPatchTuningByte = 6;
constexpr size_t kPatchPolyphonyModeByte = 7;

constexpr int kServiceIntervalMs = 10;

ZornaAudioSettings settings_of(const ZornaState_t& s) {
    ZornaAudioSettings out;
    out.globalTuningIndex = s.globalTuningIndex;
    out.internalClockTempo = s.internalClockTempo;
    out.polyphonic = s.polyphonic;
    out.mpe = s.mpe;
    out.forceInternalClock = s.forceInternalClock;
    out.polyphony = s.polyphony;
    out.masterVolume = s.masterVolume;
    return out;
}

void fill_view(ZornaAudioView& v, const ZornaState_t& s) {
    v.currentPatch = s.currentPatch;
    for (size_t i = 0; i < ZORNA_TUNING_SLOTS; ++i) v.tunings[i] = s.tunings[i].table;
    v.mapping = s.mapping;
    v.settings = settings_of(s);
    std::memcpy(v.bank, s.bank, sizeof v.bank);
}

bool same_tables(const tuning_table_t* published, const ZornaState_t& s) {
    for (size_t i = 0; i < ZORNA_TUNING_SLOTS; ++i)
        if (std::memcmp(&published[i], &s.tunings[i].table, sizeof(tuning_table_t)) != 0) return false;
    return true;
}

}  // namespace

const tuning_table_t ZornaProcessor::identityTuningTable = tuning_table_identity();

ZornaProcessor::ZornaProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)),
      synth(audioMapping),
      renderingAdapter(std::make_unique<rendering_adapter>()),
      blockLoop(*renderingAdapter) {
    std::memset(static_cast<void*>(&undoHistory), 0, sizeof undoHistory);
    std::memset(static_cast<void*>(&state), 0, sizeof state);
    ZornaStateDefault(state);

    synth.on_program_change = [this](unsigned long long program) { midiProgramChange(program); };
    // The engine is some 40 MB; its pages are written now, on the creating thread, so that
    // no page fault lands on the audio thread in the first blocks.
    synth.touch_memory();

    // The audio thread starts from the same state: its copies and its view are filled here,
    // before any block can run.
    publishState();
    acceptAudioView();

    serviceTimer.startTimer(kServiceIntervalMs);
}

ZornaProcessor::~ZornaProcessor() { serviceTimer.stopTimer(); }

// --- Message side: hand-off --------------------------------------------------------------

void ZornaProcessor::publishState() {
    ZornaAudioView& v = audioViews.writeBuffer();
    fill_view(v, state);
    v.resetSerial = resetSerial_;
    v.requestsApplied = requestsApplied_;
    audioViews.publish();

    publishedPatch_ = state.currentPatch;
    for (size_t i = 0; i < ZORNA_TUNING_SLOTS; ++i) publishedTunings_[i] = state.tunings[i].table;
    publishedMapping_ = state.mapping;
    publishedSettings_ = settings_of(state);
    selectTuning();
}

void ZornaProcessor::publishIfChanged() {
    if (std::memcmp(&publishedPatch_, &state.currentPatch, sizeof(patch_t)) != 0 ||
        !same_tables(publishedTunings_, state) ||
        std::memcmp(&publishedMapping_, &state.mapping, sizeof(synth_mapping_t)) != 0 ||
        !(publishedSettings_ == settings_of(state)))
        publishState();
}

void ZornaProcessor::drainAudioRequests() {
    uint16_t kind = 0;
    size_t size = 0;
    unsigned char payload[decltype(audioRequests)::kMaxPayload];
    bool any = false;
    while (audioRequests.pop(kind, payload, size)) {
        applyAudioRequest(kind, payload, size);
        ++requestsApplied_;
        any = true;
    }
    if (any) publishState();
}

void ZornaProcessor::applyAudioRequest(uint16_t kind, const unsigned char* payload, size_t size) {
    if (kind == kRequestProgramChange && size == sizeof(uint64_t)) {
        uint64_t program = 0;
        std::memcpy(&program, payload, sizeof program);
        if (program >= ZORNA_BANK_SIZE) return;
        // The audio thread has already switched its patch and reset the voices.
        pushUndo();
        state.currentPatch = state.bank[program];
        state.bankIndex = program;
        currentPatchBroadcaster.sendChangeMessage();
    }
}

void ZornaProcessor::serviceAudioThread() {
    drainAudioRequests();
    publishIfChanged();
    if (synth.read_live_view(liveView)) liveSnapshot = liveView.snapshot;
    const uint32_t flags = pendingNotifications.exchange(0, std::memory_order_acq_rel);
    if (flags & kNotifyClock) clockBroadcaster.sendChangeMessage();
}

void ZornaProcessor::selectTuning() {
    const unsigned t = state.currentPatch.sections[kPatchTuningByte];
    if (t >= 1 && t <= 8) {
        currentTuningIndex = t - 1;
    } else if (t == 0) {
        currentTuningIndex = state.globalTuningIndex < ZORNA_TUNING_SLOTS ? state.globalTuningIndex : 0;
    } else {
        currentTuningIndex = 8;
        currentTuningName = nullptr;
        return;
    }
    currentTuningName = state.tunings[currentTuningIndex].name;
}

// --- Message side: state operations ------------------------------------------------------

void ZornaProcessor::pushUndo() {
    ZornaUndoHistory& h = undoHistory;
    if (h.position >= ZORNA_UNDO_SLOTS - 1) {
        h.base = (h.base + 1) % ZORNA_UNDO_SLOTS;
        h.position -= 1;
    }
    h.slots[(h.position + h.base) % ZORNA_UNDO_SLOTS] = state;
    h.position += 1;
    h.newest = h.position;
}

void ZornaProcessor::undo() {
    drainAudioRequests();
    ZornaUndoHistory& h = undoHistory;
    if (h.position == 0) return;
    if (h.position == h.newest) h.slots[(h.position + h.base) % ZORNA_UNDO_SLOTS] = state;
    h.position -= 1;
    state = h.slots[(h.position + h.base) % ZORNA_UNDO_SLOTS];
    publishState();
    currentPatchBroadcaster.sendChangeMessage();
    bankBroadcaster.sendChangeMessage();
    tuningBroadcaster.sendChangeMessage();
    clockBroadcaster.sendChangeMessage();
    historyBroadcaster.sendChangeMessage();
}

void ZornaProcessor::redo() {
    drainAudioRequests();
    ZornaUndoHistory& h = undoHistory;
    if (h.position >= h.newest) return;
    h.position += 1;
    state = h.slots[(h.position + h.base) % ZORNA_UNDO_SLOTS];
    publishState();
    currentPatchBroadcaster.sendChangeMessage();
    bankBroadcaster.sendChangeMessage();
    tuningBroadcaster.sendChangeMessage();
    clockBroadcaster.sendChangeMessage();
    historyBroadcaster.sendChangeMessage();
}

const patch_t* ZornaProcessor::bankPatch(uint64_t i) const { return &state.bank[i < ZORNA_BANK_SIZE ? i : 0]; }

ZornaTuning_t* ZornaProcessor::tuning(uint64_t i) { return &state.tunings[i < ZORNA_TUNING_SLOTS ? i : 0]; }

void ZornaProcessor::commitCurrentPatch() {
    drainAudioRequests();
    state.bank[bankIndexClamped()] = state.currentPatch;
    publishState();
    bankBroadcaster.sendChangeMessage();
}

void ZornaProcessor::resetCurrentPatch(const patch_t& p) {
    drainAudioRequests();
    const patch_t replacement = p;  // p may be the current patch or a bank patch itself
    pushUndo();
    state.currentPatch = replacement;
    state.bank[bankIndexClamped()] = replacement;
    publishState();
    currentPatchBroadcaster.sendChangeMessage();
    bankBroadcaster.sendChangeMessage();
}

void ZornaProcessor::resetBank(const patch_t* patches) {
    if (patches == nullptr) return;
    drainAudioRequests();
    pushUndo();
    if (patches != state.bank) std::memmove(state.bank, patches, sizeof state.bank);
    state.bankIndex = 0;
    state.currentPatch = state.bank[0];
    requestVoiceReset();
    publishState();
    bankBroadcaster.sendChangeMessage();
    currentPatchBroadcaster.sendChangeMessage();
}

void ZornaProcessor::resetBank() {
    drainAudioRequests();
    pushUndo();
    const patch_t empty = patch_default();
    for (auto& p : state.bank) p = empty;
    state.bankIndex = 0;
    state.currentPatch = state.bank[0];
    requestVoiceReset();
    publishState();
    bankBroadcaster.sendChangeMessage();
    currentPatchBroadcaster.sendChangeMessage();
}

void ZornaProcessor::resetBankToFactory() {
    drainAudioRequests();
    pushUndo();
    factory_bank_copy(state.bank);
    state.bankIndex = 0;
    state.currentPatch = state.bank[0];
    requestVoiceReset();
    publishState();
    bankBroadcaster.sendChangeMessage();
    currentPatchBroadcaster.sendChangeMessage();
}

void ZornaProcessor::setPatchIndex(uint64_t i) {
    if (i >= ZORNA_BANK_SIZE) return;
    drainAudioRequests();
    pushUndo();
    state.currentPatch = state.bank[i];
    state.bankIndex = i;
    requestVoiceReset();
    publishState();
    currentPatchBroadcaster.sendChangeMessage();
}

bool ZornaProcessor::setPatchName(uint64_t i, const juce::String& name) {
    if (i >= ZORNA_BANK_SIZE) return false;
    const std::string filtered = patch_name_filter(name.toStdString());
    if (filtered.empty()) return false;
    drainAudioRequests();
    auto store = [&filtered](patch_t& p) {
        std::memset(p.name, 0, sizeof p.name);
        std::memcpy(p.name, filtered.data(), std::min(filtered.size(), sizeof p.name - 1));
    };
    store(state.bank[i]);
    if (i == state.bankIndex) store(state.currentPatch);
    publishState();
    bankBroadcaster.sendChangeMessage();
    return true;
}

bool ZornaProcessor::bankMovePatch(uint64_t from, uint64_t to) {
    if (from >= ZORNA_BANK_SIZE || to >= ZORNA_BANK_SIZE || from == to) return false;
    drainAudioRequests();
    pushUndo();
    const patch_t moving = state.bank[from];
    if (to > from)
        std::memmove(&state.bank[from], &state.bank[from + 1], (to - from) * sizeof(patch_t));
    else
        std::memmove(&state.bank[to + 1], &state.bank[to], (from - to) * sizeof(patch_t));
    state.bank[to] = moving;

    const uint64_t c = state.bankIndex;
    uint64_t moved = c;
    if (c == from)
        moved = to;
    else if (from < c && c <= to)
        moved = c - 1;
    else if (to <= c && c < from)
        moved = c + 1;
    if (moved != c) {
        state.bankIndex = moved;
        requestVoiceReset();
    }
    publishState();
    if (moved != c) currentPatchBroadcaster.sendChangeMessage();
    bankBroadcaster.sendChangeMessage();
    return true;
}

void ZornaProcessor::setPolyphony(uint8_t n) {
    // The engine plays 1 to 16 voices; anything else is ignored like an index out of range.
    if (n < 1 || n > 16) return;
    drainAudioRequests();
    pushUndo();
    state.polyphony = n;
    publishState();
    voiceModeBroadcaster.sendChangeMessage();
}

void ZornaProcessor::setPolyphonic(bool on) {
    drainAudioRequests();
    if (on != state.polyphonic) pushUndo();
    state.polyphonic = on;
    midiPolyphonicOverride.store(2);
    publishState();
    voiceModeBroadcaster.sendChangeMessage();
}

void ZornaProcessor::setMPE(bool on) {
    drainAudioRequests();
    if (on != state.mpe) pushUndo();
    state.mpe = on;
    midiMPEOverride.store(2);
    publishState();
    voiceModeBroadcaster.sendChangeMessage();
}

void ZornaProcessor::forceInternalClock(bool on) {
    drainAudioRequests();
    pushUndo();
    state.forceInternalClock = on;
    publishState();
    clockBroadcaster.sendChangeMessage();
}

void ZornaProcessor::setInternalClockTempo(int bpm) {
    drainAudioRequests();
    pushUndo();
    state.internalClockTempo = (uint16_t)std::clamp(bpm, 5, 500);
    publishState();
    clockBroadcaster.sendChangeMessage();
}

bool ZornaProcessor::isCurrentClockTempoSetByHost() const {
    return !state.forceInternalClock && hostPositionValid.load(std::memory_order_relaxed);
}

void ZornaProcessor::setGlobalTuningIndex(uint64_t slot) {
    if (slot >= ZORNA_TUNING_SLOTS) return;
    drainAudioRequests();
    pushUndo();
    state.globalTuningIndex = slot;
    publishState();  // also selects the tuning
    tuningBroadcaster.sendChangeMessage();
}

// --- Audio thread ------------------------------------------------------------------------

bool ZornaProcessor::acceptAudioView() {
    if (!audioViews.update()) return false;
    const ZornaAudioView& v = audioViews.readBuffer();
    if (v.resetSerial != audioResetSerial_) {
        audioResetSerial_ = v.resetSerial;
        synth.needs_reset();
    }
    audioMapping = v.mapping;
    audioSettings = v.settings;
    // A view that has not yet seen every request of this thread would take back what the
    // request changed; the patch and tunings wait for one that has.
    if (v.requestsApplied == audioRequestsSent_) {
        audioPatch = v.currentPatch;
        std::memcpy(audioTunings, v.tunings, sizeof audioTunings);
    }
    audioSettingsChanged_ = true;
    return true;
}

void ZornaProcessor::applyEngineSettings() {
    audioSettingsChanged_ = false;
    const unsigned t = audioPatch.sections[kPatchTuningByte];
    if (t >= 1 && t <= 8)
        synth.tuning_table = &audioTunings[t - 1];
    else if (t == 0)
        synth.tuning_table =
            &audioTunings[audioSettings.globalTuningIndex < ZORNA_TUNING_SLOTS ? audioSettings.globalTuningIndex : 0];
    else
        synth.tuning_table = &identityTuningTable;

    const uint8_t polyOverride = midiPolyphonicOverride.load(std::memory_order_relaxed);
    bool polyphonic = polyOverride < 2 ? polyOverride == 1 : audioSettings.polyphonic;
    const unsigned mode = audioPatch.sections[kPatchPolyphonyModeByte];
    if (mode == 1) polyphonic = true;
    if (mode == 2) polyphonic = false;
    const uint8_t mpeOverride = midiMPEOverride.load(std::memory_order_relaxed);
    const bool mpe = mpeOverride < 2 ? mpeOverride == 1 : audioSettings.mpe;
    synth.polyphonic = polyphonic ? 1 : 0;
    synth.mpe = mpe ? 1 : 0;

    synth.tempo = effectiveTempo.load(std::memory_order_relaxed);
    synth.level = (float)audioSettings.masterVolume * 0.003921569f;
    synth.polyphony = audioSettings.polyphony;
}

void ZornaProcessor::midiProgramChange(unsigned long long program) {
    if (program >= ZORNA_BANK_SIZE) return;
    const uint64_t value = program;
    if (!audioRequests.push(kRequestProgramChange, &value, sizeof value)) return;
    ++audioRequestsSent_;
    audioPatch = audioViews.readBuffer().bank[program];
    synth.needs_reset();
    audioSettingsChanged_ = true;
}

void ZornaProcessor::prepareToPlay(double rate, int blockSize) {
    juce::ScopedNoDenormals noDenormals;
    sampleRate = (float)rate;
    preparedBlockSize = std::max(blockSize, 1);
    partMidi.clear();
    partMidi.ensureSize(zorna_block_loop::kMidiReserveBytes);
    prevHostPlaying = false;
    synth.reset();
    blockLoop.prepare(sampleRate, preparedBlockSize);
    scratchBuffer.setSize(3, preparedBlockSize);
    scratchBuffer.clear();
    // Only the standalone program installs the framework's application-creation function;
    // there the engine limits its output softly.
    synth.standalone = juce::JUCEApplicationBase::createInstance != nullptr ? 1 : 0;
}

void ZornaProcessor::releaseResources() { scratchBuffer = juce::AudioBuffer<float>(); }

bool ZornaProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const {
    if (layouts.outputBuses.isEmpty()) return false;
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

void ZornaProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
    juce::ScopedNoDenormals noDenormals;
    const int total = buffer.getNumSamples();
    if (preparedBlockSize == 0 || scratchBuffer.getNumSamples() < preparedBlockSize) {
        // Not prepared (or released): there is nothing to render with.
        buffer.clear();
        midi.clear();
        return;
    }
    if (total <= preparedBlockSize) {
        renderHostBlock(buffer, midi, 0.0);
        return;
    }
    // A host block longer than the size given to prepareToPlay is rendered in parts of that
    // size, each with its own MIDI events.
    for (int start = 0; start < total; start += preparedBlockSize) {
        const int length = std::min(preparedBlockSize, total - start);
        juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        partMidi.clear();
        partMidi.addEvents(midi, start, start + length < total ? length : -1, -start);
        renderHostBlock(part, partMidi, start * 1000.0 / sampleRate);
    }
    midi.clear();
}

void ZornaProcessor::renderHostBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, double offsetMs) {
    const int n = buffer.getNumSamples();
    acceptAudioView();

    // Clock and tempo.
    zorna_block_clock clock;
    clock.source = synth.is_using_external_clock() ? 2 : 1;
    clock.offsetMs = offsetMs;
    unsigned tempo = audioSettings.internalClockTempo;
    bool positionValid = false;
    if (auto* playHead = getPlayHead()) {
        if (const auto position = playHead->getPosition()) {
            positionValid = true;
            const bool playing = position->getIsPlaying();
            if (prevHostPlaying && !playing) {
                synth.all_sound_off();
                keyboardState.reset();
            }
            prevHostPlaying = playing;
            if (!audioSettings.forceInternalClock) {
                if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
                    tempo = (unsigned)std::min(*bpm, 65535.0);
                clock.beatsPerMs = tempo / 60000.0;
                if (playing || position->getIsRecording()) {
                    clock.source = 3;
                    clock.quarterNotes = position->getPpqPosition().orFallback(0.0);
                }
            }
        }
    }
    const uint8_t previousSource = clockSource.exchange(clock.source, std::memory_order_relaxed);
    const bool previousValid = hostPositionValid.exchange(positionValid, std::memory_order_relaxed);
    if (previousSource != clock.source || previousValid != positionValid ||
        effectiveTempo.load(std::memory_order_relaxed) != tempo)
        pendingNotifications.fetch_or(kNotifyClock, std::memory_order_release);

    // Buses; whatever is missing is stood in for by a scratch channel.
    scratchBuffer.clear();
    const int channels = buffer.getNumChannels();
    auto busChannel = [&](bool input, int c) -> float* {
        if (getBusCount(input) < 1 || c >= getChannelCountOfBus(input, 0)) return nullptr;
        const int index = getChannelIndexInProcessBlockBuffer(input, 0, c);
        return index >= 0 && index < channels ? buffer.getWritePointer(index) : nullptr;
    };
    const float* inLeft = busChannel(true, 0);
    const float* inRight = busChannel(true, 1);
    if (inRight == nullptr) inRight = inLeft;
    if (inLeft == nullptr) inLeft = inRight = scratchBuffer.getReadPointer(2);
    float* outLeft = busChannel(false, 0);
    float* outRight = busChannel(false, 1);
    if (outLeft == nullptr) outLeft = scratchBuffer.getWritePointer(0);
    if (outRight == nullptr) outRight = scratchBuffer.getWritePointer(1);

    keyboardState.processNextMidiBuffer(midi, 0, n, true);
    blockLoop.feedCarriedMidi(synth);
    applyEngineSettings();

    blockLoop.render(synth, audioPatch.sections, inLeft, inRight, outLeft, outRight, n, midi, clock, [this] {
        if (acceptAudioView() || audioSettingsChanged_) applyEngineSettings();
    });

    effectiveTempo.store((uint16_t)tempo, std::memory_order_relaxed);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ZornaProcessor(); }
