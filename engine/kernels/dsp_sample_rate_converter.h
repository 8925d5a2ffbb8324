// Oversampling for nonlinear code: polyphase 48-tap FIR converters that take a 48-sample
// block up to 2x or 4x the engine rate and back, and three wrappers that run a piece of
// per-sample code between them (one input, two inputs, or a generator with no input).
//
// The converters keep only their histories from block to block; the high-rate buffers live
// on the stack of the call. Everything is fixed-size and allocation-free.
#pragma once

#include <cstddef>

namespace dsp_sample_rate_converter_private {

enum SampleRateConversionDirection { SRC_UP = 0, SRC_DOWN = 1 };

inline constexpr size_t kTaps = 48;

// The four coefficient sets, first half (every set is symmetric: h[47 - k] = h[k]).
// Up by 2: all taps sum to 2.0, each of the two phases to 1.0.
inline constexpr float kUp2Half[24] = {
    2.4496385e-06f, 1.475148e-05f, 3.634726e-05f, 2.2654634e-05f, -0.000117213334f, -0.00038205172f,
    -0.00044425018f, 0.0002874885f, 0.0018886612f, 0.002882325f, 0.00062221836f, -0.005680228f,
    -0.011332096f, -0.007290635f, 0.010841421f, 0.032047573f, 0.031213013f, -0.00965757f,
    -0.07310379f, -0.100048445f, -0.02464456f, 0.16782908f, 0.40865216f, 0.5763607f};
// Down by 2 (a different filter; its taps sum to 1.00105).
inline constexpr float kDown2Half[24] = {
    0.0016786678f, -0.00038805985f, -0.0023150116f, -0.0004174436f, 0.00349962f, 0.0023268044f,
    -0.00450488f, -0.005381159f, 0.0042314744f, 0.009780192f, -0.0019248014f, -0.014682058f,
    -0.0037392573f, 0.019116163f, 0.013547088f, -0.020999448f, -0.028674085f, 0.01766191f,
    0.050747443f, -0.003656223f, -0.08655803f, -0.038992703f, 0.18433185f, 0.40583712f};
// Up by 4: all taps sum to 4.0, each phase to 1.0 within 0.0001. Down by 4 is the same set
// times 0.25.
inline constexpr float kUp4Half[24] = {
    -0.0006014372f, -0.0011160275f, -0.0015475699f, -0.0012886081f, 0.00027868862f, 0.0035293428f,
    0.008203156f, 0.013089706f, 0.016002f, 0.0141907465f, 0.0052310387f, -0.0117791565f,
    -0.035067387f, -0.059532523f, -0.07699934f, -0.07757902f, -0.05198497f, 0.005703717f,
    0.095595986f, 0.21066606f, 0.33713105f, 0.45666036f, 0.5500088f, 0.6012054f};

struct SymmetricTaps {
    float h[kTaps];
    constexpr SymmetricTaps(const float (&half)[24], float scale) : h{} {
        for (size_t k = 0; k < 24; ++k) h[k] = h[kTaps - 1 - k] = half[k] * scale;
    }
};

// The coefficient set of one converter.
template <SampleRateConversionDirection D, size_t R, size_t L>
struct SRC_FIR;
template <>
struct SRC_FIR<SRC_UP, 2, 48> {
    static constexpr SymmetricTaps taps{kUp2Half, 1.0f};
};
template <>
struct SRC_FIR<SRC_DOWN, 2, 48> {
    static constexpr SymmetricTaps taps{kDown2Half, 1.0f};
};
template <>
struct SRC_FIR<SRC_UP, 4, 48> {
    static constexpr SymmetricTaps taps{kUp4Half, 1.0f};
};
template <>
struct SRC_FIR<SRC_DOWN, 4, 48> {
    static constexpr SymmetricTaps taps{kUp4Half, 0.25f};
};

template <SampleRateConversionDirection D, size_t R, size_t L>
class SampleRateConverter;

// Zero insertion followed by the 48-tap filter, in polyphase form: for input x[n] the
// outputs out[R n + p], p = 0..R-1, are the sum over k of h[R k + p] x[n - k]. The sums
// run over k in order for every output; the loops run across outputs, so they vectorise
// without reordering any sum.
template <size_t R, size_t L>
class SampleRateConverter<SRC_UP, R, L> {
    static_assert(L % R == 0);
    static constexpr size_t K = L / R;  // taps per phase
    static constexpr size_t kChunk = 48;

public:
    // Reads n input samples and writes n x R output samples.
    void Process(const float* in, float* out, size_t n) {
        const float* h = SRC_FIR<SRC_UP, R, L>::taps.h;
        float buffer[K - 1 + kChunk];  // the history, oldest first, then the chunk
        while (n > 0) {
            const size_t m = n < kChunk ? n : kChunk;
            for (size_t i = 0; i < K - 1; ++i) buffer[i] = history_[i];
            for (size_t j = 0; j < kChunk; ++j) buffer[K - 1 + j] = j < m ? in[j] : 0.0f;
            for (size_t p = 0; p < R; ++p) {
                // Whole chunks, so that the loops have a fixed length.
                float acc[kChunk] = {};
                for (size_t k = 0; k < K; ++k) {
                    const float c = h[R * k + p];
                    const float* x = &buffer[K - 1 - k];  // x[j] is input j - k
                    for (size_t j = 0; j < kChunk; ++j) acc[j] += c * x[j];
                }
                for (size_t j = 0; j < m; ++j) out[R * j + p] = acc[j];
            }
            for (size_t i = 0; i < K - 1; ++i) history_[i] = buffer[m + i];
            in += m;
            out += m * R;
            n -= m;
        }
    }

private:
    float history_[K - 1] = {};  // the last K - 1 inputs, oldest first
};

// The 48-tap filter evaluated at every R-th high-rate sample: output m is the sum over k of
// h[k] u[R m + R - 1 - k], newest sample first. The history holds the last 47 high-rate
// samples, oldest first.
template <size_t R, size_t L>
class SampleRateConverter<SRC_DOWN, R, L> {
    static constexpr size_t kChunk = 48;

public:
    // Reads n x R high-rate samples and writes n outputs.
    void Process(const float* in, float* out, size_t n) {
        const float* h = SRC_FIR<SRC_DOWN, R, L>::taps.h;
        constexpr size_t kLength = L - 1 + kChunk * R;  // the history, then the chunk
        // The samples split by position modulo R, so that every tap reads consecutive
        // floats for consecutive outputs.
        constexpr size_t kPhaseLength = (kLength + R - 1) / R;
        float buffer[kPhaseLength * R];
        float phases[R][kPhaseLength];
        while (n > 0) {
            const size_t m = n < kChunk ? n : kChunk;
            for (size_t i = 0; i < L - 1; ++i) buffer[i] = history_[i];
            for (size_t i = 0; i < m * R; ++i) buffer[L - 1 + i] = in[i];
            for (size_t i = L - 1 + m * R; i < kPhaseLength * R; ++i) buffer[i] = 0.0f;
            for (size_t q = 0; q < R; ++q)
                for (size_t i = 0; i < kPhaseLength; ++i) phases[q][i] = buffer[R * i + q];
            // Whole chunks, so that the loops have a fixed length; taps k and L - 1 - k share
            // a coefficient. Output j reads sample L - 1 + R j + R - 1 - k for tap k.
            float acc[kChunk] = {};
            for (size_t k = 0; k < L / 2; ++k) {
                const float c = h[k];
                const size_t newer = L - 1 + R - 1 - k;
                const size_t older = R - 1 + k;
                const float* a = &phases[newer % R][newer / R];
                const float* b = &phases[older % R][older / R];
                for (size_t j = 0; j < kChunk; ++j) acc[j] += c * (a[j] + b[j]);
            }
            for (size_t j = 0; j < m; ++j) out[j] = acc[j];
            for (size_t i = 0; i < L - 1; ++i) history_[i] = buffer[m * R + i];
            in += m * R;
            out += m;
            n -= m;
        }
    }

private:
    float history_[L - 1] = {};
};

}  // namespace dsp_sample_rate_converter_private

