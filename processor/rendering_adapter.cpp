#include "processor/rendering_adapter.h"

#include "engine/kernels/dsp_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Frames the converter may hand out beyond ratio x input in one call.
constexpr uint64_t kOutputMargin = 16;

uint64_t ceil_frames(float value) {
    if (!(value > 0.0f)) return 0;
    return (uint64_t)std::ceil(value);
}

}  // namespace

samplerate_converter::samplerate_converter() {
    state = src_new(SRC_SINC_MEDIUM_QUALITY, 2, nullptr);
}

samplerate_converter::~samplerate_converter() {
    if (state != nullptr) src_delete(state);
}

float samplerate_converter::setup(float from, float to, uint64_t newMaxIn) {
    const float ratio = to / from;
    // libsamplerate refuses ratios outside 1/256..256; such a converter produces nothing.
    const bool valid = std::isfinite(ratio) && src_is_valid_ratio(ratio);
    if (state != nullptr && valid) src_set_ratio(state, ratio);
    active = ratio != 1.0f;

    maxIn = newMaxIn;
    maxOut = valid ? ceil_frames((float)maxIn * ratio) : 0;
    // A converter that cannot convert keeps no room for output, so it never produces any.
    outCapacity = !active ? maxIn : (valid && state != nullptr ? maxOut + kOutputMargin : 0);

    interleavedIn.reset(new float[2 * maxIn]());
    interleavedOut.reset(new float[2 * outCapacity]());
    outLeft.reset(new float[std::max<uint64_t>(2 * maxOut, outCapacity)]());
    outRight.reset(new float[std::max<uint64_t>(2 * maxOut, outCapacity)]());

    data = SRC_DATA{};
    data.data_in = interleavedIn.get();
    data.data_out = interleavedOut.get();
    data.input_frames = (long)maxIn;
    data.output_frames = (long)outCapacity;
    data.end_of_input = 0;
    data.src_ratio = valid ? ratio : 1.0;

    // Prime the filter with one block of silence so that the first real block does not start
    // with the whole of the converter's delay; what it produces is thrown away.
    if (active && outCapacity > 0 && maxIn > 0) src_process(state, &data);
    return ratio;
}

uint64_t samplerate_converter::process(const float* left, const float* right, uint64_t frames) {
    frames = std::min(frames, maxIn);
    if (!active) {
        std::memcpy(outLeft.get(), left, frames * sizeof(float));
        std::memcpy(outRight.get(), right, frames * sizeof(float));
        return frames;
    }
    if (state == nullptr || outCapacity == 0 || frames == 0) return 0;

    float* in = interleavedIn.get();
    for (uint64_t i = 0; i < frames; ++i) {
        in[2 * i] = left[i];
        in[2 * i + 1] = right[i];
    }
    // The converter normally takes the whole input in one call; should it stop early (its
    // own buffer full), the rest is handed over again so that no input is lost.
    uint64_t consumed = 0, produced = 0;
    while (consumed < frames && produced < outCapacity) {
        data.data_in = in + 2 * consumed;
        data.input_frames = (long)(frames - consumed);
        data.data_out = interleavedOut.get() + 2 * produced;
        data.output_frames = (long)(outCapacity - produced);
        data.input_frames_used = 0;
        data.output_frames_gen = 0;
        if (src_process(state, &data) != 0) break;
        consumed += (uint64_t)data.input_frames_used;
        produced += (uint64_t)data.output_frames_gen;
        if (data.input_frames_used == 0 && data.output_frames_gen == 0) break;
    }
    const float* out = interleavedOut.get();
    for (uint64_t i = 0; i < produced; ++i) {
        outLeft[i] = out[2 * i];
        outRight[i] = out[2 * i + 1];
    }
    return produced;
}

void rendering_fifo::reset(uint64_t newCapacity) {
    storage.reset(new float[newCapacity == 0 ? 1 : newCapacity]());
    data = storage.get();
    capacity = newCapacity;
    write = 0;
    read = 0;
}

uint64_t rendering_fifo::used() const {
    // Both positions stay below the capacity (no division: this runs several times a block).
    return write >= read ? (uint64_t)write - read : (uint64_t)write + capacity - read;
}

uint64_t rendering_fifo::space() const { return capacity == 0 ? 0 : capacity - 1 - used(); }

uint64_t rendering_fifo::push(const float* frames, uint64_t count) {
    count = std::min(count, space());
    // In at most two runs: up to the end of the storage, then from its start.
    const uint64_t w = write;
    const uint64_t first = std::min(count, capacity - w);
    std::memcpy(data + w, frames, first * sizeof(float));
    std::memcpy(data, frames + first, (count - first) * sizeof(float));
    write = (uint32_t)(count - first > 0 ? count - first : (w + first == capacity ? 0 : w + first));
    return count;
}

bool rendering_fifo::pop(float* out, uint64_t count) {
    if (used() < count) return false;
    const uint64_t r = read;
    const uint64_t first = std::min(count, capacity - r);
    std::memcpy(out, data + r, first * sizeof(float));
    std::memcpy(out + first, data, (count - first) * sizeof(float));
    read = (uint32_t)(count - first > 0 ? count - first : (r + first == capacity ? 0 : r + first));
    return true;
}

uint64_t rendering_fifo_capacity(float hostRate, uint64_t hostBlock) {
    const float up = (float)ZORNA_ENGINE_RATE / hostRate;
    const float down = hostRate / (float)ZORNA_ENGINE_RATE;
    const uint64_t formula = ceil_frames(std::max(up, down) * (float)hostBlock) * 10;
    // A FIFO must hold one host block's converted input on top of an engine block that is
    // waiting to fill; with tiny host blocks ten of them are less than one engine block.
    const uint64_t floor = 2 * (ceil_frames(up * (float)hostBlock) + kOutputMargin + ZORNA_ENGINE_BLOCK) + 1;
    return std::max(formula, floor);
}

