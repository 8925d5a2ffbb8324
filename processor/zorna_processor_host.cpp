// ZornaProcessor: the host parameters and the host's programs. The host writes the cells of
// `hostValues` from any thread; the audio thread lays them over its patch (applyHostWrites,
// overlayHostValues), the message side takes them into the state and brings the cells to the
// state (absorbHostWrites) and tells the editor (deliverHostParameterChanges). The programs
// answer the host's other threads from what publishProgramNames publishes.
#include "processor/zorna_processor.h"

#include "patch/zorna_xml_text.h"
#include "processor/zorna_processor_internal.h"

#include <cstring>
#include <utility>

using namespace zorna_processor_detail;

namespace {

// Program selections of the host this soon after a restored state are ignored.
constexpr uint32_t kProgramGuardMs = 1000;

}  // namespace

// --- Host parameters: message side -------------------------------------------------------

void ZornaProcessor::absorbHostWrites() {
    unsigned char* bytes[ZORNA_HOST_PARAMETER_COUNT];
    for (size_t i = 0; i < ZORNA_HOST_PARAMETER_COUNT; ++i)
        bytes[i] = &state.currentPatch.sections[ZornaHostParameterOffset(i)];
    uint64_t written = 0;
    const uint64_t changed = hostValues.sync(bytes, &written);
    // The host knows what it wrote: it is never told it back.
    for_each_bit(written, [&](size_t i) { hostSeen_[i] = *bytes[i]; });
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

void ZornaProcessor::onCurrentPatchUpdate(const patch_update_t& update) {
    // The edit is in the state: the host's view takes it before it is told.
    absorbHostWrites();
    for (size_t i = 0; i < ZORNA_HOST_PARAMETER_COUNT; ++i) {
        const metapatch_param_coords_t& c = hostParameterCoords[i];
        const unsigned module = patch_module_index(c.section, c.slot);
        if (module >= PATCH_MODULE_COUNT) continue;
        const unsigned char b = update.modules[module];
        if (!(b > PATCH_UPDATE_UNCHANGED || b == c.param)) continue;
        if (hostParameters[i] == nullptr || hostIsChanging[i]) continue;
        tellHost(i);
    }
}

void ZornaProcessor::tellHost(size_t i) {
    KULAudioParameter* parameter = hostParameters[i];
    hostSeen_[i] = parameter->byte();
    if (!gestureOpen[i]) parameter->beginChangeGesture();
    parameter->sendValueChangedMessageToListeners(parameter->getValue());
    if (!gestureOpen[i]) parameter->endChangeGesture();
}

void ZornaProcessor::syncHostView() {
    // The host's wrappers pass what they are told on to the host only on the message thread;
    // a host thread that holds the message-manager lock leaves it to the timer.
    if (!juce::MessageManager::existsAndIsCurrentThread()) return;
    absorbHostWrites();
    for (size_t i = 0; i < ZORNA_HOST_PARAMETER_COUNT; ++i)
        if (hostParameters[i] != nullptr && !hostIsChanging[i] && hostParameters[i]->byte() != hostSeen_[i]) tellHost(i);
    const int program = (int)bankIndexClamped();
    if (program != hostSeenProgram_) {
        hostSeenProgram_ = program;
        updateHostDisplay(ChangeDetails().withProgramChanged(true));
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
    hostSeen_[i] = hostParameters[i]->byte();
    hostParameters[i]->sendValueChangedMessageToListeners(hostParameters[i]->getValue());
}

void ZornaProcessor::endContinuousGesture(metapatch_param_coords_t coords) {
    const int i = ZornaHostParameterIndex(coords);
    if (i < 0 || hostParameters[i] == nullptr) return;
    hostParameters[i]->endChangeGesture();
    gestureOpen[i] = false;
}

// --- Host parameters: audio thread --------------------------------------------------------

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

// --- Programs ------------------------------------------------------------------------------

int ZornaProcessor::getCurrentProgram() {
    if (onMessageSide()) return (int)bankIndexClamped();
    return currentProgram_.load(std::memory_order_acquire);
}

void ZornaProcessor::setCurrentProgram(int index) {
    const juce::MessageManagerLock lock;
    drainAudioRequests();
    if (index < 0 || index >= (int)ZORNA_BANK_SIZE) return;
    if ((uint64_t)index == state.bankIndex) {
        hostSeenProgram_ = index;
        return;
    }
    // A selection ignored after a restore is not corrected: a host may hold our correction
    // back and later send it as a selection of its own, over one it made meanwhile.
    if (stateRestored_ && juce::Time::getMillisecondCounter() - lastStateRestoreMs < kProgramGuardMs) return;
    // The host shows the program it selected: it is not told it back.
    hostSeenProgram_ = index;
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
    // Names come from records, outside bytes: not every one is valid UTF-8.
    return ZornaTextOfField(name, PATCH_NAME_SIZE);
}

void ZornaProcessor::changeProgramName(int index, const juce::String& name) {
    if (index < 0) return;
    const juce::MessageManagerLock lock;
    setPatchName((uint64_t)index, name);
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
