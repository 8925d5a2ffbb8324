#include "processor/zorna_processor.h"

#include "engine/synth_midi.h"
#include "patch/patch_bank.h"
#include "patch/patch_name.h"
#include "patch/patch_operations.h"
#include "patch/zorna_state_xml.h"
#include "processor/zorna_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Byte 6 of the patch is the `tuning` parameter (0 "Global", 1-8 "Tuning 1"-"Tuning 8", 9 and
// above "None"); byte 7 is `polyphony_mode` (0 "Global", 1 "Polyphonic", 2 "Monophonic").
constexpr size_t kPatchTuningByte = 6;
constexpr size_t kPatchPolyphonyModeByte = 7;

constexpr int kServiceIntervalMs = 10;
// The framework keeps MIDI messages of up to this many bytes without allocating.
constexpr int kShortMidiMessage = 8;
// Program selections of the host this soon after a restored state are ignored.
constexpr uint32_t kProgramGuardMs = 1000;

// Tuning requests: the tuning program, then the dump's 16 name bytes and 384 data bytes, or
// the single-note changes' count byte and 4-byte entries.
constexpr size_t kTuningNameBytes = 16;
constexpr size_t kTuningDumpPayload = 1 + kTuningNameBytes + MIDI_TUNING_DUMP_BYTES;
constexpr size_t kNoteChangeBytes = 4;
// Entries of one single-note request record: the ring carries at most 1024 bytes a record.
constexpr size_t kNoteChangesPerRecord = 255;
static_assert(2 + kNoteChangesPerRecord * kNoteChangeBytes <= zorna_record_ring<65536>::kMaxPayload);

template <typename F>
void for_each_bit(uint64_t bits, F&& f) {
    for (size_t i = 0; bits != 0; ++i, bits >>= 1)
        if (bits & 1) f(i);
}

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
    // The first save counts the internal clock from now.
    lastSaveTimeMs = juce::Time::currentTimeMillis();
    initSettings();
    ZornaStateDefault(state);

    synth.on_program_change = [this](unsigned long long program) { midiProgramChange(program); };
    synth.on_tuning_dump = [this](unsigned long long program, const char* name, const unsigned char* data) {
        midiTuningDump(program, name, data);
    };
    synth.on_tuning_note_change = [this](unsigned long long program, const unsigned char* bytes,
                                         unsigned long long length) { midiTuningNoteChange(program, bytes, length); };
    synth.on_polyphonic_change = [this](bool on) { midiVoiceMode(midiPolyphonicOverride, on); };
    synth.on_mpe_change = [this](bool on) { midiVoiceMode(midiMPEOverride, on); };
    // The engine is some 40 MB; its pages are written now, on the creating thread, so that
    // no page fault lands on the audio thread in the first blocks.
    synth.touch_memory();

    // A host write on the message thread reaches the state and the editor at once; one on
    // any other thread waits for the timer.
    hostParameterNotifier = [this](metapatch_param_coords_t) {
        if (juce::MessageManager::existsAndIsCurrentThread()) {
            absorbHostWrites();
            deliverHostParameterChanges();
        }
    };
    for (size_t i = 0; i < ZORNA_HOST_PARAMETER_COUNT; ++i) {
        hostValues.reset(i, state.currentPatch.sections[ZornaHostParameterOffset(i)]);
        if (auto* parameter = KULNewAudioParameter(hostParameterCoords[i], hostValues, i, hostParameterNotifier)) {
            hostParameters[i] = parameter;
            addParameter(parameter);
        }
    }

    // The audio thread starts from the same state: its copies and its view are filled here,
    // before any block can run.
    publishState();
    acceptAudioView();

    serviceTimer.startTimer(kServiceIntervalMs);
}

ZornaProcessor::~ZornaProcessor() {
    serviceTimer.stopTimer();
    // No block runs any more: every client can go at once.
    mtsPublished.store(nullptr);
    synth.external_tuner = nullptr;
    if (mtsClient != nullptr) {
        MTS_DeregisterClient(std::exchange(mtsClient, nullptr));
        tuningBroadcaster.sendChangeMessage();
    }
    for (const auto& r : retiringClients_) MTS_DeregisterClient(r.client);
    retiringClients_.clear();
}

