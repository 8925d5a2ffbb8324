// Reading between the samples of a delay line or table: the 4-point cubic (Catmull-Rom)
// interpolation that every fractional delay read of the engine shares.
#pragma once

// Value at fraction t (0..1) between y0 and y1, with ym1 the sample before y0 and y2 the
// sample after y1. Passes through y0 at t = 0 and y1 at t = 1, with the slopes of the
// neighbouring chords, so a steadily moving read position gives a smooth signal.
inline float dsp_interpolate_cubic(float ym1, float y0, float y1, float y2, float t) {
    // Horner form of the curve in the order the resonators were tuned with: every reader
    // of the engine gives the same bits for the same four samples.
    const float c = (y1 - ym1) * 0.5f;
    const float v = y0 - y1;
    const float w = c + v;
    const float a = w + v + (y2 - y0) * 0.5f;
    const float b = w + a;
    return (((a * t) - b) * t + c) * t + y0;
}