void rendering_adapter::setup(float hostRate, uint64_t hostBlock) {
    const float ratio = inConverter.setup(hostRate, (float)ZORNA_ENGINE_RATE, hostBlock);
    // The medium sinc filter reaches some 46 input frames to each side at the engine's rate,
    // stretched by the ratio when the host rate is above it; four times that is left to drain.
    // Its history is kept across setups, so a setup does not count as silence.
    const float stretch = ratio > 0.0f && ratio < 1.0f ? 1.0f / ratio : 1.0f;
    silentInputReach = std::isfinite(stretch) ? ceil_frames(4.0f * 64.0f * stretch) : UINT64_MAX;
    silentInputRun = 0;
    skippedFraction = 0.0;
    zerosCapacity = std::max<uint64_t>(inConverter.outCapacity, 1);
    zeros.reset(new float[zerosCapacity]());
    const float outRatio = outConverter.setup((float)ZORNA_ENGINE_RATE, hostRate, ZORNA_ENGINE_BLOCK);
    const float outStretch = outRatio > 0.0f && outRatio < 1.0f ? 1.0f / outRatio : 1.0f;
    silentOutputReach = std::isfinite(outStretch) ? ceil_frames(4.0f * 64.0f * outStretch) : UINT64_MAX;
    silentOutputRun = 0;
    skippedOutputFraction = 0.0;
    const uint64_t capacity = rendering_fifo_capacity(hostRate, hostBlock);
    inputFifoLeft.reset(capacity);
    inputFifoRight.reset(capacity);
    std::fill(std::begin(outBlockLeft), std::end(outBlockLeft), 0.0f);
    std::fill(std::begin(outBlockRight), std::end(outBlockRight), 0.0f);
    readPosition = 0;
    framesInBlock = 0;
}

void rendering_adapter::pushSilence(uint64_t frames) {
    while (frames > 0) {
        const uint64_t n = std::min(frames, zerosCapacity);
        inputFifoLeft.push(zeros.get(), n);
        inputFifoRight.push(zeros.get(), n);
        frames -= n;
    }
}

void rendering_adapter::pushInput(const float* left, const float* right, uint64_t frames) {
    const uint64_t chunk = std::max<uint64_t>(inConverter.maxIn, 1);
    for (uint64_t done = 0; done < frames && inConverter.maxIn > 0;) {
        const uint64_t n = std::min(chunk, frames - done);
        if (inConverter.active && skipSilentInput) {
            const bool silent = dsp_all_positive_zero(left + done, n) && dsp_all_positive_zero(right + done, n);
            if (silent && silentInputRun >= silentInputReach && inConverter.outCapacity > 0) {
                const double owed = skippedFraction + (double)n * inConverter.data.src_ratio;
                const uint64_t whole = (uint64_t)owed;
                skippedFraction = owed - (double)whole;
                pushSilence(whole);
                done += n;
                continue;
            }
            // The owed fraction is kept across the stretches of sound, so that the frames put
            // in for silence never drift from what the converter would have handed out.
            silentInputRun = silent ? std::min(silentInputRun + n, silentInputReach) : 0;
        }
        if (!inConverter.active) {
            // At the engine's rate the frames go in as they are.
            inputFifoLeft.push(left + done, n);
            inputFifoRight.push(right + done, n);
            done += n;
            continue;
        }
        const uint64_t produced = inConverter.process(left + done, right + done, n);
        inputFifoLeft.push(inConverter.outLeft.get(), produced);
        inputFifoRight.push(inConverter.outRight.get(), produced);
        done += n;
    }
}

void rendering_adapter::takeInputBlock(float* left, float* right) {
    if (inputFifoLeft.used() >= ZORNA_ENGINE_BLOCK && inputFifoRight.used() >= ZORNA_ENGINE_BLOCK) {
        inputFifoLeft.pop(left, ZORNA_ENGINE_BLOCK);
        inputFifoRight.pop(right, ZORNA_ENGINE_BLOCK);
        return;
    }
    std::fill(left, left + ZORNA_ENGINE_BLOCK, 0.0f);
    std::fill(right, right + ZORNA_ENGINE_BLOCK, 0.0f);
}

void rendering_adapter::convertOutputBlock() {
    readPosition = 0;
    if (outConverter.active && skipSilentOutput && outConverter.outCapacity > 0) {
        const bool silent =
            dsp_all_positive_zero(outBlockLeft, ZORNA_ENGINE_BLOCK) && dsp_all_positive_zero(outBlockRight, ZORNA_ENGINE_BLOCK);
        if (silent && silentOutputRun >= silentOutputReach) {
            const double owed = skippedOutputFraction + (double)ZORNA_ENGINE_BLOCK * outConverter.data.src_ratio;
            const uint64_t whole = std::min((uint64_t)owed, outConverter.outCapacity);
            skippedOutputFraction = owed - (double)whole;
            std::memset(outConverter.outLeft.get(), 0, whole * sizeof(float));
            std::memset(outConverter.outRight.get(), 0, whole * sizeof(float));
            framesInBlock = whole;
            return;
        }
        silentOutputRun = silent ? std::min(silentOutputRun + ZORNA_ENGINE_BLOCK, silentOutputReach) : 0;
    }
    framesInBlock = outConverter.process(outBlockLeft, outBlockRight, ZORNA_ENGINE_BLOCK);
}