void ZornaProcessor::initSettings() { appProperties.setStorageParameters(ZornaSettingsOptions()); }

bool ZornaProcessor::onMessageSide() {
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->currentThreadHasLockedMessageManager();
}

// --- Message side: hand-off --------------------------------------------------------------

void ZornaProcessor::publishState() {
    absorbHostWrites();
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
    publishProgramNames();
}

void ZornaProcessor::publishProgramNames() {
    ZornaProgramNames names;
    for (size_t i = 0; i < ZORNA_BANK_SIZE; ++i) std::memcpy(names.names[i], state.bank[i].name, PATCH_NAME_SIZE);
    const uint64_t current = bankIndexClamped();
    std::memcpy(names.names[current], state.currentPatch.name, PATCH_NAME_SIZE);
    currentProgram_.store((int)current, std::memory_order_release);
    if (std::memcmp(&names, &publishedNames_, sizeof names) == 0) return;
    publishedNames_ = names;
    programNames_.publish(names);
}

void ZornaProcessor::absorbHostWrites() {
    unsigned char* bytes[ZORNA_HOST_PARAMETER_COUNT];
    for (size_t i = 0; i < ZORNA_HOST_PARAMETER_COUNT; ++i)
        bytes[i] = &state.currentPatch.sections[ZornaHostParameterOffset(i)];
    const uint64_t changed = hostValues.sync(bytes);
    if (changed == 0) return;
    // The audio thread has these bytes already: the published patch is brought along, so
    // that automation does not republish the whole view.
    for_each_bit(changed, [&](size_t i) {
        const size_t at = ZornaHostParameterOffset(i);
        publishedPatch_.sections[at] = state.currentPatch.sections[at];
    });
    hostChangedForEditor_ |= changed;
    selectTuning();
}

void ZornaProcessor::deliverHostParameterChanges() {
    const uint64_t changed = std::exchange(hostChangedForEditor_, 0);
    for_each_bit(changed, [&](size_t i) {
        if (!onHostParameterChange) return;
        hostIsChanging[i] = true;
        onHostParameterChange(hostParameterCoords[i]);
        hostIsChanging[i] = false;
    });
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
    // The host's writes after the requests: on the audio thread they reached the patch after
    // the MIDI of the blocks before them.
    absorbHostWrites();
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
    } else if (kind == kRequestTuningDump && size == kTuningDumpPayload) {
        const unsigned program = payload[0];
        if (program >= ZORNA_TUNING_SLOTS) return;
        pushUndo();
        ZornaTuning_t& t = state.tunings[program];
        midi_tuning_apply_dump(t.table, payload + 1 + kTuningNameBytes);
        const char* name = reinterpret_cast<const char*>(payload + 1);
        patch_name_store(t.name, sizeof t.name, std::string_view(name, strnlen(name, kTuningNameBytes)));
        tuningBroadcaster.sendChangeMessage();
    } else if (kind == kRequestTuningNotes && size >= 1) {
        const unsigned program = payload[0];
        if (program >= ZORNA_TUNING_SLOTS) return;
        midi_tuning_apply_note_changes(state.tunings[program].table, payload + 1, size - 1);
        tuningBroadcaster.sendChangeMessage();
    }
}

