// ZornaProcessor: the external tuning client. The message side registers and drops it; the
// audio thread takes the published client once per processBlock and asks it for retunings.
// A dropped client is freed only once the audio thread can no longer hold it (audioBlockSeq).
#include "processor/zorna_processor.h"

#include <algorithm>
#include <utility>

// --- Message side --------------------------------------------------------------------------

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

// --- Audio thread: ZornaExternalTuner ----------------------------------------------------

short ZornaProcessor::ZornaExternalTunerDetuned(unsigned char note) const {
    if (audioMtsClient_ == nullptr) return 0;
    double semitones = MTS_RetuningInSemitones(audioMtsClient_, (char)note, 0);
    // The value comes from another program: whatever it is, it stays within what a detune in
    // hundredths of a semitone can hold.
    if (!(semitones == semitones)) return 0;
    semitones = std::clamp(semitones, -327.68, 327.67);
    return (short)(int)((float)semitones * 100.0f);
}
