// ZornaProcessor: the audio block path. processBlock takes no lock of its own, allocates
// nothing and posts no message; it reads the state only through the view it takes
// (zorna_processor_state.cpp) and the host's cells (zorna_processor_host.cpp).
#include "processor/zorna_processor.h"

#include "processor/zorna_processor_internal.h"

#include <algorithm>
#include <atomic>

using namespace zorna_processor_detail;

namespace {

// The framework keeps MIDI messages of up to this many bytes without allocating.
constexpr int kShortMidiMessage = 8;

}  // namespace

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
    bool positionValid = false, hostTempo = false;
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
                if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0) {
                    tempo = (unsigned)std::min(*bpm, 65535.0);
                    hostTempo = true;
                }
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
    const bool previousHostTempo = hostTempoInUse.exchange(hostTempo, std::memory_order_relaxed);
    if (previousSource != clock.source || previousValid != positionValid || previousHostTempo != hostTempo ||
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
