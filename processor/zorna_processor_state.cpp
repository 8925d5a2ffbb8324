// ZornaProcessor: the state operations and the undo ring (message side), and the hand-off of
// the state to the audio thread: the message side builds and publishes views (publishState,
// and publishIfChanged for writes made in place), the audio thread takes the newest one
// before each engine block (acceptAudioView). The timer's service round is here too.
#include "processor/zorna_processor.h"

#include "patch/patch_bank.h"
#include "patch/patch_name.h"
#include "patch/patch_operations.h"
#include "processor/zorna_processor_internal.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace zorna_processor_detail;

namespace {

// Gathers the settings that travel to the audio thread. publishState sends the result in the view
// and publishIfChanged compares it with the last one sent, so a setting left out here would
// neither arrive nor cause a publication.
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

// Of each tuning only the table is copied, since the name stays on the message side. The whole
// bank goes along because midiProgramChange takes its patch from the view. resetSerial and
// requestsApplied are left to publishState.
void fill_view(ZornaAudioView& v, const ZornaState_t& s) {
    v.currentPatch = s.currentPatch;
    for (size_t i = 0; i < ZORNA_TUNING_SLOTS; ++i) v.tunings[i] = s.tunings[i].table;
    v.mapping = s.mapping;
    v.settings = settings_of(s);
    std::memcpy(v.bank, s.bank, sizeof v.bank);
}

// Names are not compared: a tuning that was only renamed still counts as the same.
bool same_tables(const tuning_table_t* published, const ZornaState_t& s) {
    for (size_t i = 0; i < ZORNA_TUNING_SLOTS; ++i)
        if (std::memcmp(&published[i], &s.tunings[i].table, sizeof(tuning_table_t)) != 0) return false;
    return true;
}

}  // namespace

// --- Hand-off: message side -------------------------------------------------------------

void ZornaProcessor::publishState() {
    // Comes before the copy so that host writes still waiting are part of both the view and the
    // published copies below.
    absorbHostWrites();
    ZornaAudioView& v = audioViews.writeBuffer();
    fill_view(v, state);
    // A serial rather than a flag: if the audio thread skips a view, the next one still shows a
    // value it has not seen, and the reset is not lost.
    v.resetSerial = resetSerial_;
    // Tells the audio thread how many of its own requests this state already contains;
    // acceptAudioView compares it with the number sent.
    v.requestsApplied = requestsApplied_;
    audioViews.publish();

    // These copies are what publishIfChanged compares against. The bank has none, so code that
    // writes to the bank must call publishState itself.
    publishedPatch_ = state.currentPatch;
    for (size_t i = 0; i < ZORNA_TUNING_SLOTS; ++i) publishedTunings_[i] = state.tunings[i].table;
    publishedMapping_ = state.mapping;
    publishedSettings_ = settings_of(state);
    selectTuning();
    publishProgramNames();
    syncHostView();
}

// Editors are counted, so the view is watched from the first one opened until the last one closed.
void ZornaProcessor::editorOpened() {
    if (++editorsOpen_ == 1) synth.set_view_watched(true);
}

// The test for a count above zero comes first, so a close without an open cannot wrap or go
// negative.
void ZornaProcessor::editorClosed() {
    if (editorsOpen_ > 0 && --editorsOpen_ == 0) synth.set_view_watched(false);
}

// Catches writes made straight into the state, such as through the pointer that tuning() returns.
// It compares bytes and publishes everything if one part differs.
void ZornaProcessor::publishIfChanged() {
    if (std::memcmp(&publishedPatch_, &state.currentPatch, sizeof(patch_t)) != 0 ||
        !same_tables(publishedTunings_, state) ||
        std::memcmp(&publishedMapping_, &state.mapping, sizeof(synth_mapping_t)) != 0 ||
        !(publishedSettings_ == settings_of(state)))
        publishState();
}

// The drain also takes in host writes but publishes only when it popped a request;
// publishIfChanged then picks up whatever is left.
void ZornaProcessor::serviceAudioThread() {
    drainAudioRequests();
    publishIfChanged();
    if (synth.read_live_view(liveView)) liveSnapshot = liveView.snapshot;
    // Reads and clears the flags in one step, so a flag raised by the audio thread just afterwards
    // waits for the next round. Several raises of one flag between rounds give one message.
    const uint32_t flags = pendingNotifications.exchange(0, std::memory_order_acq_rel);
    if (flags & kNotifyClock) clockBroadcaster.sendChangeMessage();
    if (flags & kNotifyVoiceMode) voiceModeBroadcaster.sendChangeMessage();
    retireMTSClients();
    deliverHostParameterChanges();
    syncHostView();
}

// Byte value 3 selects index 2, and 0 follows the global index, or slot 0 if that is out of range.
// From 9 up the index is 8 and the name is null, which readers must expect. Otherwise the name
// points into the state itself, not to a copy.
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

// --- Hand-off: audio thread -------------------------------------------------------------

