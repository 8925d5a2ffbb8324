// ZornaProcessor: the host's saved state, the XML state document wrapped by the framework.
// The host calls these on a thread of its own; they take the message-manager lock and act as
// the message side.
#include "processor/zorna_processor.h"

#include "patch/zorna_state_xml.h"
#include "patch/zorna_xml_text.h"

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
    // The host's bytes are outside bytes: the framework's parser sees them only once they
    // have been checked to be valid text of the length the block states.
    if (data != nullptr && sizeInBytes > 0)
        if (const auto document = ZornaXmlFromStateBlock(data, (size_t)sizeInBytes)) ZornaXMLRead(*document, state);
    publishState();  // also selects the tuning, and on the message thread tells the host
    // A host that restores a state on a thread of its own is told the restored values and
    // program by the framework's wrapper as soon as this returns (the VST3 wrapper reads them
    // back for the host); the timer telling it again later could overtake a selection the
    // host makes meanwhile.
    if (!juce::MessageManager::existsAndIsCurrentThread()) {
        for (size_t i = 0; i < ZORNA_HOST_PARAMETER_COUNT; ++i) hostSeen_[i] = hostValues.byte(i);
        hostSeenProgram_ = (int)bankIndexClamped();
    }

    // External tuning follows the restored flag; a set flag registers a fresh client.
    setMTSESPEnabled(state.mtsESPClient);

    currentPatchBroadcaster.sendChangeMessage();
    bankBroadcaster.sendChangeMessage();
    tuningBroadcaster.sendChangeMessage();
    clockBroadcaster.sendChangeMessage();
    voiceModeBroadcaster.sendChangeMessage();
    historyBroadcaster.sendChangeMessage();
}