void ZornaProcessor::serviceAudioThread() {
    drainAudioRequests();
    publishIfChanged();
    if (synth.read_live_view(liveView)) liveSnapshot = liveView.snapshot;
    const uint32_t flags = pendingNotifications.exchange(0, std::memory_order_acq_rel);
    if (flags & kNotifyClock) clockBroadcaster.sendChangeMessage();
    if (flags & kNotifyVoiceMode) voiceModeBroadcaster.sendChangeMessage();
    retireMTSClients();
    deliverHostParameterChanges();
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
        overlayHostValues();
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

void ZornaProcessor::overlayHostValues() {
    for (size_t i = 0; i < ZORNA_HOST_PARAMETER_COUNT; ++i)
        audioPatch.sections[ZornaHostParameterOffset(i)] = hostValues.byte(i);
}

void ZornaProcessor::applyHostWrites() {
    const uint64_t written = hostValues.takeWritten();
    if (written == 0) return;
    for_each_bit(written, [&](size_t i) { audioPatch.sections[ZornaHostParameterOffset(i)] = hostValues.byte(i); });
    // The patch's tuning and polyphony mode are among them.
    audioSettingsChanged_ = true;
}

void ZornaProcessor::midiVoiceMode(std::atomic<uint8_t>& override, bool on) {
    override.store(on ? 1 : 0, std::memory_order_relaxed);
    audioSettingsChanged_ = true;
    pendingNotifications.fetch_or(kNotifyVoiceMode, std::memory_order_release);
}

void ZornaProcessor::midiTuningDump(unsigned long long program, const char* name, const unsigned char* data) {
    if (program >= ZORNA_TUNING_SLOTS || name == nullptr || data == nullptr) return;
    unsigned char record[kTuningDumpPayload] = {};
    record[0] = (unsigned char)program;
    std::memcpy(record + 1, name, strnlen(name, kTuningNameBytes));
    std::memcpy(record + 1 + kTuningNameBytes, data, MIDI_TUNING_DUMP_BYTES);
    if (!audioRequests.push(kRequestTuningDump, record, sizeof record)) return;
    ++audioRequestsSent_;
    midi_tuning_apply_dump(audioTunings[program], data);
}

void ZornaProcessor::midiTuningNoteChange(unsigned long long program, const unsigned char* bytes,
                                          unsigned long long length) {
    if (program >= ZORNA_TUNING_SLOTS || bytes == nullptr || length < 1 + kNoteChangeBytes) return;
    // The complete entries after the count byte, in records of at most kNoteChangesPerRecord
    // entries, each applied here as it is queued.
    const unsigned char* entries = bytes + 1;
    unsigned long long left = (length - 1) / kNoteChangeBytes;
    while (left > 0) {
        const size_t n = (size_t)std::min<unsigned long long>(left, kNoteChangesPerRecord);
        unsigned char record[2 + kNoteChangesPerRecord * kNoteChangeBytes];
        record[0] = (unsigned char)program;
        record[1] = (unsigned char)n;
        std::memcpy(record + 2, entries, n * kNoteChangeBytes);
        const size_t size = 2 + n * kNoteChangeBytes;
        if (!audioRequests.push(kRequestTuningNotes, record, size)) return;
        ++audioRequestsSent_;
        midi_tuning_apply_note_changes(audioTunings[program], record + 1, size - 1);
        entries += n * kNoteChangeBytes;
        left -= n;
    }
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
    keyboardMidi.clear();
    keyboardMidi.ensureSize(zorna_block_loop::kMidiReserveBytes);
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
    // Odd while a block runs: the message side frees a dropped tuning client only once the
    // count has moved on from what it was when the client was dropped.
    struct BlockCount {
        std::atomic<uint64_t>& count;
        explicit BlockCount(std::atomic<uint64_t>& c) : count(c) { count.fetch_add(1); }
        ~BlockCount() { count.fetch_add(1); }
    } blockCount(audioBlockSeq);
    audioMtsClient_ = mtsPublished.load();
    synth.external_tuner = audioMtsClient_ != nullptr ? this : nullptr;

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

    // The on-screen keyboard learns the host's notes, and its own pending notes join the
    // block. The keyboard state copies every event it is shown into a message of its own, a
    // long system-exclusive one (a tuning dump) into heap memory, so it is shown a copy of the
    // block without those; it puts its own notes after every position of that copy, where they
    // are told apart and moved into the block.
    keyboardMidi.clear();
    int last = n;
    for (const auto event : midi) {
        last = std::max(last, event.samplePosition);
        if (event.numBytes <= kShortMidiMessage) keyboardMidi.addEvent(event.data, event.numBytes, event.samplePosition);
    }
    const int injectAt = last + 2;
    keyboardState.processNextMidiBuffer(keyboardMidi, injectAt, n, true);
    for (const auto event : keyboardMidi)
        if (event.samplePosition >= injectAt - 1)
            midi.addEvent(event.data, event.numBytes, std::clamp(event.samplePosition - injectAt, 0, std::max(n - 1, 0)));
    blockLoop.feedCarriedMidi(synth);
    applyHostWrites();
    applyEngineSettings();

    blockLoop.render(synth, audioPatch.sections, inLeft, inRight, outLeft, outRight, n, midi, clock, [this] {
        const bool newView = acceptAudioView();
        applyHostWrites();
        if (newView || audioSettingsChanged_) applyEngineSettings();
    });

    effectiveTempo.store((uint16_t)tempo, std::memory_order_relaxed);
}

// --- ZornaExternalTuner -------------------------------------------------------------------

short ZornaProcessor::ZornaExternalTunerDetuned(unsigned char note) const {
    if (audioMtsClient_ == nullptr) return 0;
    double semitones = MTS_RetuningInSemitones(audioMtsClient_, (char)note, 0);
    // The value comes from another program: whatever it is, it stays within what a detune in
    // hundredths of a semitone can hold.
    if (!(semitones == semitones)) return 0;
    semitones = std::clamp(semitones, -327.68, 327.67);
    return (short)(int)((float)semitones * 100.0f);
}

// --- Host parameters -----------------------------------------------------------------------

void ZornaProcessor::onCurrentPatchUpdate(const patch_update_t& update) {
    // The edit is in the state: the host's view takes it before it is told.
    absorbHostWrites();
    for (size_t i = 0; i < ZORNA_HOST_PARAMETER_COUNT; ++i) {
        const metapatch_param_coords_t& c = hostParameterCoords[i];
        const unsigned module = patch_module_index(c.section, c.slot);
        if (module >= PATCH_MODULE_COUNT) continue;
        const unsigned char b = update.modules[module];
        if (!(b > PATCH_UPDATE_UNCHANGED || b == c.param)) continue;
        KULAudioParameter* parameter = hostParameters[i];
        if (parameter == nullptr || hostIsChanging[i]) continue;
        if (!gestureOpen[i]) parameter->beginChangeGesture();
        parameter->sendValueChangedMessageToListeners(parameter->getValue());
        if (!gestureOpen[i]) parameter->endChangeGesture();
    }
}

void ZornaProcessor::beginContinuousGesture(metapatch_param_coords_t coords) {
    const int i = ZornaHostParameterIndex(coords);
    if (i < 0 || hostParameters[i] == nullptr) return;
    hostParameters[i]->beginChangeGesture();
    gestureOpen[i] = true;
}

void ZornaProcessor::updateContinuousGesture(metapatch_param_coords_t coords, uint8_t) {
    const int i = ZornaHostParameterIndex(coords);
    if (i < 0 || hostParameters[i] == nullptr) return;
    absorbHostWrites();
    hostParameters[i]->sendValueChangedMessageToListeners(hostParameters[i]->getValue());
}

void ZornaProcessor::endContinuousGesture(metapatch_param_coords_t coords) {
    const int i = ZornaHostParameterIndex(coords);
    if (i < 0 || hostParameters[i] == nullptr) return;
    hostParameters[i]->endChangeGesture();
    gestureOpen[i] = false;
}

// --- External tuning -----------------------------------------------------------------------

void ZornaProcessor::setMTSESPEnabled(bool on) {
    state.mtsESPClient = on;
    if (on) {
        // Switching on while on registers a fresh client.
        if (mtsClient != nullptr) {
            dropMTSClient();
            tuningBroadcaster.sendChangeMessage();
        }
        mtsClient = MTS_RegisterClient(mtsRuntime());
        mtsPublished.store(mtsClient);
        tuningBroadcaster.sendChangeMessage();
    } else if (mtsClient != nullptr) {
        dropMTSClient();
        tuningBroadcaster.sendChangeMessage();
    }
}

void ZornaProcessor::dropMTSClient() {
    MTSClient* client = std::exchange(mtsClient, nullptr);
    // The store and the load are sequentially consistent, as are the block count's changes
    // and the audio thread's load of the client: when the count read here is even, the next
    // block reads the store; when it is odd, the block that may hold the client ends before
    // the count moves on.
    mtsPublished.store(nullptr);
    retiringClients_.push_back({client, audioBlockSeq.load()});
    retireMTSClients();
}

void ZornaProcessor::retireMTSClients() {
    if (retiringClients_.empty()) return;
    const uint64_t now = audioBlockSeq.load();
    std::erase_if(retiringClients_, [now](const RetiringClient& r) {
        if ((r.seq & 1) != 0 && now == r.seq) return false;
        MTS_DeregisterClient(r.client);
        return true;
    });
}

// --- Programs ------------------------------------------------------------------------------

int ZornaProcessor::getCurrentProgram() {
    if (onMessageSide()) return (int)bankIndexClamped();
    return currentProgram_.load(std::memory_order_acquire);
}

void ZornaProcessor::setCurrentProgram(int index) {
    const juce::MessageManagerLock lock;
    drainAudioRequests();
    if (index < 0 || index >= (int)ZORNA_BANK_SIZE || (uint64_t)index == state.bankIndex) return;
    if (stateRestored_ && juce::Time::getMillisecondCounter() - lastStateRestoreMs < kProgramGuardMs) return;
    setPatchIndex((uint64_t)index);
}

const juce::String ZornaProcessor::getProgramName(int index) {
    if (index < 0 || index >= (int)ZORNA_BANK_SIZE) return {};
    const char* name = nullptr;
    ZornaProgramNames names;
    if (onMessageSide()) {
        // Unsaved renames of the current patch show.
        name = (uint64_t)index == state.bankIndex ? state.currentPatch.name : state.bank[index].name;
    } else {
        if (!programNames_.read(names, 64)) return {};
        name = names.names[index];
    }
    return juce::String::fromUTF8(name, (int)strnlen(name, PATCH_NAME_SIZE));
}

void ZornaProcessor::changeProgramName(int index, const juce::String& name) {
    if (index < 0) return;
    const juce::MessageManagerLock lock;
    setPatchName((uint64_t)index, name);
}

// --- Saved state ---------------------------------------------------------------------------

void ZornaProcessor::getStateInformation(juce::MemoryBlock& destData) {
    const juce::MessageManagerLock lock;
    drainAudioRequests();
    state.internalClock += double(juce::Time::currentTimeMillis() - lastSaveTimeMs) * 0.001;
    lastSaveTimeMs = juce::Time::currentTimeMillis();
    if (const auto document = ZornaXMLCreate(state)) copyXmlToBinary(*document, destData);
}

void ZornaProcessor::setStateInformation(const void* data, int sizeInBytes) {
    const juce::MessageManagerLock lock;
    lastStateRestoreMs = juce::Time::getMillisecondCounter();
    stateRestored_ = true;
    // What the audio thread and the host asked for before the restore is taken first, so that
    // it cannot land on the restored state.
    drainAudioRequests();
    if (data != nullptr && sizeInBytes > 0)
        if (const auto document = getXmlFromBinary(data, sizeInBytes)) ZornaXMLRead(*document, state);
    publishState();  // also selects the tuning

    // External tuning follows the restored flag; a set flag registers a fresh client.
    setMTSESPEnabled(state.mtsESPClient);

    currentPatchBroadcaster.sendChangeMessage();
    bankBroadcaster.sendChangeMessage();
    tuningBroadcaster.sendChangeMessage();
    clockBroadcaster.sendChangeMessage();
    voiceModeBroadcaster.sendChangeMessage();
    historyBroadcaster.sendChangeMessage();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ZornaProcessor(); }