inline constexpr size_t DSP_SRC_BLOCK = 48;

// Runs f(buffer, 48 R) on a block up-sampled by R and down-samples the result into `out`.
// `in` and `out` may be the same block.
template <size_t R>
class dsp_sample_rate_converter_fx {
    static_assert(R == 2 || R == 4, "oversampling by 2 or 4");

public:
    template <class F>
    void process(const float* in, float* out, F&& f) {
        float buffer[DSP_SRC_BLOCK * R];
        up_.Process(in, buffer, DSP_SRC_BLOCK);
        f(buffer, DSP_SRC_BLOCK * R);
        down_.Process(buffer, out, DSP_SRC_BLOCK);
    }

private:
    dsp_sample_rate_converter_private::SampleRateConverter<dsp_sample_rate_converter_private::SRC_UP, R, 48> up_;
    dsp_sample_rate_converter_private::SampleRateConverter<dsp_sample_rate_converter_private::SRC_DOWN, R, 48> down_;
};

// Two inputs up-sampled by R with their own up-samplers; f(buffer1, buffer2, 48 R) leaves
// its result in buffer1, which is down-sampled into `out`.
template <size_t R>
class dsp_sample_rate_converter_fx2 {
    static_assert(R == 2 || R == 4, "oversampling by 2 or 4");

public:
    template <class F>
    void process(const float* in1, const float* in2, float* out, F&& f) {
        float buffer1[DSP_SRC_BLOCK * R];
        float buffer2[DSP_SRC_BLOCK * R];
        up1_.Process(in1, buffer1, DSP_SRC_BLOCK);
        up2_.Process(in2, buffer2, DSP_SRC_BLOCK);
        f(buffer1, buffer2, DSP_SRC_BLOCK * R);
        down_.Process(buffer1, out, DSP_SRC_BLOCK);
    }

private:
    dsp_sample_rate_converter_private::SampleRateConverter<dsp_sample_rate_converter_private::SRC_UP, R, 48> up1_;
    dsp_sample_rate_converter_private::SampleRateConverter<dsp_sample_rate_converter_private::SRC_UP, R, 48> up2_;
    dsp_sample_rate_converter_private::SampleRateConverter<dsp_sample_rate_converter_private::SRC_DOWN, R, 48> down_;
};

// A generator at R times the engine rate: f(buffer, 48 R) fills the buffer, which is
// down-sampled into `out`.
template <size_t R>
class dsp_sample_rate_converter_osc {
    static_assert(R == 2 || R == 4, "oversampling by 2 or 4");

public:
    template <class F>
    void process(float* out, F&& f) {
        float buffer[DSP_SRC_BLOCK * R];
        f(buffer, DSP_SRC_BLOCK * R);
        down_.Process(buffer, out, DSP_SRC_BLOCK);
    }

private:
    dsp_sample_rate_converter_private::SampleRateConverter<dsp_sample_rate_converter_private::SRC_DOWN, R, 48> down_;
};
