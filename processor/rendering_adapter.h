// The bridge between the host's sample rate and block size and the engine's fixed 48 kHz
// blocks of 48 samples: a stereo converter for the audio input, FIFOs that collect converted
// input until a whole engine block is there, a stereo converter for the engine's output and
// the converted output of the last engine block with a read position into it.
//
// Everything here is sized by setup() (called while no block is processed) and afterwards
// used on the audio thread only; nothing allocates after setup.
#pragma once

#include <samplerate.h>

#include <cstddef>
#include <cstdint>
#include <memory>

inline constexpr uint64_t ZORNA_ENGINE_RATE = 48000;
inline constexpr uint64_t ZORNA_ENGINE_BLOCK = 48;

// One stereo libsamplerate converter (medium-quality sinc) with its own buffers.
class samplerate_converter {
public:
    samplerate_converter();
    ~samplerate_converter();
    samplerate_converter(const samplerate_converter&) = delete;
    samplerate_converter& operator=(const samplerate_converter&) = delete;

    // Prepares conversion from `from` Hz to `to` Hz for calls of at most `maxIn` frames and
    // returns the ratio to / from. The converter keeps its filter history across setups.
    float setup(float from, float to, uint64_t maxIn);
    // Converts `frames` frames (at most maxIn; anything beyond is not read) and returns the
    // number of frames produced into outLeft and outRight.
    uint64_t process(const float* left, const float* right, uint64_t frames);

    SRC_STATE* state = nullptr;
    SRC_DATA data{};
    std::unique_ptr<float[]> interleavedIn;
    std::unique_ptr<float[]> interleavedOut;
    std::unique_ptr<float[]> outLeft;
    std::unique_ptr<float[]> outRight;
    uint64_t maxIn = 0;
    uint64_t maxOut = 0;
    // Room for the produced frames: maxOut and a margin, because the converter does not hand
    // out exactly ratio x input frames on every call.
    uint64_t outCapacity = 0;
    bool active = false;
};

// A ring of floats for one thread: at most capacity - 1 frames.
struct rendering_fifo {
    float* data = nullptr;
    uint64_t capacity = 0;
    uint32_t write = 0;
    uint32_t read = 0;
    std::unique_ptr<float[]> storage;

    void reset(uint64_t newCapacity);
    uint64_t used() const;
    uint64_t space() const;
    // Appends as many of `count` frames as fit; returns how many were stored.
    uint64_t push(const float* frames, uint64_t count);
    // Takes `count` frames from the front; false (and nothing taken) when fewer are there.
    bool pop(float* out, uint64_t count);
};

class rendering_adapter {
public:
    // Both converters are created; nothing is sized until setup().
    rendering_adapter() = default;
    rendering_adapter(const rendering_adapter&) = delete;
    rendering_adapter& operator=(const rendering_adapter&) = delete;

    // Sizes everything for host blocks of at most `hostBlock` frames at `hostRate` and empties
    // the FIFOs and the output block, so that the next host sample renders an engine block.
    void setup(float hostRate, uint64_t hostBlock);

    // Converts `frames` host input frames and appends them to the input FIFOs (frames beyond
    // their free space are dropped). Any number of frames may be passed.
    //
    // An instrument track feeds silence. Once the input and everything the input converter
    // still holds are silent (all bits zero), the converter would only produce zeros, so it is
    // not run: zeros go into the FIFOs at its rate instead (ratio x input frames, carried as a
    // fraction). The converter resumes where it stopped when sound comes back, so what it
    // makes of that sound is its own conversion; only the sub-sample phase at which it samples
    // the input and the count of frames it hands out may differ from a converter that ran on
    // through the silence, by at most two frames at the engine's rate however many silent
    // stretches there were.
    void pushInput(const float* left, const float* right, uint64_t frames);
    // Fills the two 48-frame engine input blocks from the FIFOs when they hold a whole block;
    // otherwise leaves them silent.
    void takeInputBlock(float* left, float* right);
    // Converts the engine's output block (outBlockLeft/Right) to the host rate; the read
    // position starts again at 0.
    //
    // With no note sounding the engine's blocks are silent (all bits zero). Once the
    // converter has taken enough of them that nothing but silence is left in it, it is not
    // run: the block becomes zeros at its rate instead (ratio x 48 frames, carried as a
    // fraction), exactly as for the input. The converter resumes where it stopped when sound
    // comes back, so the sound it converts is its own conversion; only the sub-sample phase
    // at which it samples the engine's output and the count of frames it hands out may
    // differ from a converter that ran on through the silence, by at most two frames at the
    // host's rate however many silent stretches there were.
    void convertOutputBlock();

    // True when every frame of the last converted output block has been read.
    bool outputConsumed() const { return readPosition >= framesInBlock; }
    // Whether an output block can ever produce frames (false only when libsamplerate could
    // not create the converter, or cannot convert at the host's rate).
    bool canProduceOutput() const { return !outConverter.active || outConverter.outCapacity > 0; }

    samplerate_converter inConverter;
    samplerate_converter outConverter;
    rendering_fifo inputFifoLeft;
    rendering_fifo inputFifoRight;
    float outBlockLeft[ZORNA_ENGINE_BLOCK] = {};
    float outBlockRight[ZORNA_ENGINE_BLOCK] = {};
    uint64_t readPosition = 0;
    uint64_t framesInBlock = 0;

    // False runs the input converter on every frame (tests compare the two).
    bool skipSilentInput = true;
    // Silent input frames fed to the input converter since the last frame with sound, and how
    // many it takes before nothing but silence is left in the converter.
    uint64_t silentInputRun = 0;
    uint64_t silentInputReach = 0;
    // Fraction of a frame owed to the FIFOs while the converter is not run.
    double skippedFraction = 0.0;
    std::unique_ptr<float[]> zeros;
    uint64_t zerosCapacity = 0;

    // The same for the output converter, counted in engine frames.
    bool skipSilentOutput = true;
    uint64_t silentOutputRun = 0;
    uint64_t silentOutputReach = 0;
    double skippedOutputFraction = 0.0;

private:
    void pushSilence(uint64_t frames);
};

// FIFO capacity for a host rate and block size: ten host blocks' worth of converted frames,
// and never less than what one host block and one engine block need together.
uint64_t rendering_fifo_capacity(float hostRate, uint64_t hostBlock);
