// ZornaProcessor: the engine's MIDI callbacks (audio thread) and the requests they queue for
// the message side. A program change or tuning message takes effect on the audio thread's
// copies at once and is queued in `audioRequests`; the message side drains the ring
// (drainAudioRequests) and applies each request to the state with its undo step.
#include "processor/zorna_processor.h"

#include "engine/synth_midi.h"
#include "patch/patch_name.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// Tuning requests: the tuning program, then the dump's 16 name bytes and 384 data bytes, or
// the single-note changes' count byte and 4-byte entries.
constexpr size_t kTuningNameBytes = 16;
constexpr size_t kTuningDumpPayload = 1 + kTuningNameBytes + MIDI_TUNING_DUMP_BYTES;
constexpr size_t kNoteChangeBytes = 4;
// Entries of one single-note request record: the ring carries at most 1024 bytes a record.
constexpr size_t kNoteChangesPerRecord = 255;
static_assert(2 + kNoteChangesPerRecord * kNoteChangeBytes <= zorna_record_ring<65536>::kMaxPayload);

}  // namespace

// --- Audio thread ------------------------------------------------------------------------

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

// --- Message side ------------------------------------------------------------------------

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