bool ZornaProcessor::acceptAudioView() {
    // Without a newer view the audio thread's copies stay as they are, including what its own MIDI
    // requests changed.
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
        // With 5 requests sent and 4 applied, this block is skipped; the view published after the
        // fifth is drained brings the patch and tunings.
        audioPatch = v.currentPatch;
        // Must follow the patch copy, which overwrites all of audioPatch.
        overlayHostValues();
        std::memcpy(audioTunings, v.tunings, sizeof audioTunings);
    }
    // Set even when the patch was held back, because the mapping and settings were replaced.
    audioSettingsChanged_ = true;
    return true;
}

// --- Message side: state operations ------------------------------------------------------

void ZornaProcessor::pushUndo() {
    // Call this before changing the state: it stores the state as it is now. `position` counts the
    // steps that can be undone, and `base` is where the oldest one lies in the ring.
    ZornaUndoHistory& h = undoHistory;
    // One slot stays free for the current state that undo stores. In a ring of 4 with position 3
    // and base 0, base becomes 1 and position 2, the state goes into slot 3, and slot 0, which
    // held the oldest step, is free.
    if (h.position >= ZORNA_UNDO_SLOTS - 1) {
        h.base = (h.base + 1) % ZORNA_UNDO_SLOTS;
        h.position -= 1;
    }
    h.slots[(h.position + h.base) % ZORNA_UNDO_SLOTS] = state;
    h.position += 1;
    // A new step ends the redo branch: whatever lay beyond it can no longer be reached.
    h.newest = h.position;
}

void ZornaProcessor::undo() {
    // A queued program change or tuning dump pushes its own undo step, so it has to be in the
    // history before the position is read.
    drainAudioRequests();
    ZornaUndoHistory& h = undoHistory;
    if (h.position == 0) return;
    // At the newest end the current state is not in the ring yet. After one change from A to B,
    // slot 0 holds A; B is put into slot 1 here, so that redo can return to it.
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
    // Draining may push an undo step, which drops the redo steps, so the check below has to come
    // after it.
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

// An index out of range gives the first patch, so the result is never null.
const patch_t* ZornaProcessor::bankPatch(uint64_t i) const { return &state.bank[i < ZORNA_BANK_SIZE ? i : 0]; }

ZornaTuning_t* ZornaProcessor::tuning(uint64_t i) { return &state.tunings[i < ZORNA_TUNING_SLOTS ? i : 0]; }

void ZornaProcessor::commitCurrentPatch() {
    drainAudioRequests();
    // The bank slot is overwritten without an undo step.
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
    // The argument must hold a full bank. It may overlap the state's own bank, hence memmove, and
    // passing that bank itself only selects its first patch again.
    if (patches != state.bank) std::memmove(state.bank, patches, sizeof state.bank);
    state.bankIndex = 0;
    state.currentPatch = state.bank[0];
    // Requested before publishState, so that the view published next carries the reset.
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
    // Edits to the current patch that were not committed to the bank are replaced below; this step
    // is the way back to them.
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
        // Clearing the whole field and copying at most one byte less than its size keeps the name
        // terminated and leaves no rest of a longer one.
        std::memset(p.name, 0, sizeof p.name);
        std::memcpy(p.name, filtered.data(), std::min(filtered.size(), sizeof p.name - 1));
    };
    store(state.bank[i]);
    // The current patch is a separate copy of its bank slot, so it needs the new name too.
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
    // Moving 2 to 5 shifts patches 3, 4 and 5 down to 2, 3 and 4, and then the saved patch goes
    // into 5.
    if (to > from)
        std::memmove(&state.bank[from], &state.bank[from + 1], (to - from) * sizeof(patch_t));
    else
        std::memmove(&state.bank[to + 1], &state.bank[to], (from - to) * sizeof(patch_t));
    state.bank[to] = moving;

    // The selection follows its patch: in a move from 2 to 5, a selected 2 becomes 5, a selected 4
    // becomes 3, and 6 stays.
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
    // midiVoiceMode stores 0 or 1 in an override; 2 is neither. It is stored even when the setting
    // did not change.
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
    // Clamped before the cast: 70000 becomes 500 instead of wrapping to 4464.
    state.internalClockTempo = (uint16_t)std::clamp(bpm, 5, 500);
    publishState();
    clockBroadcaster.sendChangeMessage();
}

bool ZornaProcessor::isCurrentClockTempoSetByHost() const {
    // A play head that tells only the time (the standalone program's player does) leaves the
    // internal tempo in charge: only a tempo the host gave counts as set by the host.
    return !state.forceInternalClock && hostTempoInUse.load(std::memory_order_relaxed);
}

void ZornaProcessor::setGlobalTuningIndex(uint64_t slot) {
    if (slot >= ZORNA_TUNING_SLOTS) return;
    drainAudioRequests();
    pushUndo();
    state.globalTuningIndex = slot;
    publishState();  // also selects the tuning
    tuningBroadcaster.sendChangeMessage();
}
