// The render loop of one host block: MIDI carried over from the previous block, the input
// converted to the engine's rate, one engine block of 48 samples whenever the host has read
// every frame of the previous one, the output converted back to the host's rate, the
// start-up fade and the MIDI hand-over to the next block.
//
// It is written against the two engine operations it calls (process_midi and process), so
// that it runs with the real engine in the processor and with small engines in tests.
// Audio thread only, except prepare(); nothing here allocates after prepare().
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "processor/rendering_adapter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Where the host's transport is: clock source of the block (1 internal, 2 MIDI clock, 3 host
// transport running), tempo in beats per ms, position in quarter notes at the block's start,
// and the start in ms of this part of the host block (a long host block is rendered in parts).
struct zorna_block_clock {
    uint8_t source = 1;
    double beatsPerMs = 0.0;
    double quarterNotes = 0.0;
    double offsetMs = 0.0;
};

class zorna_block_loop {
public:
    // An engine block that yields no host frame (the converter filling its delay at low host
    // rates) is followed by another one, at most this many times for one host sample.
    static constexpr int kMaxEngineBlocksPerSample = 8;
    static constexpr float kFadeStartMs = 250.0f;
    static constexpr float kFadeEndMs = 500.0f;
    // Room reserved for the MIDI events of one host block, so that carrying them over to the
    // next block does not allocate.
    static constexpr size_t kMidiReserveBytes = 16384;

    explicit zorna_block_loop(rendering_adapter& adapter) : adapter_(adapter) {}

    // Starts a playing period: time, fade and carried MIDI restart from zero.
    void prepare(float rate, int blockSize) {
        sampleRate = rate;
        pendingMidi.clear();
        pendingMidi.ensureSize(kMidiReserveBytes);
        renderTimeMs = 0.0;
        fadeGain = 0.0f;
        adapter_.setup(rate, (uint64_t)std::max(blockSize, 1));
    }

    // Hands the engine the events that no engine block of the previous host block reached,
    // stamped with the start of this block.
    template <class Engine>
    void feedCarriedMidi(Engine& engine) {
        for (const auto event : pendingMidi)
            engine.process_midi(event.data, (unsigned long long)event.numBytes, (unsigned)renderTimeMs);
    }

    // Renders n host samples. `patch` is read by the engine in every block; beforeBlock() runs
    // after the MIDI of an engine block and just before the engine renders it. The host's
    // MIDI buffer is left empty: its events move to the carried events, less those an engine
    // block has seen.
    template <class Engine, class BeforeBlock>
    void render(Engine& engine, const unsigned char* patch, const float* inLeft, const float* inRight,
                float* outLeft, float* outRight, int n, juce::MidiBuffer& midi, const zorna_block_clock& clock,
                BeforeBlock&& beforeBlock) {
        // The whole input is converted before any output sample is written: the host's input
        // and output channels may be the same memory.
        adapter_.pushInput(inLeft, inRight, (uint64_t)n);

        int fedLimit = 0;
        auto next = midi.cbegin();
        const bool canRender = adapter_.canProduceOutput();
        for (int s = 0; s < n;) {
            for (int attempt = 0; canRender && adapter_.outputConsumed() && attempt < kMaxEngineBlocksPerSample;
                 ++attempt)
                renderEngineBlock(engine, patch, s, n, midi, next, fedLimit, clock, beforeBlock);
            if (!adapter_.outputConsumed()) {
                // Every frame of the converted block that this host block has room for, at once.
                const uint64_t left = adapter_.framesInBlock - adapter_.readPosition;
                const int run = (int)std::min<uint64_t>(left, (uint64_t)(n - s));
                std::memcpy(outLeft + s, adapter_.outConverter.outLeft.get() + adapter_.readPosition,
                            (size_t)run * sizeof(float));
                std::memcpy(outRight + s, adapter_.outConverter.outRight.get() + adapter_.readPosition,
                            (size_t)run * sizeof(float));
                adapter_.readPosition += (uint64_t)run;
                s += run;
            } else {
                outLeft[s] = 0.0f;
                outRight[s] = 0.0f;
                ++s;
            }
        }

        const double startMs = renderTimeMs;
        renderTimeMs += n * 1000.0 / sampleRate;
        applyFade(outLeft, outRight, n, startMs);

        // Copied rather than swapped and trimmed: the framework shrinks a buffer's storage when
        // events are removed from it, and the carried events keep this loop's own storage.
        pendingMidi.clear();
        for (const auto event : midi)
            if (fedLimit == 0 || event.samplePosition >= fedLimit)
                pendingMidi.addEvent(event.data, event.numBytes, event.samplePosition);
        midi.clear();
    }

    // Silence for the first 250 ms after prepare(), then a squared rise to full level at
    // 500 ms: every block that starts before 250 ms is silent, and from then on the gain moves
    // linearly across each block to the curve's value at the block's end. The first block
    // past 500 ms ramps the rest of the way to full level, so that a long block before it does
    // not leave a step in the level.
    void applyFade(float* left, float* right, int n, double startMs) {
        if ((float)startMs < kFadeStartMs) {
            std::fill(left, left + n, 0.0f);
            std::fill(right, right + n, 0.0f);
            fadeGain = 0.0f;
            return;
        }
        const float t = (float)renderTimeMs;
        if (t >= kFadeEndMs && fadeGain >= 1.0f) return;
        float target = 1.0f;
        if (t < kFadeEndMs) {
            const float root = (t - kFadeStartMs) * 0.004f;
            target = root * root;
        }
        for (int i = 0; i < n; ++i) {
            const float gain = fadeGain + (float)(i + 1) * (target - fadeGain) / (float)n;
            left[i] *= gain;
            right[i] *= gain;
        }
        // A block of no frames moves nothing: the gain stays where it was.
        if (n > 0) fadeGain = target;
    }

    juce::MidiBuffer pendingMidi;
    float sampleRate = 1.0f;
    double renderTimeMs = 0.0;  // ms of host audio rendered since prepare()
    float fadeGain = 0.0f;

private:
    template <class Engine, class BeforeBlock>
    void renderEngineBlock(Engine& engine, const unsigned char* patch, int s, int n, juce::MidiBuffer& midi,
                           juce::MidiBufferIterator& next, int& fedLimit, const zorna_block_clock& clock,
                           BeforeBlock& beforeBlock) {
        float inLeft[ZORNA_ENGINE_BLOCK];
        float inRight[ZORNA_ENGINE_BLOCK];
        adapter_.takeInputBlock(inLeft, inRight);

        // The MIDI of the host samples that the previous engine block covered.
        fedLimit = (int)std::min<int64_t>(n, (int64_t)s + (int64_t)adapter_.framesInBlock);
        for (; next != midi.cend(); ++next) {
            const auto event = *next;
            if (event.samplePosition >= fedLimit) break;
            const double at = std::max(0.0, event.samplePosition * 1000.0 / sampleRate + renderTimeMs);
            engine.process_midi(event.data, (unsigned long long)event.numBytes, (unsigned)at);
        }

        beforeBlock();

        const double offset = s * 1000.0 / sampleRate;
        double ticks = 0.0;
        const double* song = nullptr;
        if (clock.source == 3) {
            ticks = (clock.beatsPerMs * (offset + clock.offsetMs) + clock.quarterNotes) * 24.0;
            song = &ticks;
        }
        const double timeMs = offset + renderTimeMs;
        engine.process(patch, (unsigned)timeMs, timeMs, song, inLeft, inRight, adapter_.outBlockLeft,
                       adapter_.outBlockRight);
        adapter_.convertOutputBlock();
    }

    rendering_adapter& adapter_;
};
